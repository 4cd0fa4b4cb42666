// The DOS device names that the static folders refuse on Windows: a plain text check, run on
// every platform.
#include "device_names.h"

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

TEST(DeviceNames, NamesThatOpenADevice) {
  for (const char* name : {"con",         "CON",
                           "Prn",         "aux",
                           "nul",         "NUL",
                           "conin$",      "CONOUT$",
                           "com1",        "COM9",
                           "lpt1",        "Lpt9",
                           "com0",        "lpt0",
                           "nul.txt",     "NUL.tar.gz",
                           "com1.css",    "nul.",
                           "nul...",      "nul ",
                           "nul . ",      "nul .txt",
                           "aux  .js",    "con.txt.",
                           "com\xC2\xB9", "LPT\xC2\xB2.txt",
                           "com\xC2\xB3"}) {
    EXPECT_TRUE(IsDosDeviceName(name)) << name;
  }
}

TEST(DeviceNames, OrdinaryNames) {
  for (const char* name : {"",
                           ".",
                           "..",
                           "nula",
                           "null",
                           "conx",
                           "console.css",
                           "com",
                           "com10",
                           "lpt",
                           "lpt10",
                           "comA",
                           "xnul",
                           "nul_",
                           "com1a",
                           "com\xC2\xB4",
                           "com\xC2\xB9\xC2\xB9",
                           "snul.txt",
                           " nul",
                           "a.nul",
                           "promoción.jpg",
                           "com\xC2"}) {
    EXPECT_FALSE(IsDosDeviceName(name)) << name;
  }
}

TEST(DeviceNames, AnySegmentOfAPath) {
  EXPECT_TRUE(HasDosDeviceName("/nul"));
  EXPECT_TRUE(HasDosDeviceName("/css/NUL.css"));
  EXPECT_TRUE(HasDosDeviceName("/com1/app.js"));
  EXPECT_TRUE(HasDosDeviceName("/a/lpt1."));
  EXPECT_FALSE(HasDosDeviceName("/"));
  EXPECT_FALSE(HasDosDeviceName("/css/app.css"));
  EXPECT_FALSE(HasDosDeviceName("/files/Factura-1.pdf"));
}

}  // namespace
}  // namespace tarq::http::detail
