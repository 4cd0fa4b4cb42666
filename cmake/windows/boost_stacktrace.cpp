// Boost.Stacktrace's linked part compiled from its headers for the Windows build: frames come
// from the unwinder; names are not resolved (there is no libbacktrace for MinGW in Debian).
#define BOOST_STACKTRACE_INTERNAL_BUILD_LIBS
#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace/detail/frame_unwind.ipp>
#include <boost/stacktrace/safe_dump_to.hpp>
