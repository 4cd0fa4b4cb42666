// Boost.URL compiled from its headers for the Windows build (Debian ships no MinGW library).
#include <boost/url/src.hpp>
