# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain. NFD_MINGW_PREFIX names the
# folder with the cross-built OpenSSL, libpng and wxWidgets (scripts/windows.sh). The programs built
# here run under Wine: CTest starts the test programs through NFD_WINE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${NFD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained executable: no DLLs beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR ${NFD_MINGW_PREFIX})
set(wxWidgets_CONFIG_EXECUTABLE ${NFD_MINGW_PREFIX}/bin/wx-config)
set(NFD_WINE ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${NFD_WINE})
