# Cross-compiling the Windows programs with Debian's MinGW-w64 (posix threads). Included by
# mingw-i686.cmake and mingw-x86_64.cmake, which set TARQ_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TARQ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARQ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARQ_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TARQ_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARQ_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot only; /usr/include is never searched.
set(CMAKE_FIND_ROOT_PATH /usr/${TARQ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C and C++ runtimes and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
