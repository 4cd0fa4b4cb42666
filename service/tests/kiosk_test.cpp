// The pieces of the kiosk check that need no server: which routes need a kiosk, the cookie in a
// "Cookie" header, the "kioscos" list of config.json, and the limit of wrong secrets over a
// clock the test moves itself.
#include <gtest/gtest.h>

#include "router/kiosk_access.h"
#include "utils/attempt_limit.h"
#include "utils/kiosk_cookie.h"
#include "utils/kiosks.h"

namespace tarq {
namespace {

using router::Area;

TEST(KioskAccess, EveryApiRouteNeedsAKioskButTheOpenOnes) {
  struct Case {
    const char* method;
    const char* path;
    Area area;
  } cases[] = {
      {"GET", "/tarqapi/v1/hello", Area::kOpen},
      {"GET", "/tarqapi/v1/hello/", Area::kOpen},  // redirected to the open route
      {"GET", "/tarqapi/v1/cia", Area::kOpen},
      {"GET", "/tarqapi/v1/list-promos", Area::kOpen},
      {"GET", "/tarqapi/v1/promos/uno.png", Area::kOpen},
      {"HEAD", "/tarqapi/v1/promos", Area::kOpen},
      {"POST", "/tarqapi/v1/kiosco", Area::kOpen},
      {"GET", "/tarqapi/v1/kiosco", Area::kApi},
      {"GET", "/tarqapi/v1/clientes", Area::kApi},
      {"GET", "/tarqapi/v1/cliente/7", Area::kApi},
      {"POST", "/tarqapi/v1/nota/facturar", Area::kApi},
      {"GET", "/tarqapi/v1/reenviar", Area::kApi},  // a route added later
      {"GET", "/tarqapi/v1", Area::kApi},
      {"GET", "/tarqapi/v1/", Area::kApi},
      {"GET", "/tarqapi/v1/hello/x", Area::kApi},
      {"GET", "/tarqapi/v1/ciax", Area::kApi},
      {"GET", "/tarqapi/v1/promosx", Area::kApi},
      {"GET", "/files", Area::kFiles},
      {"GET", "/files/F1.pdf", Area::kFiles},
      {"GET", "/files/../config.json", Area::kFiles},
      {"GET", "/filesx", Area::kOpen},  // no route: 404 as before
      {"GET", "/tarqapi/v10/clientes", Area::kOpen},
      {"GET", "/", Area::kOpen},
      {"GET", "/js/app.js", Area::kOpen},
  };
  for (const Case& c : cases)
    EXPECT_EQ(router::AreaOf(c.method, c.path), c.area) << c.method << " " << c.path;
}

TEST(KioskCookie, FoundAmongOthers) {
  struct Case {
    const char* header;
    const char* value;
  } cases[] = {
      {"", ""},
      {"tarq_kiosco=abc", "abc"},
      {"a=1; tarq_kiosco=abc; b=2", "abc"},
      {"a=1;tarq_kiosco = \"abc\" ", "abc"},
      {"xtarq_kiosco=abc; tarq_kiosco_x=def", ""},
      {"tarq_kiosco", ""},
      {"tarq_kiosco=first; tarq_kiosco=second", "first"},
  };
  for (const Case& c : cases) EXPECT_EQ(utils::KioskCookieIn(c.header), c.value) << c.header;
  EXPECT_EQ(utils::KioskSetCookie("abc"),
            "tarq_kiosco=abc; Max-Age=34560000; Path=/; HttpOnly; SameSite=Strict");
}

TEST(KioskList, ReadFromConfigText) {
  auto none = utils::ParseKiosks(R"({"port":"8080"})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto null = utils::ParseKiosks(R"({"kioscos":null})");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->empty());
  auto two = utils::ParseKiosks(
      R"({"KIOSCOS":[{"nombre":"Caja 1","fecha":"2026-01-15","sal":"s1","hash":"h1"},)"
      R"({"nombre":"Caja 2","sal":"s2","hash":"h2","otro":1}]} trailing)");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].Nombre, "Caja 1");
  EXPECT_EQ((*two)[0].Fecha, "2026-01-15");
  EXPECT_EQ((*two)[1].Hash, "h2");
  for (const char* bad : {R"({"kioscos":{}})", R"({"kioscos":[{"hash":1}]})", "", "{"})
    EXPECT_FALSE(utils::ParseKiosks(bad)) << bad;
}

TEST(AttemptLimit, AFewWrongTriesAMinutePerAddress) {
  using Clock = utils::AttemptLimit::Clock;
  using Verdict = utils::AttemptLimit::Verdict;
  utils::AttemptLimit limit(3, std::chrono::minutes(1), 2);
  const Clock::time_point t0{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(limit.Check("10.0.0.1", t0), Verdict::kTry);
    limit.Failed("10.0.0.1", t0 + std::chrono::seconds(i));
  }
  EXPECT_EQ(limit.Check("10.0.0.1", t0 + std::chrono::seconds(5)), Verdict::kRefusedFirst);
  EXPECT_EQ(limit.Check("10.0.0.1", t0 + std::chrono::seconds(6)), Verdict::kRefused);
  EXPECT_EQ(limit.Check("10.0.0.2", t0 + std::chrono::seconds(6)), Verdict::kTry);
  // The minute that began with the first failure ends: the address tries again.
  EXPECT_EQ(limit.Check("10.0.0.1", t0 + std::chrono::seconds(60)), Verdict::kTry);

  // A table full of addresses that failed within the minute lets no new address try.
  limit.Failed("10.0.0.1", t0 + std::chrono::seconds(70));
  limit.Failed("10.0.0.2", t0 + std::chrono::seconds(70));
  EXPECT_EQ(limit.Check("10.0.0.3", t0 + std::chrono::seconds(71)), Verdict::kRefused);
  EXPECT_EQ(limit.Check("10.0.0.1", t0 + std::chrono::seconds(71)), Verdict::kTry);
  EXPECT_EQ(limit.Check("10.0.0.3", t0 + std::chrono::seconds(130)), Verdict::kTry);
}

}  // namespace
}  // namespace tarq
