// The shared maps the check resolves names with, against std::map: random
// maps merged in random order, the first map's value kept where both hold a
// key, every such key of two values reported (as the pair of values), and
// the parts left as they were (a merge makes new nodes, never changes old
// ones).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "check/sharedmaps.h"

namespace acs {
namespace {

using Plain = std::map<uint32_t, uint32_t>;

Plain Contents(const SharedMaps& maps, MapId map) {
  Plain out;
  std::vector<MapId> pending = {map};
  while (!pending.empty()) {
    const MapId at = pending.back();
    pending.pop_back();
    if (at == EMPTY_MAP) continue;
    const SharedMapNode& node = maps.nodes[at];
    if (node.bit == 0) {
      EXPECT_TRUE(out.emplace(node.prefix, node.value).second) << "key twice: " << node.prefix;
    } else {
      pending.push_back(node.left);
      pending.push_back(node.right);
    }
  }
  return out;
}

TEST(SharedMaps, MergesAsPlainMapsDo) {
  std::mt19937 random(19);
  // Keys from a small range (many shared), then from the whole range
  // (the top bit too).
  for (const uint32_t range : {64u, 0xffffffffu}) {
    SCOPED_TRACE(range);
    SharedMaps maps;
    std::vector<MapId> made;
    std::vector<Plain> plain;
    for (int i = 0; i < 40; ++i) {
      MapId map = EMPTY_MAP;
      Plain expected;
      const int size = static_cast<int>(random() % 20);
      for (int k = 0; k < size; ++k) {
        const uint32_t key = static_cast<uint32_t>(random() % (uint64_t{range} + 1));
        const uint32_t value = static_cast<uint32_t>(random() % 4);
        map = MergeMaps(maps, map, SingleEntryMap(maps, key, value), nullptr);
        expected.emplace(key, value);
      }
      made.push_back(map);
      plain.push_back(expected);
    }
    for (int round = 0; round < 400; ++round) {
      const size_t a = random() % made.size();
      const size_t b = random() % made.size();
      // Without the cache of earlier merges, every clash is met.
      maps.merged[1].clear();
      std::vector<MapConflict> conflicts;
      const MapId merged = MergeMaps(maps, made[a], made[b], &conflicts);
      Plain expected = plain[a];
      std::set<std::pair<uint32_t, uint32_t>> clashes;
      for (const auto& [key, value] : plain[b]) {
        const auto [at, fresh] = expected.emplace(key, value);
        if (!fresh && at->second != value) clashes.emplace(value, at->second);
      }
      ASSERT_EQ(Contents(maps, merged), expected);
      std::set<std::pair<uint32_t, uint32_t>> reported;
      for (const MapConflict& c : conflicts) reported.emplace(c.lost, c.kept);
      EXPECT_EQ(reported, clashes);
      for (const auto& [key, value] : plain[a]) {
        const uint32_t* found = FindInMap(maps, merged, key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, value);
      }
      EXPECT_EQ(Contents(maps, made[a]), plain[a]);
      EXPECT_EQ(Contents(maps, made[b]), plain[b]);
      made.push_back(merged);
      plain.push_back(expected);
    }
    EXPECT_EQ(FindInMap(maps, EMPTY_MAP, 3), nullptr);
  }
}

}  // namespace
}  // namespace acs
