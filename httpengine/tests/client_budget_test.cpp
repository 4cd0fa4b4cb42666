// The per-address budget: each address is held to it on its own, and what is given back may be
// taken again.
#include "client_budget.h"

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

TEST(ClientBudget, EachAddressWithinItsOwnBudget) {
  ClientBudget budget(100);
  EXPECT_TRUE(budget.Take("10.0.0.1", 60));
  EXPECT_FALSE(budget.Take("10.0.0.1", 41));  // would pass the budget: nothing taken
  EXPECT_EQ(budget.Held("10.0.0.1"), 60u);
  EXPECT_TRUE(budget.Take("10.0.0.2", 100));  // another address is not touched
  EXPECT_TRUE(budget.Take("10.0.0.1", 40));   // exactly the budget
  EXPECT_FALSE(budget.Take("10.0.0.1", 1));
  budget.Give("10.0.0.1", 30);
  EXPECT_EQ(budget.Held("10.0.0.1"), 70u);
  EXPECT_TRUE(budget.Take("10.0.0.1", 30));
  budget.Give("10.0.0.1", 100);
  EXPECT_EQ(budget.Held("10.0.0.1"), 0u);
  EXPECT_FALSE(budget.Take("10.0.0.3", 101));  // one take over the budget alone
  EXPECT_EQ(budget.Held("10.0.0.3"), 0u);
}

}  // namespace
}  // namespace tarq::http::detail
