#!/usr/bin/env python3
"""Checks a release's SPDX 2.3 bill of materials: against the fields that
SPDX 2.3 makes mandatory (spdx-2.3.schema.json, through
python3-jsonschema), then against the build: one package for ZK_REV and one
for each library filterhost links, each with its exact Debian version, the
SHA-256 of its .dsc as downloaded and its licence, every relationship
between packages of the document, and the text of each licence without
an SPDX id (LicenseRef-). Prints one line a fault; exit status 1
if any.

Usage: sbom_check.py SBOM LINKED_LIBRARIES THIRD_PARTY_SOURCES [NAME LICENCE]
(NAME and LICENCE, default ZK_REV and MIT, are the document's own package:
the HEVC encoder's package has its own.)
"""
import hashlib
import json
import os
import re
import sys

import jsonschema


def linked_packages(path):
    """package -> SPDX licence, from the build's linked_libraries.txt."""
    packages = {}
    with open(path) as lines:
        for line in lines:
            fields = line.rstrip("\n").split("|")
            if len(fields) >= 3:
                packages[fields[0]] = fields[1]
    return packages


def unpacked_dsc(sources, package):
    with open(os.path.join(sources, package, ".unpacked")) as stamp:
        name = stamp.readline().strip()
    path = os.path.join(sources, "download", name)
    with open(path) as dsc:
        version = next(l.split(":", 1)[1].strip() for l in dsc if l.startswith("Version:"))
    with open(path, "rb") as dsc:
        return name, version, hashlib.sha256(dsc.read()).hexdigest()


def faults(sbom, linked, sources, own_name="ZK_REV", own_licence="MIT"):
    schema_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spdx-2.3.schema.json")
    with open(schema_path) as f:
        schema = json.load(f)
    # The schema is written in JSON Schema draft 7.
    for error in jsonschema.Draft7Validator(schema).iter_errors(sbom):
        yield "not SPDX 2.3: %s at %s" % (error.message, "/".join(map(str, error.absolute_path)))

    packages = {p.get("name"): p for p in sbom.get("packages", [])}
    ours = packages.pop(own_name, None)
    if ours is None or ours.get("licenseDeclared") != own_licence:
        yield "no %s package under the %s licence" % (own_name, own_licence)
    for name in sorted(set(linked) - set(packages)):
        yield "%s is linked but not in the bill of materials" % name
    for name in sorted(set(packages) - set(linked)):
        yield "%s is in the bill of materials but not linked" % name
    for name in sorted(set(linked) & set(packages)):
        package = packages[name]
        dsc_name, version, sha256 = unpacked_dsc(sources, name)
        if package.get("versionInfo") != version:
            yield "%s: version %r, the build's source is %s" % (name, package.get("versionInfo"), version)
        if package.get("packageFileName") != dsc_name:
            yield "%s: file %r, the build's source is %s" % (name, package.get("packageFileName"), dsc_name)
        sums = [c["checksumValue"] for c in package.get("checksums", []) if c.get("algorithm") == "SHA256"]
        if sums != [sha256]:
            yield "%s: SHA-256 %s, its .dsc has %s" % (name, sums, sha256)
        if package.get("licenseDeclared") != linked[name]:
            yield "%s: licence %r, the build says %r" % (name, package.get("licenseDeclared"), linked[name])

    # A licence without an SPDX id is declared in the document, with its text.
    declared = {e.get("licenseId"): e for e in sbom.get("hasExtractedLicensingInfos", [])}
    for package in sbom.get("packages", []):
        for ref in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", package.get("licenseDeclared", "")):
            if not declared.get(ref, {}).get("extractedText", "").strip():
                yield "%s: licence %s is not declared with its text" % (package.get("name"), ref)

    ids = {p.get("SPDXID") for p in sbom.get("packages", [])} | {"SPDXRef-DOCUMENT"}
    related = set()
    for relationship in sbom.get("relationships", []):
        for end in ("spdxElementId", "relatedSpdxElement"):
            if relationship.get(end) not in ids:
                yield "a relationship names %r, which is not in the document" % relationship.get(end)
        related.add(relationship.get("relatedSpdxElement"))
    if ours is not None and ours.get("SPDXID") not in related:
        yield "the document does not describe ZK_REV"
    for package in packages.values():
        if package.get("SPDXID") not in related:
            yield "%s is not related to ZK_REV" % package.get("name")


def main():
    sbom_path, linked_path, sources = sys.argv[1:4]
    own = sys.argv[4:6]
    with open(sbom_path) as f:
        sbom = json.load(f)
    found = list(faults(sbom, linked_packages(linked_path), sources, *own))
    for fault in found:
        print("%s: %s" % (os.path.basename(sbom_path), fault))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
