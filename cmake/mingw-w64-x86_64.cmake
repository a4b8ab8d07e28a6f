# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex work). The libraries built for Windows live in the
# prefix named by QUORVANE_WINDOWS_PREFIX (cache variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

if(QUORVANE_WINDOWS_PREFIX)
    set(ENV{QUORVANE_WINDOWS_PREFIX} "${QUORVANE_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(DEFINED ENV{QUORVANE_WINDOWS_PREFIX})
    list(APPEND CMAKE_FIND_ROOT_PATH "$ENV{QUORVANE_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WINDOWS_PREFIX)

# Programs (moc, nasm, wine) come from the build machine, everything else from
# the Windows roots only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
