// A connection's share of its client's budget: the spare it keeps, what goes back, what a refusal
// tells, and that everything returns once the connection ends.
#include "connection_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace tarq::http::detail {
namespace {

const std::string kClient = "10.0.0.1";
constexpr std::size_t kSpare = ConnectionBudget::kKeptSpare;  // 2048

TEST(ConnectionBudget, KeepsASpareAndGivesBackTheRest) {
  ClientBudget client(10 * kSpare);
  {
    ConnectionBudget c(client, kClient);
    ASSERT_TRUE(c.Take(3 * kSpare));
    EXPECT_EQ(client.Held(kClient), 6144u);
    c.Give(5120);  // 2048 kept as spare, 3072 back to the client
    EXPECT_EQ(c.in_use(), 1024u);
    EXPECT_EQ(c.held(), 3072u);
    EXPECT_EQ(client.Held(kClient), 3072u);
    ASSERT_TRUE(c.Take(1600));  // from the spare: the client is not asked
    EXPECT_EQ(client.Held(kClient), 3072u);
    ASSERT_TRUE(c.Take(600));  // the 448 left of the spare, 152 more of the client
    EXPECT_EQ(c.held(), 3224u);
    EXPECT_EQ(c.in_use(), 3224u);
    EXPECT_EQ(client.Held(kClient), 3224u);
    c.KeepInUse(2824);  // 400 out of use: kept as spare
    EXPECT_EQ(c.in_use(), 2824u);
    EXPECT_EQ(client.Held(kClient), 3224u);
    c.KeepInUse(100000);  // more than in use: nothing changes
    EXPECT_EQ(c.in_use(), 2824u);
    c.Give(100000);  // more than held: all of it out of use, the spare kept
    EXPECT_EQ(c.in_use(), 0u);
    EXPECT_EQ(c.held(), kSpare);
    EXPECT_EQ(client.Held(kClient), kSpare);
  }
  EXPECT_EQ(client.Held(kClient), 0u);  // the connection ended
}

TEST(ConnectionBudget, RefusalsTellWhetherTheRequestAloneIsTooBig) {
  ClientBudget client(8192);
  ConnectionBudget other(client, kClient);
  ASSERT_TRUE(other.Take(5000));  // another connection of the same address

  ConnectionBudget c(client, kClient);
  ASSERT_TRUE(c.Take(2000));
  EXPECT_EQ(c.Room(), 6192u);  // the whole budget beside what this connection uses
  EXPECT_FALSE(c.Take(1500));  // the address has only 1192 left
  EXPECT_FALSE(c.refused_alone());
  EXPECT_FALSE(c.Take(6193));  // with the 2000 in use, more than the whole budget
  EXPECT_TRUE(c.refused_alone());
  EXPECT_EQ(c.held(), 2000u);  // nothing taken by a refusal
  EXPECT_EQ(client.Held(kClient), 7000u);

  c.GiveAll();  // the spare too
  EXPECT_EQ(c.held(), 0u);
  EXPECT_EQ(client.Held(kClient), 5000u);
  EXPECT_EQ(c.Room(), 8192u);
}

}  // namespace
}  // namespace tarq::http::detail
