# A 64-bit Windows build, for trying things out; the shipping build is mingw-i686.cmake.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TARQ_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
