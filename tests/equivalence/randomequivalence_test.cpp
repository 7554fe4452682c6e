// Random structured programs (writer/randomprogram) decompiled and run
// beside their code: every body of programs 1 to 300 (EQUIVALENCE_PROGRAMS
// sets another count) on 20 seeded worlds, as the decompiler structures
// them and forced into dispatcher loops.
//
// A body whose tree holds a fallback block (code the decompiler says it
// could not express) is run too, its fallback's instructions on the
// bytecode machine; where that run cannot go on as the tree does, the body
// disagrees, and such bodies are counted and shown here but not failed:
// the fallback is the decompiler's own account that the tree does not say
// what the code does. Every body without a fallback must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/equivalence/equivalence.h"
#include "writer/randomprogram.h"

namespace acs {
namespace {

constexpr uint64_t WORLDS = 20;

// How many random programs a run checks: EQUIVALENCE_PROGRAMS in the
// environment, else `fallback`.
uint64_t ProgramCount(uint64_t fallback) {
  const char* text = std::getenv("EQUIVALENCE_PROGRAMS");
  if (text == nullptr) return fallback;
  return std::strtoull(text, nullptr, 10);
}

void CheckPrograms(uint64_t count, const DecompileOptions& options) {
  int64_t bodies = 0;
  int64_t with_fallback = 0;
  for (uint64_t seed = 1; seed <= count; seed++) {
    const RandomProgram program = GenerateRandomProgram(seed);
    const LoadedModule module = LoadModuleBodies(program.object);
    ASSERT_TRUE(module.loaded) << "program " << seed;
    EquivalenceSummary summary = CheckModuleEquivalence(module, WORLDS, options);
    bodies += summary.bodies;
    for (const BodyDisagreement& d : summary.disagreements) {
      if (d.fallbacks > 0) {
        with_fallback++;
        continue;
      }
      ADD_FAILURE() << "program " << seed << ", " << d.title << ", world " << d.seed << ": " << d.difference
                    << "\n" << d.source << "\nthe program:\n" << program.source;
    }
  }
  std::printf("%lld bodies; %lld disagree and have a fallback block\n", static_cast<long long>(bodies),
              static_cast<long long>(with_fallback));
}

TEST(Equivalence, RandomStructuredPrograms) { CheckPrograms(ProgramCount(300), {}); }

TEST(Equivalence, RandomStructuredProgramsAsDispatchers) {
  CheckPrograms(ProgramCount(300), {.dispatch_always = true});
}

}  // namespace
}  // namespace acs
