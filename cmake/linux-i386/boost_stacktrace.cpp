// Boost.Stacktrace's linked part compiled from its headers for the 32-bit Linux build, with
// GCC's libbacktrace resolving names and lines as Debian's library does on the 64-bit build.
#define BOOST_STACKTRACE_INTERNAL_BUILD_LIBS
#define BOOST_STACKTRACE_LINK
#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace/detail/frame_unwind.ipp>
#include <boost/stacktrace/safe_dump_to.hpp>
