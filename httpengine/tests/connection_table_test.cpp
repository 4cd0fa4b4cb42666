// The connection table's choice of whom to close for room: the connection idle the longest;
// else, of those waiting on their clients, the oldest of the address holding the most; never a
// busy one.
#include "connection_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tarq::http::detail {
namespace {

using Phase = ConnectionTable::Phase;

// A connection that records its closing in `closed`.
class Fake : public HeldConnection {
 public:
  Fake(std::string name, std::vector<std::string>& closed)
      : name_(std::move(name)), closed_(closed) {}
  void CloseForRoom() override { closed_.push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>& closed_;
};

struct Held {
  std::string name;
  std::string client;
  Phase phase;
};

TEST(ConnectionTable, ClosesForRoomInItsOrder) {
  struct {
    const char* name;
    std::vector<Held> held;  // added in this order, then moved to their phase in this order
    const char* closed;      // whom the next client makes room by closing; "" when it must wait
  } cases[] = {
      {"the idle longest, before any waiting",
       {{"a", "1", Phase::kHeader}, {"b", "2", Phase::kIdle}, {"c", "2", Phase::kIdle}},
       "b"},
      {"idle the longest, not added first",
       {{"a", "1", Phase::kBusy},
        {"b", "1", Phase::kBusy},
        {"c", "1", Phase::kIdle},
        {"a", "1", Phase::kIdle}},
       "c"},
      {"of the address holding the most, the longest waiting",
       {{"a", "1", Phase::kAnswer}, {"b", "2", Phase::kBody}, {"c", "2", Phase::kHeader}},
       "b"},
      {"among equals, the longest waiting",
       {{"a", "1", Phase::kBody}, {"b", "2", Phase::kHeader}, {"c", "3", Phase::kAnswer}},
       "a"},
      {"busy ones are never closed",
       {{"a", "1", Phase::kBusy}, {"b", "1", Phase::kBusy}, {"c", "2", Phase::kHeader}},
       "c"},
      {"all busy: the client waits", {{"a", "1", Phase::kBusy}, {"b", "1", Phase::kBusy}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> closed;
    std::vector<std::shared_ptr<Fake>> connections;
    std::vector<std::string> names;
    for (const Held& h : c.held) {
      if (std::find(names.begin(), names.end(), h.name) == names.end()) names.push_back(h.name);
    }
    ConnectionTable table(names.size());  // full
    std::vector<std::pair<std::string, ConnectionTable::Handle>> handles;
    for (const Held& h : c.held) {
      auto found = std::find_if(handles.begin(), handles.end(),
                                [&](const auto& e) { return e.first == h.name; });
      if (found == handles.end()) {
        connections.push_back(std::make_shared<Fake>(h.name, closed));
        handles.emplace_back(h.name, table.Add(connections.back(), h.client));
        found = handles.end() - 1;
      }
      ASSERT_TRUE(table.Enter(found->second, h.phase));
    }
    bool waited = false;
    const bool room = table.MakeRoom([&] { waited = true; });
    EXPECT_EQ(room, *c.closed != '\0');
    EXPECT_EQ(closed, room ? std::vector<std::string>{c.closed} : std::vector<std::string>{});
    if (room) {
      // The one closed no longer counts, and cannot enter a phase again.
      EXPECT_EQ(table.Count(), handles.size() - 1);
      for (auto& [name, handle] : handles) {
        if (name == c.closed) {
          EXPECT_FALSE(table.Enter(handle, Phase::kIdle));
        }
      }
    } else {
      // The waiting client is let in as soon as one of them waits.
      EXPECT_FALSE(waited);
      ASSERT_TRUE(table.Enter(handles.front().second, Phase::kIdle));
      EXPECT_TRUE(waited);
    }
    for (auto& [name, handle] : handles) table.Remove(handle);
    EXPECT_EQ(table.Count(), 0u);
  }
}

}  // namespace
}  // namespace tarq::http::detail
