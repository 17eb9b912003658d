# nfd_windows_resources(OUTPUT_DIR PROCESSOR RC_FILE_VAR): writes the resource script and the
# manifest for a Windows build into OUTPUT_DIR and returns the script's path. PROCESSOR is the
# manifest's processorArchitecture; it must match the build, or Windows refuses to start the program.
function(nfd_windows_resources output_dir processor rc_file_var)
    set(resources ${PROJECT_SOURCE_DIR}/apps/filedecoder/resources)
    set(NFD_ICON_FILE ${resources}/norvalent.ico)
    set(NFD_MANIFEST_FILE ${output_dir}/norvalent.manifest)
    set(NFD_MANIFEST_PROCESSOR ${processor})
    configure_file(${resources}/norvalent.manifest.in ${NFD_MANIFEST_FILE} @ONLY)
    configure_file(${resources}/norvalent.rc.in ${output_dir}/norvalent.rc @ONLY)
    set(${rc_file_var} ${output_dir}/norvalent.rc PARENT_SCOPE)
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
