# The release's bill of materials: an SPDX 2.3 JSON document with one
# package for ZK_REV and one for each library built in, each library named
# by its Debian source package, its exact Debian version, the SHA-256 of
# that package's .dsc and its licence, and the text of each licence that
# has no SPDX id. Values here are plain names, versions and hashes, which
# need no JSON escaping; those texts are escaped.
# Needs PACKAGE_NAME, PROJECT_VERSION and epoch (the release time).

# Appends one library's package object, and the relationship that says
# ZK_REV contains it, to the JSON text in out_var and out_var_relationships.
function(zk_rev_sbom_package out_var package version dsc_name dsc_sha256 spdx)
    set(object "    {
      \"SPDXID\": \"SPDXRef-Package-${package}\",
      \"name\": \"${package}\",
      \"versionInfo\": \"${version}\",
      \"packageFileName\": \"${dsc_name}\",
      \"checksums\": [ { \"algorithm\": \"SHA256\", \"checksumValue\": \"${dsc_sha256}\" } ],
      \"sourceInfo\": \"Debian 12 source package ${dsc_name}; the checksum is that file's\",
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"licenseConcluded\": \"${spdx}\",
      \"licenseDeclared\": \"${spdx}\",
      \"copyrightText\": \"NOASSERTION\",
      \"externalRefs\": [ { \"referenceCategory\": \"PACKAGE-MANAGER\", \"referenceType\": \"purl\",
        \"referenceLocator\": \"pkg:deb/debian/${package}@${version}?arch=source&distro=debian-12\" } ]
    }")
    set(relationship "    { \"spdxElementId\": \"SPDXRef-Package-ZK-REV\", \"relationshipType\": \"CONTAINS\", \"relatedSpdxElement\": \"SPDXRef-Package-${package}\" }")
    set(${out_var} "${${out_var}},\n${object}" PARENT_SCOPE)
    set(${out_var}_relationships "${${out_var}_relationships},\n${relationship}" PARENT_SCOPE)
endfunction()

# Appends to the JSON text in out_var the declaration of a licence that has
# no SPDX id: its LicenseRef- id, its name, and its text, the file `text_file`.
function(zk_rev_sbom_licence_ref out_var ref name text_file)
    file(READ ${text_file} text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(object "    { \"licenseId\": \"${ref}\", \"name\": \"${name}\", \"extractedText\": \"${text}\" }")
    if(NOT "${${out_var}}" STREQUAL "")
        set(${out_var} "${${out_var}},\n${object}" PARENT_SCOPE)
    else()
        set(${out_var} "${object}" PARENT_SCOPE)
    endif()
endfunction()

# The document's own package is ZK_REV (MIT), or with NOTICE_SBOM_NAME set
# that package under NOTICE_SBOM_LICENCE (the HEVC encoder's); the
# libraries' packages are related to it all the same.
function(zk_rev_write_sbom path packages relationships extracted)
    set(self "    {
      \"SPDXID\": \"SPDXRef-Package-ZK-REV\",
      \"name\": \"ZK_REV\",
      \"versionInfo\": \"${PROJECT_VERSION}\",
      \"packageFileName\": \"${PACKAGE_NAME}.zip\",
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"licenseConcluded\": \"MIT\",
      \"licenseDeclared\": \"MIT\",
      \"copyrightText\": \"Copyright (c) the ZK_REV authors\"
    }")
    if(DEFINED NOTICE_SBOM_NAME)
        set(self "    {
      \"SPDXID\": \"SPDXRef-Package-ZK-REV\",
      \"name\": \"${NOTICE_SBOM_NAME}\",
      \"versionInfo\": \"${PROJECT_VERSION}\",
      \"packageFileName\": \"${PACKAGE_NAME}.zip\",
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"licenseConcluded\": \"${NOTICE_SBOM_LICENCE}\",
      \"licenseDeclared\": \"${NOTICE_SBOM_LICENCE}\",
      \"copyrightText\": \"NOASSERTION\"
    }")
    endif()
    set(package_text "${self}${packages}")
    set(relationships "    { \"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"SPDXRef-Package-ZK-REV\" }${relationships}")
    set(extracted_text "")
    if(NOT "${extracted}" STREQUAL "")
        set(extracted_text ",\n  \"hasExtractedLicensingInfos\": [\n${extracted}\n  ]")
    endif()
    # A namespace unique to these contents, and the same in every build of
    # them: a URN, since the project has no web address of its own.
    string(SHA256 content_hash "${PACKAGE_NAME}\n${package_text}${extracted_text}")
    # The release time, not the clock's: TIMESTAMP reads SOURCE_DATE_EPOCH.
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
    file(WRITE ${path} "{
  \"spdxVersion\": \"SPDX-2.3\",
  \"dataLicense\": \"CC0-1.0\",
  \"SPDXID\": \"SPDXRef-DOCUMENT\",
  \"name\": \"${PACKAGE_NAME}\",
  \"documentNamespace\": \"urn:zk-rev:spdx:${PACKAGE_NAME}-${content_hash}\",
  \"creationInfo\": {
    \"created\": \"${created}\",
    \"creators\": [ \"Tool: ZK_REV cmake/release_sbom.cmake\" ]
  },
  \"packages\": [
${package_text}
  ],
  \"relationships\": [
${relationships}
  ]${extracted_text}
}
")
endfunction()
