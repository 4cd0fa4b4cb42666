# What the 32-bit Linux build (cmake/toolchains/linux-i386.cmake) takes beside Debian's i386
# packages (unixODBC, OpenSSL, pugixml, libsystemd, GoogleTest):
#  - Boost's and nlohmann-json's headers from the host, as the 64-bit build does (the same for
#    every architecture); Boost.URL and Boost.Stacktrace's linked part compiled from their
#    headers in one unit each, so that no i386 Boost packages are needed;
#  - qemu 10's qemu-i386 (cmake/qemu_i386.cmake) running the test programs, so that the tests
#    run on kernels that cannot run 32-bit programs themselves. The i386 libraries sit in their
#    multiarch folders, where the i386 loader (/lib/ld-linux.so.2) finds them: the emulator
#    needs no library prefix.
include(${CMAKE_CURRENT_LIST_DIR}/../package_redirect.cmake)

# 64-bit file offsets and inode numbers, as every 64-bit build has them: without them readdir()
# ends with EOVERFLOW in a folder whose entries' numbers or offsets pass 32 bits (ext4's hashed
# directory offsets as qemu-i386 reads them, large XFS or btrfs volumes).
add_compile_definitions(_FILE_OFFSET_BITS=64)

add_library(tarq_boost_headers INTERFACE)  # /usr/include is on the compiler's own path
add_library(Boost::headers ALIAS tarq_boost_headers)

add_library(tarq_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/../boost_url.cpp)
add_library(Boost::url ALIAS tarq_boost_url)

# libbacktrace is GCC's own (its 32-bit copy comes with g++-multilib).
add_library(tarq_boost_stacktrace STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_stacktrace.cpp)
target_link_libraries(tarq_boost_stacktrace PUBLIC backtrace ${CMAKE_DL_LIBS})
add_library(Boost::stacktrace_backtrace ALIAS tarq_boost_stacktrace)

tarq_redirect_package(boost 1.81.0)

if(TARQ_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/../qemu_i386.cmake)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARQ_QEMU_I386})
  # Tests are listed when ctest runs, not by the build.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# tarq_emulated_program(TARGET): the program is built into emulated/ of its folder, and a script
# of its name in its folder runs it through qemu-i386, for the tests that start it themselves.
function(tarq_emulated_program target)
  get_target_property(dir ${target} BINARY_DIR)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir}/emulated)
  file(GENERATE OUTPUT ${dir}/$<TARGET_FILE_NAME:${target}>
       CONTENT "#!/bin/sh\nexec '${TARQ_QEMU_I386}' '$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endfunction()
