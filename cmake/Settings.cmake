# The program's settings file, norvalent-file-decoder.conf, as NFD_SETTINGS_FILE for every folder
# of the build (include this module from the top).
set(NFD_SETTINGS_FILE ${PROJECT_SOURCE_DIR}/apps/filedecoder/norvalent-file-decoder.conf)

# nfd_copy_settings_beside(TARGET): copies the settings file beside TARGET's executable after each
# build, where the program looks first, so that a build runs as installed.
function(nfd_copy_settings_beside target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${NFD_SETTINGS_FILE} $<TARGET_FILE_DIR:${target}>
        VERBATIM)
endfunction()

# nfd_install_settings(FILE): installs FILE into the configuration folder that the program looks
# in (CMAKE_INSTALL_FULL_SYSCONFDIR: /etc for the /usr prefix). Installing with another prefix
# (`cmake --install --prefix DIR`) puts it under DIR instead, so that nothing is written outside DIR.
# cpack installs with the configured prefix below its staging folder (DESTDIR, which file(INSTALL)
# adds), so the Debian package holds /etc/...; scripts/package.sh checks both.
function(nfd_install_settings file)
    get_filename_component(file ${file} ABSOLUTE)
    install(CODE "
        if(CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
            set(nfd_sysconfdir \"${CMAKE_INSTALL_FULL_SYSCONFDIR}\")
        else()
            set(nfd_sysconfdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}\")
        endif()
        file(INSTALL \"${file}\" DESTINATION \"\${nfd_sysconfdir}\")")
endfunction()
