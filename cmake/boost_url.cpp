// Boost.URL compiled from its headers, for the builds that Debian has no library of it for
// (MinGW, and the 32-bit Linux build, which takes no Boost packages of the i386 architecture).
#include <boost/url/src.hpp>
