# nfd_windows_resources(OUTPUT_DIR PROCESSOR RC_FILE_VAR): writes the resource script of the window
# program (its icon groups, its manifest and its version block) into OUTPUT_DIR and returns the
# script's path. PROCESSOR is the manifest's processorArchitecture; it must match the build, or
# Windows refuses to start the program.
function(nfd_windows_resources output_dir processor rc_file_var)
    set(resources ${PROJECT_SOURCE_DIR}/apps/filedecoder/resources)
    set(NFD_ICON_FILE ${resources}/norvalent.ico)
    set(NFD_MANIFEST_FILE ${output_dir}/norvalent.manifest)
    set(NFD_MANIFEST_PROCESSOR ${processor})
    configure_file(${resources}/norvalent.manifest.in ${NFD_MANIFEST_FILE} @ONLY)
    nfd_windows_version_resource(${output_dir} norvalent-file-decoder "Norvalent File Decoder" NFD_VERSION_FILE)
    configure_file(${resources}/norvalent.rc.in ${output_dir}/norvalent.rc @ONLY)
    set(${rc_file_var} ${output_dir}/norvalent.rc PARENT_SCOPE)
endfunction()

# nfd_windows_console_resources(OUTPUT_DIR RC_FILE_VAR): writes the resource script of the
# command-line program (its manifest and its version block) into OUTPUT_DIR and returns the
# script's path.
function(nfd_windows_console_resources output_dir rc_file_var)
    set(resources ${PROJECT_SOURCE_DIR}/apps/filedecoder/resources)
    set(NFD_MANIFEST_FILE ${resources}/norvalent-decode.manifest)
    nfd_windows_version_resource(${output_dir} norvalent-decode "Norvalent File Decoder command line" NFD_VERSION_FILE)
    configure_file(${resources}/norvalent-decode.rc.in ${output_dir}/norvalent-decode.rc @ONLY)
    set(${rc_file_var} ${output_dir}/norvalent-decode.rc PARENT_SCOPE)
endfunction()

# nfd_windows_version_resource(OUTPUT_DIR PROGRAM DESCRIPTION RC_FILE_VAR): writes the version block
# of PROGRAM.exe, described as DESCRIPTION, into OUTPUT_DIR/PROGRAM-version.rc and returns its path.
# The versions are the project's, the copyright line the one of the licence (LICENSE).
function(nfd_windows_version_resource output_dir program description rc_file_var)
    set(NFD_VERSION_PROGRAM ${program})
    set(NFD_VERSION_DESCRIPTION ${description})
    # Four numbers, the missing ones 0: 1.2 is 1,2,0,0.
    set(numbers)
    foreach(part MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            list(APPEND numbers 0)
        else()
            list(APPEND numbers ${PROJECT_VERSION_${part}})
        endif()
    endforeach()
    list(JOIN numbers "," NFD_VERSION_NUMBERS)
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE NFD_VERSION_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
    set(rc_file ${output_dir}/${program}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/version.rc.in ${rc_file} @ONLY)
    set(${rc_file_var} ${rc_file} PARENT_SCOPE)
endfunction()

# The manifest's processor for the target being built.
function(nfd_manifest_processor out_var)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(processor x86)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|ARM64|arm64)$")
        set(processor arm64)
    else()
        set(processor amd64)
    endif()
    set(${out_var} ${processor} PARENT_SCOPE)
endfunction()
