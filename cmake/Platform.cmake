# nfd_platform_sources(TARGET NAME...): adds NAME_windows.cpp to TARGET in a Windows build and
# NAME_posix.cpp everywhere else, beside the NAME.h that declares what both provide.
function(nfd_platform_sources target)
    if(WIN32)
        set(suffix windows)
    else()
        set(suffix posix)
    endif()
    foreach(name IN LISTS ARGN)
        target_sources(${target} PRIVATE ${name}.h ${name}_${suffix}.cpp)
    endforeach()
endfunction()
