/*
 * Merges what each body's walk found into one ModuleStringsWalk, then settles which parameters,
 * map variables and map arrays hold strings. KeepBodyReads runs once per body, and
 * SolveModuleStrings must wait until the last body is in, because a verdict can hang on a callee
 * or a mention from another body. Parameters are solved before map values, since a map read passed
 * to a call counts only if that parameter proved to be a string. The sorted lists that result are
 * what the IsString lookups search.
 */
#include "analysis/modulestrings.h"

#include <algorithm>
#include <tuple>

namespace acs {

// The map variables' and arrays' mentions of the body, and the parameters
// that are candidates.
void KeepBodyReads(const BodyRef& body, BodyStringReads& found, ModuleStringsWalk& walk) {
  if (walk.map_values) {
    walk.map.insert(walk.map.end(), found.map.begin(), found.map.end());
    for (const StringRead& read : found.reads) {
      if (read.scope != SCOPE_MAP) continue;
      if (read.callee < 0) {
        walk.map_string_reads.push_back(read.read);
      } else {
        // Whether the callee's parameter is a string is not known until the parameters are solved,
        // so the read is parked here with its key and SolveMapValues decides.
        walk.passed.push_back({StringParameterKey(static_cast<uint64_t>(read.callee), read.argument), read.read});
      }
    }
  }
  // Scripts contribute map mentions above but no candidates, so this return has to come after that
  // block.
  if (body.kind != BODY_FUNCTION || body.param_count == 0) return;
  // By parameter, then by offset: a parameter's mentions and its reads that
  // go to string places side by side, so that each read is matched to its
  // place once.
  std::sort(found.parameters.begin(), found.parameters.end(), [](const ParameterMention& a, const ParameterMention& b) {
    return a.index != b.index ? a.index < b.index : a.offset < b.offset;
  });
  auto& reads = found.reads;
  reads.erase(std::remove_if(reads.begin(), reads.end(), [](const StringRead& r) { return r.scope != SCOPE_SCRIPT; }),
              reads.end());
  std::sort(reads.begin(), reads.end(), [](const StringRead& a, const StringRead& b) {
    return a.index != b.index ? a.index < b.index : a.read < b.read;
  });
  size_t r = 0;
  for (size_t m = 0; m < found.parameters.size();) {
    const int32_t k = found.parameters[m].index;
    // A parameter that is never mentioned gets no candidate, so passing a value to it counts
    // against the caller's parameter too.
    StringsCandidate candidate{StringParameterKey(body.index, k), false, static_cast<uint32_t>(walk.uses.size()), 0};
    bool every = true;
    for (; m < found.parameters.size() && found.parameters[m].index == k; ++m) {
      const ParameterMention& mention = found.parameters[m];
      while (r < reads.size() && (reads[r].index < k || (reads[r].index == k && reads[r].read < mention.offset))) ++r;
      // Both lists are in the same order, so r only moves forward. With mentions of parameter 0 at
      // offsets 10 and 20 but a read kept only at 10, the second is not placed and the parameter
      // is dropped.
      const bool placed = r < reads.size() && reads[r].index == k && reads[r].read == mention.offset;
      if (!mention.read || !placed) {
        every = false;
        continue;
      }
      const StringRead& read = reads[r];
      if (read.callee < 0) {
        candidate.direct = true;
      } else {
        walk.uses.push_back(StringParameterKey(static_cast<uint64_t>(read.callee), read.argument));
      }
    }
    if (!every) {
      // Takes back the uses this parameter already added, so each kept candidate's range stays
      // contiguous: if uses held 5 keys at the start and 7 now, it is cut to 5 again.
      walk.uses.resize(candidate.uses_begin);
      continue;
    }
    candidate.uses_end = static_cast<uint32_t>(walk.uses.size());
    walk.candidates.push_back(candidate);
  }
}

namespace {

// The candidates that are strings: the greatest set whose every use is in
// the set, of which those that some chain of uses leads from to a string's
// place of its own. Both steps look at each use once or twice.
void SolveParameters(ModuleStringsWalk& walk) {
  std::vector<StringsCandidate>& c = walk.candidates;
  // Reordering is harmless to uses_begin and uses_end, which index walk.uses and not this list.
  // The order serves find and the ascending result.
  std::sort(c.begin(), c.end(), [](const StringsCandidate& a, const StringsCandidate& b) { return a.key < b.key; });
  auto find = [&](uint64_t key) -> int64_t {
    const auto at =
        std::lower_bound(c.begin(), c.end(), key, [](const StringsCandidate& x, uint64_t k) { return x.key < k; });
    return at != c.end() && at->key == key ? at - c.begin() : -1;
  };
  // Who uses whom: (used, user), by the used.
  std::vector<std::pair<uint32_t, uint32_t>> users;
  std::vector<uint8_t> alive(c.size(), 1);
  std::vector<uint32_t> pending;
  for (uint32_t i = 0; i < c.size(); ++i) {
    for (uint32_t u = c[i].uses_begin; u < c[i].uses_end; ++u) {
      const int64_t used = find(walk.uses[u]);
      // The value goes to a parameter that was never a candidate, so this one cannot be a string.
      // Testing alive first queues it once, however many such uses it has.
      if (used < 0) {
        if (alive[i] != 0) pending.push_back(i);
        alive[i] = 0;
      } else {
        users.emplace_back(static_cast<uint32_t>(used), i);
      }
    }
  }
  std::sort(users.begin(), users.end());
  auto each_user = [&](uint32_t used, auto&& go) {
    // User 0 is the smallest possible second half, so the search lands on the first pair for this
    // used index.
    auto it = std::lower_bound(users.begin(), users.end(), std::make_pair(used, uint32_t{0}));
    for (; it != users.end() && it->first == used; ++it) go(it->second);
  };
  while (!pending.empty()) {
    const uint32_t dead = pending.back();
    pending.pop_back();
    each_user(dead, [&](uint32_t user) {
      if (alive[user] == 0) return;
      alive[user] = 0;
      pending.push_back(user);
    });
  }
  std::vector<uint8_t> string(c.size(), 0);
  for (uint32_t i = 0; i < c.size(); ++i) {
    // If f only hands its parameter to g, and g prints its own, g's is marked here and f's follows
    // through users. Two functions that only pass a value to each other stay alive but are never
    // reached, so neither is listed.
    if (alive[i] != 0 && c[i].direct) {
      string[i] = 1;
      pending.push_back(i);
    }
  }
  while (!pending.empty()) {
    const uint32_t known = pending.back();
    pending.pop_back();
    each_user(known, [&](uint32_t user) {
      if (alive[user] == 0 || string[user] != 0) return;
      string[user] = 1;
      pending.push_back(user);
    });
  }
  for (uint32_t i = 0; i < c.size(); ++i) {
    // Walking c in key order leaves the list ascending, which the binary searches rely on.
    if (string[i] != 0) walk.strings.parameters.push_back(c[i].key);
  }
}

}  // namespace

bool IsStringParameter(const ModuleStrings& strings, uint64_t function, int32_t parameter) {
  // The key keeps only the low 8 bits of the parameter number, so callers must stay within 0 to
  // 255.
  return std::binary_search(strings.parameters.begin(), strings.parameters.end(),
                            StringParameterKey(function, parameter));
}

bool IsStringMapVariable(const ModuleStrings& strings, int32_t index) {
  return std::binary_search(strings.map_variables.begin(), strings.map_variables.end(), index);
}

bool IsStringMapArray(const ModuleStrings& strings, int32_t index) {
  return std::binary_search(strings.map_arrays.begin(), strings.map_arrays.end(), index);
}

namespace {

// The map variables and arrays whose every mention is a plain read or
// store and whose every read goes to a string's place.
void SolveMapValues(ModuleStringsWalk& walk) {
  std::vector<int64_t>& strings = walk.map_string_reads;
  for (const PassedMapRead& read : walk.passed) {
    // Needs the finished parameter list, so SolveParameters must have run.
    if (std::binary_search(walk.strings.parameters.begin(), walk.strings.parameters.end(), read.parameter)) {
      strings.push_back(read.read);
    }
  }
  std::sort(strings.begin(), strings.end());
  std::vector<MapMention>& map = walk.map;
  std::sort(map.begin(), map.end(), [](const MapMention& a, const MapMention& b) {
    return std::tie(a.array, a.index, a.offset, a.use) < std::tie(b.array, b.index, b.offset, b.use);
  });
  map.erase(std::unique(map.begin(), map.end()), map.end());
  for (size_t m = 0; m < map.size();) {
    const bool array = map[m].array;
    const int32_t index = map[m].index;
    bool read = false;
    bool every = true;
    for (; m < map.size() && map[m].array == array && map[m].index == index; ++m) {
      // A plain store neither helps nor hurts. Any other use counts as a read and fails the test
      // below, so one ++ rules the variable out.
      if (map[m].use == MAP_STORE) continue;
      read = true;
      every = every && map[m].use == MAP_READ && std::binary_search(strings.begin(), strings.end(), map[m].offset);
    }
    // Something only stored into has no read to prove it a string and is left out. The sort above
    // groups by array flag, then index, so both lists come out ascending.
    if (read && every) (array ? walk.strings.map_arrays : walk.strings.map_variables).push_back(index);
  }
}

}  // namespace

ModuleStrings SolveModuleStrings(ModuleStringsWalk&& walk) {
  SolveParameters(walk);
  // With mentions possibly lost, an unseen one could break the rule, so both map lists stay empty
  // while the parameters are still returned.
  if (walk.map_values && !walk.map_lost) SolveMapValues(walk);
  return std::move(walk.strings);
}

}  // namespace acs
