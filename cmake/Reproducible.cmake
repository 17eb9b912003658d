# Builds that give the same packages byte for byte from the same commit, wherever the clone is and
# whatever the clock, the umask, the time zone or the locale of the machine (scripts/reproducible.sh
# checks it).
#
# NFD_SOURCE_DATE_EPOCH: the one time stamp that every package carries (archive members, zip
# entries, the installer's summary information, the bill of materials): SOURCE_DATE_EPOCH from the
# environment when set, as the packaging scripts set it, or else the time of the last commit.
# NFD_SOURCE_COMMIT: the commit built, or "unknown" outside a Git clone.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(NFD_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE NFD_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NFD_SOURCE_DATE_EPOCH STREQUAL "")
        set(NFD_SOURCE_DATE_EPOCH 0)
    endif()
endif()
if(NOT NFD_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not \"${NFD_SOURCE_DATE_EPOCH}\"")
endif()
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE NFD_SOURCE_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT NFD_SOURCE_COMMIT MATCHES "^[0-9a-f]+$")
    set(NFD_SOURCE_COMMIT unknown)
endif()

# No path of the clone or of the build folder in the programs or their debug data (which the
# build id is computed over): sources are named from the clone's top as ./..., generated files as
# build/... (the build folder is checked first, as it may lie inside the clone).
if(NOT MSVC)
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
if(WIN32 AND NOT MSVC)
    # The PE header's time stamp would be the link's time.
    add_link_options(-Wl,--no-insert-timestamp)
endif()
