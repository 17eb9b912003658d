# The hardening that Debian's packages get from `dpkg-buildflags` with hardening=+all, for every
# program built here: a strong stack protector, fortified C library calls, stack-clash and (x86)
# control-flow protection, format-string checks, position-independent executables, and on Linux
# read-only relocations bound at start-up. On Windows: address-space randomisation with high
# entropy and no execution from data pages, with the same stack protector and fortified calls.
# The sanitizer builds go without it: AddressSanitizer checks the same calls more closely itself, and
# ThreadSanitizer sees memory that the C library touches only through the unfortified calls.
include(CheckPIESupported)

option(NFD_HARDENING "Build with the hardening flags of Debian's packages" ON)
if(NOT NFD_HARDENING OR NFD_SANITIZE OR NFD_SANITIZE_THREAD OR NFD_FUZZ OR MSVC)
    return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported()
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Fortified calls need an optimised build; the C library warns without one.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
if(WIN32)
    # mingw-w64's C runtime has neither the stack protector's guard nor the checked functions that
    # fortified calls go to (__memcpy_chk...): GCC's libssp has them, and the driver links it
    # (statically in a -static link) only when the link has the stack protector's flag too.
    # Relocations stay in the executable (--dynamicbase), so that it can be loaded anywhere.
    add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
    # A link map beside each program (PROGRAM.exe.map) names the libssp members linked in: the
    # stripped program has no symbols left to show the checked functions by.
    add_link_options(-Wl,-Map=%.map)
else()
    add_compile_options(-fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
        add_compile_options(-fcf-protection)
    endif()
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
