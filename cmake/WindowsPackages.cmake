# The Windows packages of the program: an MSI installer (Debian's wixl, from msitools, reads the
# WiX source apps/filedecoder/resources/windows/norvalent-file-decoder.wxs.in), a portable zip and
# their SHA256SUMS, in the build folder's packages/. Each package's target has the package's path
# as its NFD_PACKAGE_FILE property (and the MSI's its version as NFD_PACKAGE_VERSION), which the
# tests read.
find_program(NFD_WIXL wixl REQUIRED)
find_program(NFD_MSIBUILD msibuild REQUIRED)  # msitools, beside wixl

# The licences that go with the programs, with Windows line ends for Notepad: the project's, and
# the notices of the libraries linked in, which scripts/windows-deps.sh writes from the sources
# of the very libraries it builds into NFD_MINGW_PREFIX.
set(NFD_THIRD_PARTY_NOTICES ${NFD_MINGW_PREFIX}/THIRD-PARTY-NOTICES.txt)
if(NOT EXISTS ${NFD_THIRD_PARTY_NOTICES})
    message(FATAL_ERROR "${NFD_THIRD_PARTY_NOTICES} is missing: NFD_MINGW_PREFIX must name the folder that scripts/windows-deps.sh prints")
endif()
set(NFD_WINDOWS_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/windows-licence/LICENSE.txt)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${NFD_WINDOWS_LICENSE} @ONLY NEWLINE_STYLE CRLF)

# nfd_windows_msi(TARGET PROGRAM CONSOLE VERSION MSI_FILE): a target that builds MSI_FILE, the
# installer of the executable targets PROGRAM (the window) and CONSOLE (the command-line program),
# the settings file and the licences, with VERSION as the product version.
function(nfd_windows_msi target program console version msi_file)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(NFD_MSI_VERSION ${version})
    set(icon ${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/norvalent.ico)
    configure_file(${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/windows/norvalent-file-decoder.wxs.in ${stage}/norvalent-file-decoder.wxs @ONLY)
    get_filename_component(msi_dir ${msi_file} DIRECTORY)
    add_custom_command(OUTPUT ${msi_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${msi_dir}
        # wixl finds the sources by their names in the folder it runs in.
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> $<TARGET_FILE:${console}>
                ${NFD_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES} ${icon} ${stage}
        COMMAND ${NFD_WIXL} --arch x64 -o ${msi_file} norvalent-file-decoder.wxs
        # The settings file's component never overwrites an existing file (128): wixl has no
        # attribute for it. 256 is the 64-bit component that wixl writes.
        COMMAND ${NFD_MSIBUILD} ${msi_file} -q "UPDATE Component SET Attributes = 384 WHERE Component = 'Settings'"
        DEPENDS ${program} ${console} ${NFD_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES}
                ${stage}/norvalent-file-decoder.wxs ${icon}
        WORKING_DIRECTORY ${stage}
        COMMENT "Building the installer ${msi_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${msi_file})
    set_target_properties(${target} PROPERTIES NFD_PACKAGE_FILE ${msi_file} NFD_PACKAGE_VERSION ${version})
endfunction()

# nfd_windows_zip(TARGET PROGRAM CONSOLE ZIP_FILE): a target that builds ZIP_FILE, the portable
# program: one folder of the zip's name with the two programs, the settings file beside them, a
# read-me and the licences.
function(nfd_windows_zip target program console zip_file)
    get_filename_component(name ${zip_file} NAME_WLE)
    get_filename_component(zip_dir ${zip_file} DIRECTORY)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target})
    # Windows line ends for Notepad.
    configure_file(${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/windows/README.txt.in ${stage}/${name}/README.txt @ONLY NEWLINE_STYLE CRLF)
    add_custom_command(OUTPUT ${zip_file}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> $<TARGET_FILE:${console}>
                ${NFD_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES} ${stage}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_dir}
        COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip ${name}
        DEPENDS ${program} ${console} ${NFD_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES}
                ${stage}/${name}/README.txt
        WORKING_DIRECTORY ${stage}
        COMMENT "Building the portable zip ${zip_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${zip_file})
    set_target_properties(${target} PROPERTIES NFD_PACKAGE_FILE ${zip_file})
endfunction()

# nfd_windows_packages(PROGRAM CONSOLE): in the build folder's packages/, the targets windows_msi and
# windows_zip build norvalent-file-decoder-VERSION-win64.msi and .zip, and windows_checksums their
# SHA256SUMS. With the tests, windows_upgrade_msi builds, in packages/upgrade-test/, an installer
# of the next patch version for the upgrade test (not for shipping).
function(nfd_windows_packages program console)
    set(package_dir ${CMAKE_BINARY_DIR}/packages)
    set(name norvalent-file-decoder-${PROJECT_VERSION}-win64)
    nfd_windows_msi(windows_msi ${program} ${console} ${PROJECT_VERSION} ${package_dir}/${name}.msi)
    nfd_windows_zip(windows_zip ${program} ${console} ${package_dir}/${name}.zip)

    set(packages ${package_dir}/${name}.msi ${package_dir}/${name}.zip)
    set(checksums ${package_dir}/SHA256SUMS)
    add_custom_command(OUTPUT ${checksums}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${checksums} "-DFILES=${packages}"
                -P ${PROJECT_SOURCE_DIR}/cmake/Sha256Sums.cmake
        DEPENDS ${packages} ${PROJECT_SOURCE_DIR}/cmake/Sha256Sums.cmake
        COMMENT "Writing the packages' checksums ${checksums}"
        VERBATIM)
    add_custom_target(windows_checksums ALL DEPENDS ${checksums})
    # The packages are built by their own targets, not again by this one.
    add_dependencies(windows_checksums windows_msi windows_zip)
    set_target_properties(windows_checksums PROPERTIES NFD_PACKAGE_FILE ${checksums})

    if(NFD_BUILD_TESTS)
        set(patch ${PROJECT_VERSION_PATCH})
        if(patch STREQUAL "")
            set(patch 0)
        endif()
        math(EXPR next_patch "${patch} + 1")
        set(upgrade_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
        nfd_windows_msi(windows_upgrade_msi ${program} ${console} ${upgrade_version}
                        ${package_dir}/upgrade-test/norvalent-file-decoder-${upgrade_version}-win64.msi)
    endif()
endfunction()
