// A connection's share of its client's budget: the spare it keeps, what goes back, what a refusal
// tells, and that everything returns once the connection ends.
#include "connection_budget.h"

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

constexpr char kClient[] = "10.0.0.1";

TEST(ConnectionBudget, KeepsASpareAndGivesBackTheRest) {
  ClientBudget client(1000);
  {
    ConnectionBudget c(client, kClient, 100);
    ASSERT_TRUE(c.Take(300));
    EXPECT_EQ(client.Held(kClient), 300u);
    c.Give(250);  // 100 kept as spare, 150 back to the client
    EXPECT_EQ(c.in_use(), 50u);
    EXPECT_EQ(c.held(), 150u);
    EXPECT_EQ(client.Held(kClient), 150u);
    ASSERT_TRUE(c.Take(80));  // from the spare: the client is not asked
    EXPECT_EQ(client.Held(kClient), 150u);
    ASSERT_TRUE(c.Take(40));  // 20 of the spare, 20 more of the client
    EXPECT_EQ(c.held(), 170u);
    EXPECT_EQ(c.in_use(), 170u);
    EXPECT_EQ(client.Held(kClient), 170u);
    c.KeepInUse(120);  // 50 out of use: kept as spare
    EXPECT_EQ(c.in_use(), 120u);
    EXPECT_EQ(client.Held(kClient), 170u);
    c.KeepInUse(500);  // more than in use: nothing changes
    EXPECT_EQ(c.in_use(), 120u);
    c.Give(1000);  // more than held: all of it spare, the spare kept
    EXPECT_EQ(c.in_use(), 0u);
    EXPECT_EQ(c.held(), 100u);
    EXPECT_EQ(client.Held(kClient), 100u);
  }
  EXPECT_EQ(client.Held(kClient), 0u);  // the connection ended
}

TEST(ConnectionBudget, RefusalsTellWhetherTheRequestAloneIsTooBig) {
  ClientBudget client(1000);
  ConnectionBudget other(client, kClient, 0);
  ASSERT_TRUE(other.Take(600));  // another connection of the same address

  ConnectionBudget c(client, kClient, 100);
  ASSERT_TRUE(c.Take(300));
  EXPECT_EQ(c.Room(), 700u);  // the whole budget beside what this connection uses
  EXPECT_FALSE(c.Take(200));  // the address has only 100 left
  EXPECT_FALSE(c.refused_alone());
  EXPECT_FALSE(c.Take(701));  // with the 300 in use, more than the whole budget
  EXPECT_TRUE(c.refused_alone());
  EXPECT_EQ(c.held(), 300u);  // nothing taken by a refusal
  EXPECT_EQ(client.Held(kClient), 900u);

  c.GiveAll();  // spare too
  EXPECT_EQ(c.held(), 0u);
  EXPECT_EQ(client.Held(kClient), 600u);
  EXPECT_EQ(c.Room(), 1000u);
}

}  // namespace
}  // namespace tarq::http::detail
