#!/usr/bin/env python3
"""The README's links, and those of the pages under docs/, lead somewhere:
every file a link names exists, and a link to a heading (page.md#heading)
names a heading of that page, by the anchors a Markdown viewer gives
headings (lower case, punctuation dropped, spaces as hyphens). Links to
other sites are not followed. The README must link at least one page under
docs/, so that a README without links cannot pass.
Usage: doc_links_test.py TOP_DIR"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def prose_lines(path):
    """The lines of a Markdown file outside code blocks."""
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if fenced or line.startswith("    "):
                continue
            yield number, line


def anchors(path):
    seen = {}
    out = set()
    for _, line in prose_lines(path):
        m = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else f"{slug}-{n}")
    return out


def main(top):
    top = os.path.abspath(top)
    pages = [os.path.join(top, "README.md")]
    docs = os.path.join(top, "docs")
    pages += sorted(os.path.join(docs, p) for p in os.listdir(docs) if p.endswith(".md"))
    faults = []
    readme_docs = 0
    for page in pages:
        for number, line in prose_lines(page):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue
                where = f"{os.path.relpath(page, top)}:{number}: {target}"
                name, _, heading = target.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
                if page == pages[0] and os.path.dirname(path) == docs:
                    readme_docs += 1
                if not os.path.exists(path):
                    faults.append(f"{where}: no such file")
                elif heading and path.endswith(".md") and heading not in anchors(path):
                    faults.append(f"{where}: no such heading in {os.path.relpath(path, top)}")
    if readme_docs == 0:
        faults.append("README.md links no page under docs/")
    for fault in faults:
        print(f"not ok: {fault}")
    print(f"doc_links: {'ok' if not faults else 'FAILED'} ({len(pages)} pages, {readme_docs} links from the README into docs/)")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
