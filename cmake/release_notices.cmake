# Writes a release's notices into its staging folder TOP, at build time,
# from the unpacked source packages in THIRD_PARTY_SOURCES and the list of
# linked libraries (cmake/third_party_notices.cmake):
#   licenses/<package>/  the package's debian/copyright (as "copyright"),
#                        the upstream licence files, and our own patches
#   THIRD_PARTY.txt      each library, its upstream and Debian versions,
#                        its SPDX licence, and where its source is
#   ZK_REV.spdx.json     an SPDX 2.3 bill of materials (release_sbom.cmake)
# Nothing is copied by hand: a file missing from its package fails the build.
# The HEVC encoder's package (make_encoder_zip.cmake) writes its own notices
# the same way, with NOTICE_FOR set: the notices then speak of that DLL,
# and its bill of materials is NOTICE_SBOM_NAME under NOTICE_SBOM_LICENCE.
include(${CMAKE_CURRENT_LIST_DIR}/release_sbom.cmake)

# The Debian version of an unpacked package, from the .dsc its stamp names.
function(zk_rev_source_package package)
    set(stamp ${THIRD_PARTY_SOURCES}/${package}/.unpacked)
    if(NOT EXISTS ${stamp})
        message(FATAL_ERROR "release: ${package} is not unpacked in ${THIRD_PARTY_SOURCES}")
    endif()
    file(STRINGS ${stamp} stamp_lines)
    list(GET stamp_lines 0 dsc_name)
    set(dsc ${THIRD_PARTY_SOURCES}/download/${dsc_name})
    file(STRINGS ${dsc} version_line REGEX "^Version: ")
    string(REGEX REPLACE "^Version: " "" debian_version "${version_line}")
    # Upstream: no epoch, no Debian revision, no repacking suffix.
    string(REGEX REPLACE "^[0-9]+:" "" upstream "${debian_version}")
    string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
    string(REGEX REPLACE "[.+~]dfsg.*$" "" upstream "${upstream}")
    file(SHA256 ${dsc} dsc_sha256)
    set(patches ${stamp_lines})
    list(FILTER patches INCLUDE REGEX "^patch ")
    list(TRANSFORM patches REPLACE "^patch ([^ ]+) .*$" "\\1")
    set(dsc_name ${dsc_name} PARENT_SCOPE)
    set(debian_version ${debian_version} PARENT_SCOPE)
    set(upstream ${upstream} PARENT_SCOPE)
    set(dsc_sha256 ${dsc_sha256} PARENT_SCOPE)
    set(patches "${patches}" PARENT_SCOPE)
endfunction()

# The licences of the libraries that have no SPDX id, each
# "LicenseRef-id|its name|package|the package's file that is its text".
set(zk_rev_licence_refs
    "LicenseRef-AOM-Patent-License-1.0|Alliance for Open Media Patent License 1.0|aom|PATENTS")

function(zk_rev_write_notices top)
    file(STRINGS ${LINKED_LIBRARIES} linked)
    set(crlf "\r\n")
    set(table "")
    set(sbom_packages "")
    set(sbom_packages_relationships "")
    set(sbom_extracted "")
    foreach(line IN LISTS linked)
        string(REPLACE "|" ";" fields "${line}")
        list(GET fields 0 package)
        list(GET fields 1 spdx)
        if(package STREQUAL "MISSING")
            message(FATAL_ERROR "release: filterhost links ${spdx}, which has no notice (zk_notice in third_party/CMakeLists.txt)")
        endif()
        list(GET fields 2 files)
        string(REPLACE "," ";" files "${files}")
        list(GET fields 3 dll)
        zk_rev_source_package(${package})

        set(notices ${top}/licenses/${package})
        set(from ${THIRD_PARTY_SOURCES}/${package})
        file(MAKE_DIRECTORY ${notices})
        file(COPY_FILE ${from}/debian/copyright ${notices}/copyright)
        foreach(file IN LISTS files)
            get_filename_component(file_name ${file} NAME)
            file(COPY_FILE ${from}/${file} ${notices}/${file_name})
        endforeach()
        foreach(patch IN LISTS patches)
            file(COPY_FILE ${PATCHES_DIR}/${package}/${patch} ${notices}/${patch})
        endforeach()

        string(APPEND table "${package}${crlf}")
        string(APPEND table "  upstream version  ${upstream}${crlf}")
        string(APPEND table "  Debian version    ${debian_version}${crlf}")
        string(APPEND table "  licence (SPDX)    ${spdx}${crlf}")
        if(dll STREQUAL "-")
            if(DEFINED NOTICE_FOR)
                string(APPEND table "  built             in statically (${NOTICE_FOR})${crlf}")
            else()
                string(APPEND table "  built             in statically (filterhost.exe and its DLLs)${crlf}")
            endif()
        else()
            string(APPEND table "  built             as ${dll}, beside filterhost.exe, which loads it from${crlf}")
            string(APPEND table "                    this folder; a build of your own from the source below${crlf}")
            string(APPEND table "                    may take its place${crlf}")
        endif()
        string(APPEND table "  source            Debian 12 source package ${dsc_name}${crlf}")
        if(DEFINED NOTICE_FOR)
            string(APPEND table "                    SHA-256 ${dsc_sha256}${crlf}")
        endif()
        string(APPEND table "                    (apt-get source ${package}=${debian_version})${crlf}")
        if(patches)
            list(JOIN patches ", " patch_list)
            string(APPEND table "  our patches       ${patch_list} (in licenses\\${package})${crlf}")
        endif()
        string(APPEND table "  notices           licenses\\${package}${crlf}${crlf}")
        zk_rev_sbom_package(sbom_packages ${package} ${debian_version} ${dsc_name} ${dsc_sha256} "${spdx}")
        string(REGEX MATCHALL "LicenseRef-[A-Za-z0-9.-]+" refs "${spdx}")
        foreach(ref IN LISTS refs)
            set(declared FALSE)
            foreach(entry IN LISTS zk_rev_licence_refs)
                string(REPLACE "|" ";" entry "${entry}")
                list(GET entry 0 entry_ref)
                list(GET entry 1 entry_name)
                list(GET entry 2 entry_package)
                list(GET entry 3 entry_file)
                if(entry_ref STREQUAL ref AND entry_package STREQUAL package)
                    zk_rev_sbom_licence_ref(sbom_extracted ${ref} "${entry_name}" ${from}/${entry_file})
                    set(declared TRUE)
                endif()
            endforeach()
            if(NOT declared)
                message(FATAL_ERROR "release: ${package}'s licence ${ref} has no text (zk_rev_licence_refs)")
            endif()
        endforeach()
    endforeach()

    if(DEFINED NOTICE_FOR)
        string(LENGTH "Libraries in ${NOTICE_FOR}" underline_length)
        string(REPEAT "=" ${underline_length} underline)
        file(WRITE ${top}/THIRD_PARTY.txt
            "Libraries in ${NOTICE_FOR}${crlf}"
            "${underline}${crlf}${crlf}"
            "${NOTICE_FOR} is built with the libraries below, each compiled from its${crlf}"
            "Debian 12 (bookworm) source package with Debian's own patches and those${crlf}"
            "listed here. Each one's copyright and licence files are in licenses\\,${crlf}"
            "taken from its source package. ${NOTICE_SBOM_NAME}.spdx.json lists the${crlf}"
            "same in SPDX 2.3.${crlf}${crlf}"
            "${table}")
        set(PACKAGE_NAME ${NOTICE_PACKAGE_NAME})
        zk_rev_write_sbom(${top}/${NOTICE_SBOM_NAME}.spdx.json "${sbom_packages}" "${sbom_packages_relationships}"
            "${sbom_extracted}")
        return()
    endif()
    file(WRITE ${top}/THIRD_PARTY.txt
        "Libraries in this release${crlf}"
        "=========================${crlf}${crlf}"
        "filterhost.exe is built with the libraries below, each compiled from its${crlf}"
        "Debian 12 (bookworm) source package with Debian's own patches and those${crlf}"
        "listed here. Each one's copyright and licence files are in licenses\\,${crlf}"
        "taken from its source package; ZK_REV itself is under the MIT licence${crlf}"
        "(LICENSE). ZK_REV.spdx.json lists the same in SPDX 2.3.${crlf}${crlf}"
        "${table}")
    zk_rev_write_sbom(${top}/ZK_REV.spdx.json "${sbom_packages}" "${sbom_packages_relationships}" "${sbom_extracted}")
endfunction()
