# The Windows packages of the program: an MSI installer (Debian's wixl, from msitools, reads the
# WiX source apps/filedecoder/resources/windows/norvalent-file-decoder.wxs.in), a portable zip and
# their bill of materials and SHA256SUMS, in the build folder's packages/. Each package's target has
# the package's path as its NFD_PACKAGE_FILE property (and the MSI's its version as
# NFD_PACKAGE_VERSION), which the tests read.
#
# The same commit gives the same packages byte for byte (cmake/Reproducible.cmake): every time
# stamp in them is NFD_SOURCE_DATE_EPOCH, in UTC; files go in with fixed modes and in a fixed order;
# the installer's codes are derived from the version instead of drawn.
#
# Authenticode (cmake/authenticode.sh): with NFD_AUTHENTICODE_PKCS12 both programs are signed before
# they go into the MSI and the zip, and the MSI once it is complete; with NFD_AUTHENTICODE_SIGNATURES
# a release's signatures are put on instead (scripts/reproducible.sh). With neither, nothing is signed.
find_program(NFD_WIXL wixl REQUIRED)
find_program(NFD_MSIBUILD msibuild REQUIRED)  # msitools, beside wixl
find_program(NFD_ZIP zip REQUIRED)
# wixl writes the clock's time into the installer's summary information whatever SOURCE_DATE_EPOCH
# says, and msibuild its time of saving: both run with the clock stopped at NFD_SOURCE_DATE_EPOCH.
find_program(NFD_FAKETIME faketime REQUIRED)
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${NFD_SOURCE_DATE_EPOCH})
string(TIMESTAMP NFD_PACKAGE_TIME "%Y-%m-%d %H:%M:%S" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
set(NFD_AT_PACKAGE_TIME ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C.UTF-8 ${NFD_FAKETIME} -f ${NFD_PACKAGE_TIME})
set(NFD_AUTHENTICODE_PKCS12 "" CACHE FILEPATH "The Authenticode certificate and key, a PKCS#12 file (empty: unsigned)")
set(NFD_AUTHENTICODE_PASSWORD_FILE "" CACHE FILEPATH "A file whose first line is the PKCS#12 file's password")
set(NFD_AUTHENTICODE_TIMESTAMP_URL "" CACHE STRING "The RFC 3161 time-stamp server (empty: no time stamp)")
set(NFD_AUTHENTICODE_SIGNATURES "" CACHE PATH "A folder of a release's signatures to put on instead of signing")
set(NFD_AUTHENTICODE_SIGN "")
if(NFD_AUTHENTICODE_PKCS12 OR NFD_AUTHENTICODE_SIGNATURES)
    find_program(NFD_OSSLSIGNCODE osslsigncode REQUIRED)
    # NFD_AUTHENTICODE_SIGN FILE signs FILE in place.
    set(NFD_AUTHENTICODE_SIGN ${CMAKE_COMMAND} -E env NFD_OSSLSIGNCODE=${NFD_OSSLSIGNCODE}
        NFD_AUTHENTICODE_PKCS12=${NFD_AUTHENTICODE_PKCS12} NFD_AUTHENTICODE_PASSWORD_FILE=${NFD_AUTHENTICODE_PASSWORD_FILE}
        NFD_AUTHENTICODE_TIMESTAMP_URL=${NFD_AUTHENTICODE_TIMESTAMP_URL} NFD_AUTHENTICODE_SIGNATURES=${NFD_AUTHENTICODE_SIGNATURES}
        bash ${PROJECT_SOURCE_DIR}/cmake/authenticode.sh)
endif()
# The packages depend on the signing settings (written only when they change), so that a build
# signed otherwise, or unsigned, makes them again.
set(NFD_AUTHENTICODE_SETTINGS ${CMAKE_BINARY_DIR}/authenticode-settings.txt)
file(CONFIGURE OUTPUT ${NFD_AUTHENTICODE_SETTINGS} CONTENT "certificate: ${NFD_AUTHENTICODE_PKCS12}
time-stamp server: ${NFD_AUTHENTICODE_TIMESTAMP_URL}
signatures: ${NFD_AUTHENTICODE_SIGNATURES}
")
set(NFD_AUTHENTICODE_DEPENDS ${NFD_AUTHENTICODE_SETTINGS} ${PROJECT_SOURCE_DIR}/cmake/authenticode.sh)
if(NFD_AUTHENTICODE_PKCS12)
    list(APPEND NFD_AUTHENTICODE_DEPENDS ${NFD_AUTHENTICODE_PKCS12})
endif()

# nfd_packaged_programs(FILES DEPENDS PROGRAM CONSOLE): the files of the executable targets PROGRAM
# and CONSOLE that go into the packages, and what a package's command depends on for them: the
# targets' own files, or their signed copies that nfd_windows_packages makes.
function(nfd_packaged_programs files depends program console)
    if(NFD_AUTHENTICODE_SIGN)
        set(${files} ${CMAKE_BINARY_DIR}/signed/${program}.exe ${CMAKE_BINARY_DIR}/signed/${console}.exe PARENT_SCOPE)
        set(${depends} ${CMAKE_BINARY_DIR}/signed/${program}.exe ${CMAKE_BINARY_DIR}/signed/${console}.exe
            ${NFD_AUTHENTICODE_DEPENDS} PARENT_SCOPE)
    else()
        set(${files} $<TARGET_FILE:${program}> $<TARGET_FILE:${console}> PARENT_SCOPE)
        set(${depends} ${program} ${console} ${NFD_AUTHENTICODE_DEPENDS} PARENT_SCOPE)
    endif()
endfunction()

# nfd_fix_stamps(OUT FILE...): the commands that give the staged FILEs (names relative to the stage)
# the package time and fixed modes, programs executable, whatever the umask.
function(nfd_fix_stamps out)
    set(programs ${ARGN})
    list(FILTER programs INCLUDE REGEX "\\.exe$")
    set(others ${ARGN})
    list(FILTER others EXCLUDE REGEX "\\.exe$")
    set(${out} COMMAND chmod 0644 ${others} COMMAND chmod 0755 ${programs}
               COMMAND touch -h -d @${NFD_SOURCE_DATE_EPOCH} ${ARGN} PARENT_SCOPE)
endfunction()

# The licences that go with the programs, with Windows line ends for Notepad: the project's, and
# the notices of the libraries linked in, which scripts/windows-deps.sh writes from the sources
# of the very libraries it builds into NFD_MINGW_PREFIX.
set(NFD_THIRD_PARTY_NOTICES ${NFD_MINGW_PREFIX}/THIRD-PARTY-NOTICES.txt)
if(NOT EXISTS ${NFD_THIRD_PARTY_NOTICES})
    message(FATAL_ERROR "${NFD_THIRD_PARTY_NOTICES} is missing: NFD_MINGW_PREFIX must name the folder that scripts/windows-deps.sh prints")
endif()
set(NFD_WINDOWS_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/windows-licence/LICENSE.txt)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${NFD_WINDOWS_LICENSE} @ONLY NEWLINE_STYLE CRLF)

# The settings file with Windows line ends too, for Notepad (the program reads either). Not through
# configure_file's substitution, which would take "@" in a value for a variable.
set(NFD_WINDOWS_SETTINGS_FILE ${CMAKE_CURRENT_BINARY_DIR}/windows-settings/norvalent-file-decoder.conf)
file(READ ${NFD_SETTINGS_FILE} settings_text)
string(REGEX REPLACE "\r?\n" "\r\n" settings_text "${settings_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows-settings/written.conf "${settings_text}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/windows-settings/written.conf ${NFD_WINDOWS_SETTINGS_FILE} COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NFD_SETTINGS_FILE})

# nfd_windows_msi(TARGET PROGRAM CONSOLE VERSION SBOM MSI_FILE): a target that builds MSI_FILE, the
# installer of the executable targets PROGRAM (the window) and CONSOLE (the command-line program),
# the settings file, the licences and the bill of materials SBOM (as norvalent-file-decoder.spdx.json,
# one name in every version), with VERSION as the product version.
function(nfd_windows_msi target program console version sbom msi_file)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(NFD_MSI_VERSION ${version})
    # The product code names the version: each version a product of its own for the upgrade, and
    # a rebuild of the version the same. The package code (the summary's revision number) names
    # the very build, the commit with it. Both are name-based UUIDs under the upgrade code.
    set(upgrade_code 455E4C5E-D4FE-4F6A-A8C3-D760DE9F5BBB)
    string(UUID NFD_MSI_PRODUCT_CODE NAMESPACE ${upgrade_code} NAME "product ${version}" TYPE SHA1 UPPER)
    string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${version} ${NFD_SOURCE_COMMIT}" TYPE SHA1 UPPER)
    set(icon ${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/norvalent.ico)
    configure_file(${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/windows/norvalent-file-decoder.wxs.in ${stage}/norvalent-file-decoder.wxs @ONLY)
    get_filename_component(msi_dir ${msi_file} DIRECTORY)
    nfd_fix_stamps(fix_stamps norvalent-file-decoder.exe norvalent-decode.exe norvalent-file-decoder.conf
                   LICENSE.txt THIRD-PARTY-NOTICES.txt norvalent.ico norvalent-file-decoder.spdx.json)
    nfd_packaged_programs(programs program_depends ${program} ${console})
    set(sign_msi "")
    if(NFD_AUTHENTICODE_SIGN)
        set(sign_msi COMMAND ${NFD_AUTHENTICODE_SIGN} ${msi_file})  # once the installer is complete
    endif()
    add_custom_command(OUTPUT ${msi_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${msi_dir}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${msi_file}
        # wixl finds the sources by their names in the folder it runs in.
        COMMAND ${CMAKE_COMMAND} -E copy ${programs}
                ${NFD_WINDOWS_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES} ${icon} ${stage}
        COMMAND ${CMAKE_COMMAND} -E copy ${sbom} ${stage}/norvalent-file-decoder.spdx.json
        ${fix_stamps}  # the cabinet keeps the files' times
        COMMAND ${NFD_AT_PACKAGE_TIME} ${NFD_WIXL} --arch x64 -o ${msi_file} norvalent-file-decoder.wxs
        # The settings file's component never overwrites an existing file (128): wixl has no
        # attribute for it. 256 is the 64-bit component that wixl writes.
        COMMAND ${NFD_AT_PACKAGE_TIME} ${NFD_MSIBUILD} ${msi_file} -q "UPDATE Component SET Attributes = 384 WHERE Component = 'Settings'"
        # wixl draws the package code at random, whatever the source says: set it (with the
        # summary's subject, author and template as wixl wrote them).
        COMMAND ${NFD_AT_PACKAGE_TIME} ${NFD_MSIBUILD} ${msi_file}
                -s "Norvalent File Decoder ${version}" Norvalent "x64$<SEMICOLON>1033" "{${package_code}}"
        ${sign_msi}
        DEPENDS ${program_depends} ${NFD_WINDOWS_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES}
                ${stage}/norvalent-file-decoder.wxs ${icon} ${sbom}
        WORKING_DIRECTORY ${stage}
        COMMENT "Building the installer ${msi_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${msi_file})
    if(NFD_AUTHENTICODE_SIGN)
        add_dependencies(${target} windows_signed_programs)
    endif()
    list(GET programs 0 packaged_program)
    set_target_properties(${target} PROPERTIES NFD_PACKAGE_FILE ${msi_file} NFD_PACKAGE_VERSION ${version}
                                               NFD_PACKAGED_PROGRAM ${packaged_program})
endfunction()

# nfd_windows_zip(TARGET PROGRAM CONSOLE SBOM ZIP_FILE): a target that builds ZIP_FILE, the portable
# program: one folder of the zip's name with the two programs, the settings file beside them, a
# read-me, the licences and the bill of materials SBOM (as norvalent-file-decoder.spdx.json).
function(nfd_windows_zip target program console sbom zip_file)
    get_filename_component(name ${zip_file} NAME_WLE)
    get_filename_component(zip_dir ${zip_file} DIRECTORY)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target})
    # Windows line ends for Notepad.
    configure_file(${PROJECT_SOURCE_DIR}/apps/filedecoder/resources/windows/README.txt.in ${stage}/${name}/README.txt @ONLY NEWLINE_STYLE CRLF)
    # In the order of their names (C locale), the zip's entries.
    set(files LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt norvalent-decode.exe
              norvalent-file-decoder.conf norvalent-file-decoder.exe norvalent-file-decoder.spdx.json)
    list(SORT files)
    list(TRANSFORM files PREPEND ${name}/)
    nfd_fix_stamps(fix_stamps ${files})
    nfd_packaged_programs(programs program_depends ${program} ${console})
    add_custom_command(OUTPUT ${zip_file}
        COMMAND ${CMAKE_COMMAND} -E copy ${programs}
                ${NFD_WINDOWS_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES} ${stage}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${sbom} ${stage}/${name}/norvalent-file-decoder.spdx.json
        ${fix_stamps}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_dir}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${zip_file}
        # zip's entry times are local times: in UTC. -X leaves out the owner and the extra time
        # fields; -D the folder's own entry.
        COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C.UTF-8 ${NFD_ZIP} -X -D -q ${zip_file} ${files}
        DEPENDS ${program_depends} ${NFD_WINDOWS_SETTINGS_FILE} ${NFD_WINDOWS_LICENSE} ${NFD_THIRD_PARTY_NOTICES}
                ${stage}/${name}/README.txt ${sbom}
        WORKING_DIRECTORY ${stage}
        COMMENT "Building the portable zip ${zip_file}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${zip_file})
    if(NFD_AUTHENTICODE_SIGN)
        add_dependencies(${target} windows_signed_programs)
    endif()
    set_target_properties(${target} PROPERTIES NFD_PACKAGE_FILE ${zip_file})
endfunction()

# nfd_windows_packages(PROGRAM CONSOLE): in the build folder's packages/, the targets windows_msi and
# windows_zip build norvalent-file-decoder-VERSION-win64.msi and .zip, and windows_checksums their
# SHA256SUMS. With the tests, windows_upgrade_msi builds, in packages/upgrade-test/, an installer
# of the next patch version for the upgrade test (not for shipping).
function(nfd_windows_packages program console)
    set(package_dir ${CMAKE_BINARY_DIR}/packages)
    set(name norvalent-file-decoder-${PROJECT_VERSION}-win64)

    # The bill of materials: the product and every library linked into its programs, as
    # scripts/windows-deps.sh lists them beside the libraries it built (components.tsv).
    set(components ${NFD_MINGW_PREFIX}/components.tsv)
    if(NOT EXISTS ${components})
        message(FATAL_ERROR "${components} is missing: run scripts/windows-deps.sh")
    endif()
    set(sbom ${package_dir}/${name}.spdx.json)
    add_custom_command(OUTPUT ${sbom}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${sbom} -DDOCUMENT=${name} -DPRODUCT=norvalent-file-decoder
                -DVERSION=${PROJECT_VERSION} -DCOMMIT=${NFD_SOURCE_COMMIT} -DEPOCH=${NFD_SOURCE_DATE_EPOCH}
                -DLICENSE=MIT -DCOMPONENTS=${components} -DRELATIONSHIP=STATIC_LINK
                -P ${PROJECT_SOURCE_DIR}/cmake/WriteSbom.cmake
        DEPENDS ${components} ${PROJECT_SOURCE_DIR}/cmake/WriteSbom.cmake
        COMMENT "Writing the bill of materials ${sbom}"
        VERBATIM)
    add_custom_target(windows_sbom ALL DEPENDS ${sbom})
    set_target_properties(windows_sbom PROPERTIES NFD_PACKAGE_FILE ${sbom})

    if(NFD_AUTHENTICODE_SIGN)
        # The programs signed once, for every package (the zip's and the MSI's are the same files).
        set(signed ${CMAKE_BINARY_DIR}/signed)
        add_custom_command(OUTPUT ${signed}/${program}.exe ${signed}/${console}.exe
            COMMAND ${CMAKE_COMMAND} -E make_directory ${signed}
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> $<TARGET_FILE:${console}> ${signed}
            COMMAND ${NFD_AUTHENTICODE_SIGN} ${signed}/${program}.exe
            COMMAND ${NFD_AUTHENTICODE_SIGN} ${signed}/${console}.exe
            DEPENDS ${program} ${console} ${NFD_AUTHENTICODE_DEPENDS}
            COMMENT "Signing ${program}.exe and ${console}.exe (Authenticode)"
            VERBATIM)
        add_custom_target(windows_signed_programs DEPENDS ${signed}/${program}.exe ${signed}/${console}.exe)
    endif()

    nfd_windows_msi(windows_msi ${program} ${console} ${PROJECT_VERSION} ${sbom} ${package_dir}/${name}.msi)
    nfd_windows_zip(windows_zip ${program} ${console} ${sbom} ${package_dir}/${name}.zip)
    add_dependencies(windows_msi windows_sbom)
    add_dependencies(windows_zip windows_sbom)

    set(packages ${package_dir}/${name}.msi ${package_dir}/${name}.zip ${sbom})
    set(checksums ${package_dir}/SHA256SUMS)
    add_custom_command(OUTPUT ${checksums}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${checksums} "-DFILES=${packages}"
                -P ${PROJECT_SOURCE_DIR}/cmake/Sha256Sums.cmake
        DEPENDS ${packages} ${PROJECT_SOURCE_DIR}/cmake/Sha256Sums.cmake
        COMMENT "Writing the packages' checksums ${checksums}"
        VERBATIM)
    add_custom_target(windows_checksums ALL DEPENDS ${checksums})
    # The packages are built by their own targets, not again by this one.
    add_dependencies(windows_checksums windows_msi windows_zip windows_sbom)
    set_target_properties(windows_checksums PROPERTIES NFD_PACKAGE_FILE ${checksums})

    if(NFD_BUILD_TESTS)
        set(patch ${PROJECT_VERSION_PATCH})
        if(patch STREQUAL "")
            set(patch 0)
        endif()
        math(EXPR next_patch "${patch} + 1")
        set(upgrade_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
        nfd_windows_msi(windows_upgrade_msi ${program} ${console} ${upgrade_version} ${sbom}
                        ${package_dir}/upgrade-test/norvalent-file-decoder-${upgrade_version}-win64.msi)
        add_dependencies(windows_upgrade_msi windows_sbom)
    endif()
endfunction()
