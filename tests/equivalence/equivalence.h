// Each body of a module decompiled and run beside its code: the bytecode
// interpreter on the body's instructions and the tree interpreter on the
// decompiler's tree, on the same seeded worlds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "decompile/decompile.h"
#include "tests/equivalence/modulebodies.h"
#include "tests/equivalence/world.h"

namespace acs {

struct BodyDisagreement {
  std::string title;       // the body
  uint64_t seed = 0;       // the first world they disagree on
  std::string difference;  // what differs first (CompareRuns)
  std::string source;      // the decompiled body
  int64_t fallbacks = 0;   // fallback blocks in its tree
};

struct EquivalenceSummary {
  int64_t bodies = 0;
  int64_t runs = 0;            // pairs of runs compared
  int64_t bounded_runs = 0;    // pairs where a step bound cut the comparison to the shorter trace
  int64_t events = 0;          // events compared
  std::vector<BodyDisagreement> disagreements;  // the first world of each body that disagrees
  TreeCounts counts;           // the decompiler's counts, summed over the bodies
  int64_t dispatcher_bodies = 0;
  // The dispatchers by their reason, numbers left out ("a block reached
  // twice"), each with the first body that gave it.
  std::map<std::string, std::pair<int64_t, std::string>> dispatcher_reasons;
};

// A change made to each tree before it runs (a deliberate fault, to show
// that the comparison finds it); none by default.
using TreeMutation = std::function<void(BodyTree&)>;

EquivalenceSummary CheckModuleEquivalence(const LoadedModule& module, uint64_t seeds,
                                          const DecompileOptions& options = {},
                                          const TreeMutation& mutation = {}, RunLimits limits = {});

// One line per disagreement: body, seed, what differs.
std::string DescribeDisagreements(const EquivalenceSummary& summary, size_t most = 5);

// Every body of the module in `bytes` on `seeds` worlds: "" when all agree,
// else what disagrees (or that the module does not load).
std::string ModuleDisagreements(const std::string& bytes, uint64_t seeds, const DecompileOptions& options = {});

}  // namespace acs
