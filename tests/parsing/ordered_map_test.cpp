/*
 * Checks how OrderedMap orders its keys after assignment, insertion and erasure, and whether
 * lookups still agree with that order at a hundred entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/ordered_map.h"

namespace velmarn {
namespace {

TEST(OrderedMap, KeepsInsertionOrderAndPlaceOnReassign) {
  OrderedMap<std::string, int> m;
  m["c"] = 1;
  m["a"] = 2;
  m.insert_or_assign("b", 3);
  m.insert_or_assign("c", 9);
  EXPECT_FALSE(m.insert("a", 7));
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(m.at("c"), 9);
  EXPECT_EQ(m.value("zz", -1), -1);
  EXPECT_TRUE(m.erase("a"));
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"c", "b"}));
}

TEST(OrderedMap, LargeMapsStayConsistentWithTheirIndex) {
  OrderedMap<std::string, int> m;
  for (int i = 0; i < 100; ++i) m[std::to_string(i)] = i;
  // Erasing and adding "50" again moves it to the end, while the keys after it must still find
  // their own values.
  m.erase("50");
  m.insert_or_assign("50", 500);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(m.at(std::to_string(i)), i == 50 ? 500 : i);
  EXPECT_EQ(m.keys().back(), "50");
  EXPECT_EQ(m.size(), 100u);
}

}  // namespace
}  // namespace velmarn
