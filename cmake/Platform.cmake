# nfd_platform_sources(TARGET NAME...): adds NAME_windows.cpp to TARGET in a Windows build and
# NAME_posix.cpp everywhere else (NAME_linux.cpp instead where the code needs Linux's own calls),
# beside the NAME.h that declares what all of them provide.
function(nfd_platform_sources target)
    foreach(name IN LISTS ARGN)
        if(WIN32)
            set(suffix windows)
        elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_linux.cpp)
            set(suffix linux)
        else()
            set(suffix posix)
        endif()
        target_sources(${target} PRIVATE ${name}.h ${name}_${suffix}.cpp)
    endforeach()
endfunction()
