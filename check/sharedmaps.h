// Maps from a 32-bit key to a 32-bit value that share their parts: each map
// is a big-endian Patricia trie whose nodes never change once made, so a map
// built from another (one more entry, or two merged) keeps every untouched
// subtree of its parts instead of copying them.
//
// The check gives every module the names of all the modules it runs with.
// Those sets, one per module, can together be quadratic in the number of
// modules (a chain of n libraries has n sets of up to n names); shared, a
// set built from the set of the library it loads costs only its own entries.
// A merge walks only where its two maps differ: identical subtrees are one
// node and are taken whole, and a merge done before is found in a cache.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace acs {

using MapId = uint32_t;
constexpr MapId EMPTY_MAP = 0;

struct SharedMapNode {
  uint32_t prefix = 0;  // a leaf's key; a branch's key bits above `bit`
  uint32_t bit = 0;     // a branch's deciding bit (one bit set); 0 for a leaf
  MapId left = EMPTY_MAP;   // keys with `bit` clear
  MapId right = EMPTY_MAP;  // keys with `bit` set
  uint32_t value = 0;
};

// A key found in both maps of a merge with two values: `lost` gave way to
// `kept`.
struct MapConflict {
  uint32_t lost = 0;
  uint32_t kept = 0;
};

struct SharedMaps {
  std::vector<SharedMapNode> nodes{SharedMapNode{}};  // node 0 stands for the empty map
  // Merges done, by (first, second) and by whether conflicts were asked for.
  std::unordered_map<uint64_t, MapId> merged[2];
};

MapId SingleEntryMap(SharedMaps& maps, uint32_t key, uint32_t value);

// Every entry of both maps; of a key in both, the value in `first`. With
// `conflicts`, each key of two different values is added to it (once per
// pair of subtrees: a merge found in the cache adds nothing again).
MapId MergeMaps(SharedMaps& maps, MapId first, MapId second, std::vector<MapConflict>* conflicts);

// The value of `key`, or nullptr.
const uint32_t* FindInMap(const SharedMaps& maps, MapId map, uint32_t key);

}  // namespace acs
