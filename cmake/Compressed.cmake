# Files that Debian ships compressed: manual pages and changelogs.

# nfd_install_compressed(FILE DESTINATION): compresses FILE as Debian does (gzip -9, no name or time
# stamp inside, so that rebuilds are identical) into FILE's name plus .gz in every build, and
# installs that into DESTINATION.
function(nfd_install_compressed file destination)
    get_filename_component(file ${file} ABSOLUTE)
    get_filename_component(name ${file} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
    add_custom_command(OUTPUT ${copy}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
                       COMMAND gzip -9 -n -f ${copy}
                       DEPENDS ${file} VERBATIM)
    add_custom_target(compressed-${name} ALL DEPENDS ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
