# Lists the Debian packages that PROGRAMS depend on, as CPack's DEB generator computes the package's
# Depends line (dpkg-shlibdeps on the programs), in the components format of WriteSbom.cmake: one
# tab-separated line a package: NAME VERSION NOASSERTION PACKAGE-URL "Depends: CLAUSE", with the
# version of the package installed here, which the programs were linked against.
# Usage: cmake -DPROGRAMS="a;b" -DOUTPUT=FILE -DWORK=FOLDER -P DebianDepends.cmake
find_program(shlibdeps dpkg-shlibdeps REQUIRED)
find_program(dpkg_query dpkg-query REQUIRED)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/debian/control "")  # dpkg-shlibdeps runs in a source package's top folder
execute_process(COMMAND ${shlibdeps} --ignore-missing-info -O ${PROGRAMS}
                WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${output}")
endif()
set(depends "${CMAKE_MATCH_1}")

set(lines "")
string(REPLACE ", " ";" clauses "${depends}")
foreach(clause IN LISTS clauses)
    # An alternative (a | b) lists each of its packages.
    string(REPLACE " | " ";" alternatives "${clause}")
    foreach(alternative IN LISTS alternatives)
        if(NOT alternative MATCHES "^([a-z0-9][a-z0-9+.-]*)")
            message(FATAL_ERROR "cannot read the dependency \"${alternative}\" in: ${depends}")
        endif()
        set(name ${CMAKE_MATCH_1})
        execute_process(COMMAND ${dpkg_query} -W "-f=\${Version}\t\${Architecture}" ${name}
                        OUTPUT_VARIABLE installed RESULT_VARIABLE status)
        string(REGEX REPLACE "\n.*" "" installed "${installed}")  # one architecture's
        if(NOT status EQUAL 0 OR NOT installed MATCHES "^([^\t]+)\t(.+)$")
            message(FATAL_ERROR "${name}, which the programs depend on, is not installed here")
        endif()
        set(version ${CMAKE_MATCH_1})
        set(package_arch ${CMAKE_MATCH_2})
        string(REPLACE "+" "%2B" purl_version "${version}")
        string(APPEND lines "${name}\t${version}\tNOASSERTION\tpkg:deb/debian/${name}@${purl_version}?arch=${package_arch}\tDepends: ${clause}\n")
    endforeach()
endforeach()
file(WRITE ${OUTPUT} "${lines}")
