# What the Windows build takes from the host, without a MinGW build of its own in Debian:
#  - Boost and nlohmann-json headers, reached through a folder of links in the build tree (the
#    host's /usr/include itself is never on a MinGW include path: it holds glibc's headers);
#  - Boost.URL and Boost.Stacktrace compiled from their headers in one unit each;
#  - GoogleTest compiled from /usr/src/googletest.
# The targets carry the names the components ask for (Boost::headers, GTest::gtest_main, ...),
# and find_package() of these packages is answered from CMAKE_FIND_PACKAGE_REDIRECTS_DIR.
set(TARQ_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TARQ_HOST_HEADERS})
foreach(dir boost nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${TARQ_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(tarq_host_headers INTERFACE)
target_include_directories(tarq_host_headers SYSTEM INTERFACE ${TARQ_HOST_HEADERS})
add_library(Boost::headers ALIAS tarq_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS tarq_host_headers)

add_library(tarq_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/../boost_url.cpp)
target_link_libraries(tarq_boost_url PUBLIC tarq_host_headers)
add_library(Boost::url ALIAS tarq_boost_url)

add_library(tarq_boost_stacktrace STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_stacktrace.cpp)
target_link_libraries(tarq_boost_stacktrace PUBLIC tarq_host_headers)
add_library(Boost::stacktrace_backtrace ALIAS tarq_boost_stacktrace)

include(${CMAKE_CURRENT_LIST_DIR}/../package_redirect.cmake)
tarq_redirect_package(boost 1.81.0)
tarq_redirect_package(nlohmann_json 3.11.2)

if(TARQ_TESTS)
  set(GTEST_SRC /usr/src/googletest/googletest)
  if(NOT EXISTS ${GTEST_SRC}/src/gtest-all.cc)
    message(FATAL_ERROR "${GTEST_SRC} is missing: run scripts/setup (googletest)")
  endif()
  add_library(tarq_gtest STATIC ${GTEST_SRC}/src/gtest-all.cc)
  target_include_directories(tarq_gtest SYSTEM PUBLIC ${GTEST_SRC}/include PRIVATE ${GTEST_SRC})
  target_compile_options(tarq_gtest PRIVATE -w)
  add_library(tarq_gtest_main STATIC ${GTEST_SRC}/src/gtest_main.cc)
  target_link_libraries(tarq_gtest_main PUBLIC tarq_gtest)
  add_library(GTest::gtest ALIAS tarq_gtest)
  add_library(GTest::gtest_main ALIAS tarq_gtest_main)
  tarq_redirect_package(gtest 1.12.1)
endif()

# Test programs run under Wine in a prefix of the build tree; tests are listed at test time.
# 32-bit programs need the 32-bit Wine loader, and so a kernel that runs 32-bit Linux programs.
set(TARQ_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TARQ_WINE_LOADER /usr/lib/wine/wine64)
else()
  set(TARQ_WINE_LOADER /usr/lib/wine/wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run ${TARQ_WINEPREFIX} ${TARQ_WINE_LOADER})
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
if(TARQ_TESTS)
  # Made by the build, so that listing the tests at test time never waits for a new prefix.
  add_custom_command(OUTPUT ${TARQ_WINEPREFIX}/system.reg
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot -i
    COMMENT "Making the Wine prefix for the tests" VERBATIM)
  add_custom_target(tarq_wineprefix ALL DEPENDS ${TARQ_WINEPREFIX}/system.reg)
endif()
