# The shipping Windows build: 32-bit, because the ERP's FoxPro ODBC driver exists only as a
# 32-bit driver and loads only into 32-bit processes.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARQ_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
