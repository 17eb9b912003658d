# The Windows packages of the program: an MSI installer (Debian's wixl, from msitools, reads the
# WiX source apps/filedecoder/resources/windows/norvalent-file-decoder.wxs.in) and a portable zip.
find_program(NFD_WIXL wixl REQUIRED)
find_program(NFD_MSIBUILD msibuild REQUIRED)  # msitools, beside wixl

# nfd_windows_msi(TARGET PROGRAM CONSOLE VERSION MSI_FILE): a target that builds MSI_FILE, the
# installer of the executable targets PROGRAM (the window) and CONSOLE (the command-line program) and
# the settings file, with VERSION as the product version.
function(nfd_windows_msi target program console version msi_file)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(NFD_MSI_VERSION ${version})
    configure_file(${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/windows/norvalent-file-decoder.wxs.in ${stage}/norvalent-file-decoder.wxs @ONLY)
    get_filename_component(msi_dir ${msi_file} DIRECTORY)
    add_custom_command(OUTPUT ${msi_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${msi_dir}
        # wixl finds the sources by their names in the folder it runs in.
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> $<TARGET_FILE:${console}>
                ${NFD_SETTINGS_FILE} ${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/norvalent.ico ${stage}
        COMMAND ${NFD_WIXL} --arch x64 -o ${msi_file} norvalent-file-decoder.wxs
        # The settings file's component never overwrites an existing file (128): wixl has no
        # attribute for it. 256 is the 64-bit component that wixl writes.
        COMMAND ${NFD_MSIBUILD} ${msi_file} -q "UPDATE Component SET Attributes = 384 WHERE Component = 'Settings'"
        DEPENDS ${program} ${console} ${NFD_SETTINGS_FILE} ${stage}/norvalent-file-decoder.wxs
                ${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/norvalent.ico
        WORKING_DIRECTORY ${stage}
        COMMENT "Building the installer ${msi_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${msi_file})
endfunction()

# nfd_windows_packages(PROGRAM CONSOLE): norvalent-file-decoder-VERSION-win64.msi and .zip in
# NFD_WINDOWS_PACKAGE_DIR (build folder/packages). The zip holds one folder of the same name with the
# two programs, the settings file beside them and a read-me.
function(nfd_windows_packages program console)
    set(name norvalent-file-decoder-${PROJECT_VERSION}-win64)
    set(NFD_WINDOWS_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packages CACHE INTERNAL "")
    set(NFD_WINDOWS_MSI ${NFD_WINDOWS_PACKAGE_DIR}/${name}.msi CACHE INTERNAL "")
    set(NFD_WINDOWS_ZIP ${NFD_WINDOWS_PACKAGE_DIR}/${name}.zip CACHE INTERNAL "")
    nfd_windows_msi(windows_msi ${program} ${console} ${PROJECT_VERSION} ${NFD_WINDOWS_MSI})

    set(folder ${CMAKE_CURRENT_BINARY_DIR}/windows_zip/${name})
    # Windows line ends for Notepad.
    configure_file(${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/windows/README.txt.in ${folder}/README.txt @ONLY NEWLINE_STYLE CRLF)
    add_custom_command(OUTPUT ${NFD_WINDOWS_ZIP}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> $<TARGET_FILE:${console}>
                ${NFD_SETTINGS_FILE} ${folder}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${NFD_WINDOWS_PACKAGE_DIR}
        COMMAND ${CMAKE_COMMAND} -E tar cf ${NFD_WINDOWS_ZIP} --format=zip ${name}
        DEPENDS ${program} ${console} ${NFD_SETTINGS_FILE} ${folder}/README.txt
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/windows_zip
        COMMENT "Building the portable zip ${NFD_WINDOWS_ZIP}"
        VERBATIM)
    add_custom_target(windows_zip ALL DEPENDS ${NFD_WINDOWS_ZIP})
endfunction()
