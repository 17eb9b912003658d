# Files that Debian ships compressed: manual pages and changelogs.

# nfd_install_compressed(FILE DESTINATION [RENAME NAME]): compresses FILE as Debian does (gzip -9,
# no name or time stamp inside, so that rebuilds are identical) into NAME.gz (FILE's own name
# without RENAME) in every build, and installs that into DESTINATION.
function(nfd_install_compressed file destination)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" RENAME "")
    get_filename_component(file ${file} ABSOLUTE)
    get_filename_component(name ${file} NAME)
    if(arg_RENAME)
        set(name ${arg_RENAME})
    endif()
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
    add_custom_command(OUTPUT ${copy}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
                       COMMAND gzip -9 -n -f ${copy}
                       DEPENDS ${file} VERBATIM)
    add_custom_target(compressed-${name} ALL DEPENDS ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
