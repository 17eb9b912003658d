# Writes a package's bill of materials, SPDX 2.3 in JSON: the product, then one package for every
# line of COMPONENTS, each related to the product by RELATIONSHIP (STATIC_LINK for libraries linked
# into the programs, DEPENDS_ON for the Debian packages the .deb depends on). Nothing in it comes from
# the clock or chance: the creation time is EPOCH and the document's namespace is derived from the
# document's name, the version and the commit, so that a rebuild of the same commit writes the same
# bytes.
# COMPONENTS: a file of tab-separated lines: NAME VERSION SPDX-LICENCE PACKAGE-URL COMMENT.
# Usage: cmake -DOUTPUT=FILE -DDOCUMENT=NAME -DPRODUCT=NAME -DVERSION=V -DCOMMIT=SHA -DEPOCH=SECONDS
#              -DLICENSE=SPDX-ID -DCOMPONENTS=FILE -DRELATIONSHIP=TYPE -P WriteSbom.cmake
foreach(variable OUTPUT DOCUMENT PRODUCT VERSION COMMIT EPOCH LICENSE COMPONENTS RELATIONSHIP)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "WriteSbom.cmake needs -D${variable}=...")
    endif()
endforeach()

function(json_string out text)  # a JSON string literal of TEXT
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# SPDX ids allow letters, digits, "." and "-".
function(spdx_id out name)
    string(REGEX REPLACE "[^A-Za-z0-9.-]+" "-" name "${name}")
    set(${out} "SPDXRef-Package-${name}" PARENT_SCOPE)
endfunction()

# package_json(OUT NAME VERSION LICENCE PURL COMMENT SUPPLIER DOWNLOAD)
function(package_json out name version licence purl comment supplier download)
    spdx_id(id "${name}")
    set(fields "")
    foreach(pair "name;${name}" "SPDXID;${id}" "versionInfo;${version}" "supplier;${supplier}"
                 "downloadLocation;${download}" "licenseConcluded;${licence}" "licenseDeclared;${licence}"
                 "copyrightText;NOASSERTION" "comment;${comment}")
        list(GET pair 0 key)
        list(SUBLIST pair 1 -1 value)
        json_string(value "${value}")
        string(APPEND fields "      \"${key}\": ${value},\n")
    endforeach()
    string(APPEND fields "      \"filesAnalyzed\": false")
    if(NOT purl STREQUAL "")
        json_string(purl "${purl}")
        string(APPEND fields ",\n      \"externalRefs\": [{\"referenceCategory\": \"PACKAGE-MANAGER\", \"referenceType\": \"purl\", \"referenceLocator\": ${purl}}]")
    endif()
    set(${out} "    {\n${fields}\n    }" PARENT_SCOPE)
endfunction()

set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})  # string(TIMESTAMP) reads it
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
string(UUID namespace_id NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8
       NAME "${DOCUMENT} ${VERSION} ${COMMIT}" TYPE SHA1)

spdx_id(product_id "${PRODUCT}")
package_json(product "${PRODUCT}" "${VERSION}" "${LICENSE}" "" "The product; built from commit ${COMMIT}."
             "Organization: Norvalent (support@norvalent.com)" "NOASSERTION")
set(packages "${product}")
set(relationships "    {\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"${product_id}\"}")
file(STRINGS ${COMPONENTS} lines ENCODING UTF-8)
foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 5)
        message(FATAL_ERROR "${COMPONENTS}: not five tab-separated fields: ${line}")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 version)
    list(GET fields 2 licence)
    list(GET fields 3 purl)
    list(GET fields 4 comment)
    set(download NOASSERTION)
    set(supplier NOASSERTION)
    if(purl MATCHES "^pkg:deb/debian/([^@]+)@([^?]+)")
        set(supplier "Organization: Debian")
        set(debian_name ${CMAKE_MATCH_1})
        string(REPLACE "%2B" "+" debian_version "${CMAKE_MATCH_2}")
        # Debian keeps every version of every package on its snapshot service.
        if(purl MATCHES "arch=source")
            set(download "https://snapshot.debian.org/package/${debian_name}/${debian_version}/")
        else()
            set(download "https://snapshot.debian.org/binary/${debian_name}/")
        endif()
    endif()
    package_json(package "${name}" "${version}" "${licence}" "${purl}" "${comment}" "${supplier}" "${download}")
    string(APPEND packages ",\n${package}")
    spdx_id(id "${name}")
    string(APPEND relationships ",\n    {\"spdxElementId\": \"${product_id}\", \"relationshipType\": \"${RELATIONSHIP}\", \"relatedSpdxElement\": \"${id}\"}")
endforeach()

json_string(document_name "${DOCUMENT}")
file(WRITE ${OUTPUT} "{
  \"spdxVersion\": \"SPDX-2.3\",
  \"dataLicense\": \"CC0-1.0\",
  \"SPDXID\": \"SPDXRef-DOCUMENT\",
  \"name\": ${document_name},
  \"documentNamespace\": \"https://www.norvalent.com/spdx/${DOCUMENT}-${namespace_id}\",
  \"creationInfo\": {
    \"created\": \"${created}\",
    \"creators\": [\"Organization: Norvalent\", \"Tool: norvalent-file-decoder-build-${VERSION}\"]
  },
  \"documentDescribes\": [\"${product_id}\"],
  \"packages\": [
${packages}
  ],
  \"relationships\": [
${relationships}
  ]
}
")
