# The GUI toolkit as two interface targets: nfd::wxbase (strings, files, configuration; no GUI) and
# nfd::wxgui (windows and dialogs as well), whatever this CMake's FindwxWidgets provides.

# nfd_toolkit_target(NAME COMPONENT...): finds the toolkit's components and wraps them in NAME.
function(nfd_toolkit_target name)
    find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${ARGN})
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
nfd_toolkit_target(nfd::wxgui core base)
