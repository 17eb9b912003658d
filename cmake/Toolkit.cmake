# The GUI toolkit as two interface targets: nfd::wxbase (strings, files, configuration; no GUI),
# whenever the toolkit's base library is there, and nfd::wxgui (windows and dialogs as well) for
# the program's window (NFD_BUILD_GUI), whatever this CMake's FindwxWidgets provides.

# nfd_toolkit_target(NAME [REQUIRED] COMPONENT...): finds the toolkit's components and wraps them in
# NAME; without REQUIRED, NAME is left undefined when they are missing.
function(nfd_toolkit_target name)
    cmake_parse_arguments(PARSE_ARGV 1 arg REQUIRED "" "")
    if(arg_REQUIRED)
        find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${arg_UNPARSED_ARGUMENTS})
    else()
        find_package(wxWidgets 3.2 COMPONENTS ${arg_UNPARSED_ARGUMENTS})
        if(NOT wxWidgets_FOUND)
            return()
        endif()
    endif()
    # The subsystem is each executable's own choice (WIN32 in add_executable), not the toolkit's.
    list(FILTER wxWidgets_LIBRARIES EXCLUDE REGEX "^-mwindows$|subsystem,windows")
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${name} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
    target_compile_definitions(${name} INTERFACE ${wxWidgets_DEFINITIONS}
                               $<$<CONFIG:Debug>:${wxWidgets_DEFINITIONS_DEBUG}>)
    target_compile_options(${name} INTERFACE ${wxWidgets_CXX_FLAGS})
    target_link_libraries(${name} INTERFACE ${wxWidgets_LIBRARIES})
endfunction()

nfd_toolkit_target(nfd::wxbase base)
if(NFD_BUILD_GUI)
    nfd_toolkit_target(nfd::wxgui REQUIRED core base)
elseif(NOT TARGET nfd::wxbase)
    message(STATUS "The toolkit's base library is missing: only the decoder is built")
endif()
