/*
 * Builds, merges and searches tries whose nodes sit in one append-only vector and are named by
 * their index. A change never edits a node: it makes new ones along the path from the changed
 * entry up to the root and points them at the old subtrees. Insert handles a merge in which one
 * side is a single leaf; MergeMaps splits larger ones by comparing prefixes and deciding bits, and
 * remembers their results.
 */
#include "check/sharedmaps.h"

namespace acs {

namespace {

// The key bits above `bit` (a single set bit).
uint32_t Above(uint32_t key, uint32_t bit) { return key & ~(bit | (bit - 1)); }

// `x` must not be 0, or the loop never ends. Join meets this because its callers pass prefixes
// that differ.
uint32_t HighestBit(uint32_t x) {
  uint32_t bit = 1u << 31;
  while ((x & bit) == 0) bit >>= 1;
  return bit;
}

// Appending can move the whole vector, so callers that go on to make nodes hold copies of nodes,
// not references. Index 0 is taken from the start, so no new node gets the id EMPTY_MAP.
MapId Make(SharedMaps& maps, const SharedMapNode& node) {
  maps.nodes.push_back(node);
  return static_cast<MapId>(maps.nodes.size() - 1);
}

// A branch with an empty side collapses into its other side, so every stored branch has two
// non-empty children.
MapId Branch(SharedMaps& maps, uint32_t prefix, uint32_t bit, MapId left, MapId right) {
  if (left == EMPTY_MAP) return right;
  if (right == EMPTY_MAP) return left;
  return Make(maps, {prefix, bit, left, right, 0});
}

// Two maps whose keys part at some bit above both: a branch of the two.
MapId Join(SharedMaps& maps, uint32_t p, MapId s, uint32_t q, MapId t) {
  // For keys 5 and 1, 5 ^ 1 = 4, so the deciding bit is 4 and the common prefix 0; 5 has that bit
  // set and goes right, 1 goes left.
  const uint32_t bit = HighestBit(p ^ q);
  return (p & bit) == 0 ? Branch(maps, Above(p, bit), bit, s, t) : Branch(maps, Above(p, bit), bit, t, s);
}

// `key`'s entry put into `map`; `wins`: over the map's own value of it.
MapId Insert(SharedMaps& maps, MapId map, uint32_t key, uint32_t value, bool wins,
             std::vector<MapConflict>* conflicts) {
  if (map == EMPTY_MAP) return Make(maps, {key, 0, EMPTY_MAP, EMPTY_MAP, value});
  const SharedMapNode node = maps.nodes[map];
  if (node.bit == 0) {
    if (node.prefix != key) {
      const MapId leaf = Make(maps, {key, 0, EMPTY_MAP, EMPTY_MAP, value});
      return Join(maps, key, leaf, node.prefix, map);
    }
    // Handing back the same id tells the callers up the path that nothing changed, so they make no
    // new branches either.
    if (node.value == value) return map;
    if (conflicts != nullptr) conflicts->push_back(wins ? MapConflict{node.value, value} : MapConflict{value, node.value});
    return wins ? Make(maps, {key, 0, EMPTY_MAP, EMPTY_MAP, value}) : map;
  }
  // The key lies outside this subtree, so the whole subtree becomes one side of a new branch.
  if (Above(key, node.bit) != node.prefix) {
    const MapId leaf = Make(maps, {key, 0, EMPTY_MAP, EMPTY_MAP, value});
    return Join(maps, key, leaf, node.prefix, map);
  }
  if ((key & node.bit) == 0) {
    const MapId left = Insert(maps, node.left, key, value, wins, conflicts);
    return left == node.left ? map : Branch(maps, node.prefix, node.bit, left, node.right);
  }
  const MapId right = Insert(maps, node.right, key, value, wins, conflicts);
  return right == node.right ? map : Branch(maps, node.prefix, node.bit, node.left, right);
}

}  // namespace

MapId SingleEntryMap(SharedMaps& maps, uint32_t key, uint32_t value) {
  return Make(maps, {key, 0, EMPTY_MAP, EMPTY_MAP, value});
}

MapId MergeMaps(SharedMaps& maps, MapId first, MapId second, std::vector<MapConflict>* conflicts) {
  if (first == second || second == EMPTY_MAP) return first;
  if (first == EMPTY_MAP) return second;
  const SharedMapNode s = maps.nodes[first];
  const SharedMapNode t = maps.nodes[second];
  // The leaf of `first` is put into `second`, so it has to win there; in the mirrored case below
  // the leaf must give way.
  if (s.bit == 0) return Insert(maps, second, s.prefix, s.value, true, conflicts);
  if (t.bit == 0) return Insert(maps, first, t.prefix, t.value, false, conflicts);
  // Separate caches, because a merge done without a conflict list would otherwise hide its
  // conflicts from a later call that wants them.
  auto& cache = maps.merged[conflicts != nullptr ? 1 : 0];
  // The order counts, as the first map's values win: (3, 5) and (5, 3) are different keys.
  const uint64_t pair = uint64_t{first} << 32 | second;
  const auto done = cache.find(pair);
  if (done != cache.end()) return done->second;
  MapId result = EMPTY_MAP;
  if (s.bit == t.bit && s.prefix == t.prefix) {
    const MapId left = MergeMaps(maps, s.left, t.left, conflicts);
    const MapId right = MergeMaps(maps, s.right, t.right, conflicts);
    result = Branch(maps, s.prefix, s.bit, left, right);
  } else if (s.bit > t.bit && Above(t.prefix, s.bit) == s.prefix) {
    // `second` lies inside one half of `first`.
    result = (t.prefix & s.bit) == 0
                 ? Branch(maps, s.prefix, s.bit, MergeMaps(maps, s.left, second, conflicts), s.right)
                 : Branch(maps, s.prefix, s.bit, s.left, MergeMaps(maps, s.right, second, conflicts));
  } else if (t.bit > s.bit && Above(s.prefix, t.bit) == t.prefix) {
    // `first` stays the first argument even though it is the smaller part, so its values still
    // win.
    result = (s.prefix & t.bit) == 0
                 ? Branch(maps, t.prefix, t.bit, MergeMaps(maps, first, t.left, conflicts), t.right)
                 : Branch(maps, t.prefix, t.bit, t.left, MergeMaps(maps, first, t.right, conflicts));
  } else {
    result = Join(maps, s.prefix, first, t.prefix, second);
  }
  cache.emplace(pair, result);
  return result;
}

// The pointer leads into the node vector and holds only until a node is added.
const uint32_t* FindInMap(const SharedMaps& maps, MapId map, uint32_t key) {
  while (map != EMPTY_MAP) {
    const SharedMapNode& node = maps.nodes[map];
    if (node.bit == 0) return node.prefix == key ? &node.value : nullptr;
    if (Above(key, node.bit) != node.prefix) return nullptr;
    map = (key & node.bit) == 0 ? node.left : node.right;
  }
  return nullptr;
}

}  // namespace acs
