// The decompiler's trees run beside the code they stand for: every body of
// the examples and of the real corpus (skipped when it is absent), on 20
// seeded worlds each, as structured and forced into dispatcher loops; and
// faults put into the trees on purpose, which the comparison must find.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/equivalence/equivalence.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"
#include "format/pcodes.h"
#include "writer/assembler.h"
#include "writer/objwriter.h"
#include "writer/randomprogram.h"

namespace acs {
namespace {

constexpr uint64_t WORLDS = 20;

TEST(Equivalence, EveryBodyOfTheExamples) {
  for (const char* name : {"module.o", "module-small.o", "direct.o", "scrambled.o", "library.o"}) {
    const std::string bytes = ReadWholeFile(std::string(EXAMPLES_DIR) + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(ModuleDisagreements(bytes, WORLDS), "") << name;
    EXPECT_EQ(ModuleDisagreements(bytes, WORLDS, {.dispatch_always = true}), "") << name << " as dispatchers";
  }
}

// Each file of the real corpus, or none when it is absent.
std::vector<std::pair<std::string, std::string>> CorpusFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  const std::filesystem::path dir = ACS_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "SOURCES.md") files.emplace_back(name, ReadWholeFile(entry.path().string()));
  }
  return files;
}

TEST(Equivalence, EveryBodyOfTheRealCorpus) {
  const auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << ACS_CORPUS_DIR;
  for (const auto& [name, bytes] : files) EXPECT_EQ(ModuleDisagreements(bytes, WORLDS), "") << name;
}

TEST(Equivalence, EveryBodyOfTheRealCorpusAsDispatchers) {
  const auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << ACS_CORPUS_DIR;
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(ModuleDisagreements(bytes, WORLDS, {.dispatch_always = true}), "") << name;
  }
}

// Computed jumps whose addresses the value flow finds run as their code
// does: through a local with one of two addresses (a switch over it), and
// through a map variable stored just before the jump.
TEST(Equivalence, ComputedJumpsThroughVariables) {
  // Script 1 (one parameter) from offset 8, in the big encoding.
  CodeWriter code{false, ""};
  auto op = [&](int pcode, const std::vector<int64_t>& operands = {}) { EmitWords(code, pcode, operands); };
  op(PCD_PUSHSCRIPTVAR, {0});   //  8
  op(PCD_IFNOTGOTO, {48});      // 16
  op(PCD_PUSHNUMBER, {76});     // 24: the address of the first way
  op(PCD_ASSIGNSCRIPTVAR, {1}); // 32
  op(PCD_GOTO, {64});           // 40
  op(PCD_PUSHNUMBER, {92});     // 48: the address of the second way
  op(PCD_ASSIGNSCRIPTVAR, {1}); // 56
  op(PCD_PUSHSCRIPTVAR, {1});   // 64
  op(PCD_GOTOSTACK);            // 72
  op(PCD_PUSHNUMBER, {5});      // 76
  op(PCD_DELAY);                // 84
  op(PCD_TERMINATE);            // 88
  op(PCD_PUSHNUMBER, {7});      // 92
  op(PCD_DELAY);                // 100
  op(PCD_TERMINATE);            // 104
  op(PCD_PUSHNUMBER, {140});    // 108: script 2, through a map variable
  op(PCD_ASSIGNMAPVAR, {0});    // 116
  op(PCD_PUSHMAPVAR, {0});      // 124
  op(PCD_GOTOSTACK);            // 132
  op(PCD_TERMINATE);            // 136
  op(PCD_PUSHNUMBER, {9});      // 140
  op(PCD_DELAY);                // 148
  op(PCD_TERMINATE);            // 152
  const std::string bytes =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 1, 8) + ScriptEntry8(2, 0, 0, 108))}, code.bytes);
  const LoadedModule module = LoadModuleBodies(bytes);
  const EquivalenceSummary summary = CheckModuleEquivalence(module, WORLDS);
  EXPECT_EQ(summary.counts.gotostack_resolved, 2);
  EXPECT_EQ(summary.counts.gotostack_unknown, 0);
  EXPECT_EQ(summary.counts.fallbacks, 0);
  EXPECT_EQ(DescribeDisagreements(summary), "");
  EXPECT_EQ(ModuleDisagreements(bytes, WORLDS, {.dispatch_always = true}), "");
  // The switch over the address is what runs: with its cases off by one the
  // tree goes nowhere the code goes.
  const EquivalenceSummary off = CheckModuleEquivalence(module, WORLDS, {}, [](BodyTree& tree) {
    for (int32_t& v : tree.values) v++;
  });
  EXPECT_FALSE(off.disagreements.empty());
}

// One compiler's far-jump unwind checks after calls, in the direct form,
// and a computed jump through array elements: the trees run as the code
// does whether a far jump unwinds (element 1 of global array 0 is drawn
// from the seed, zero in a quarter of the worlds) or not.
TEST(Equivalence, FarJumpUnwindChecksAndAddressesInArrays) {
  Assembler a = NewAssembler(false, READING_SKARVEL);
  // Function 0, f(x): its calls are events; the code is never run.
  const int function = Here(a);
  Emit(a, PCD_PUSHSCRIPTVAR, {0});
  Emit(a, PCD_RETURNVAL);
  // Script 1: mapvar1 = 5 + f(3), the address saved in global array 0's
  // element 2 and the flag dropped; then f(mapvar1) as a statement, the
  // address in map variable 4 and the flag kept.
  const int script1 = Here(a);
  const Label go_on = NewLabel(a);
  const Label go_on2 = NewLabel(a);
  Emit(a, PCD_PUSHNUMBER, {5});
  Emit(a, PCD_PUSHNUMBER, {3});
  Emit(a, PCD_CALL, {0});
  Emit(a, PCD_PUSHNUMBER, {1});
  Emit(a, PCD_PUSHGLOBALARRAY, {0});
  EmitCaseJump(a, 0, go_on);
  Emit(a, PCD_DROP);
  Emit(a, PCD_PUSHNUMBER, {2});
  Emit(a, PCD_PUSHGLOBALARRAY, {0});
  Emit(a, PCD_GOTOSTACK);
  Place(a, go_on);
  Emit(a, PCD_ADD);
  Emit(a, PCD_ASSIGNMAPVAR, {0});
  Emit(a, PCD_PUSHMAPVAR, {0});
  Emit(a, PCD_CALLDISCARD, {0});
  Emit(a, PCD_PUSHNUMBER, {1});
  Emit(a, PCD_PUSHGLOBALARRAY, {0});
  EmitCaseJump(a, 0, go_on2);
  Emit(a, PCD_PUSHMAPVAR, {4});
  Emit(a, PCD_GOTOSTACK);
  Place(a, go_on2);
  Emit(a, PCD_PUSHNUMBER, {1});
  Emit(a, PCD_DELAY);
  Emit(a, PCD_TERMINATE);
  // Script 2 (one parameter): localarray1[2] = the first way's address,
  // then localarray1[arg] = the second's; the jump reads element 2, which
  // the second store changes when arg is 2.
  const int script2 = Here(a);
  const Label first = NewLabel(a);
  const Label second = NewLabel(a);
  Emit(a, PCD_PUSHNUMBER, {2});
  Refer(a, PCD_PUSHNUMBER, Emit(a, PCD_PUSHNUMBER, {0}), 0, first);
  Emit(a, PCD_ASSIGNSCRIPTARRAY, {0});
  Emit(a, PCD_PUSHSCRIPTVAR, {0});
  Refer(a, PCD_PUSHNUMBER, Emit(a, PCD_PUSHNUMBER, {0}), 0, second);
  Emit(a, PCD_ASSIGNSCRIPTARRAY, {0});
  Emit(a, PCD_PUSHNUMBER, {2});
  Emit(a, PCD_PUSHSCRIPTARRAY, {0});
  Emit(a, PCD_GOTOSTACK);
  Place(a, first);
  Emit(a, PCD_PUSHNUMBER, {5});
  Emit(a, PCD_DELAY);
  Emit(a, PCD_TERMINATE);
  Place(a, second);
  Emit(a, PCD_PUSHNUMBER, {7});
  Emit(a, PCD_DELAY);
  Emit(a, PCD_TERMINATE);
  const std::string bytes = BuildObject(
      TakeLayout(a, FORM_DIRECT,
                 {Chunk("SPTR", ScriptEntry12(1, 0, 0, script1) + ScriptEntry12(2, 0, 1, script2)),
                  Chunk("FUNC", FuncEntry(1, 1, 1, function))}));
  const LoadedModule module = LoadModuleBodies(bytes);
  ASSERT_TRUE(module.loaded);
  const EquivalenceSummary summary = CheckModuleEquivalence(module, WORLDS);
  EXPECT_EQ(summary.counts.gotostack_recognised, 2);
  EXPECT_EQ(summary.counts.gotostack_resolved, 1);
  EXPECT_EQ(summary.counts.gotostack_unknown, 0);
  EXPECT_EQ(summary.counts.fallbacks, 0);
  EXPECT_EQ(summary.counts.dispatchers, 0);
  EXPECT_EQ(DescribeDisagreements(summary), "");
  EXPECT_EQ(ModuleDisagreements(bytes, WORLDS, {.dispatch_always = true}), "");
  // Both ways are run and compared: a check taken for nothing goes on where
  // the code takes the far jump, one taken for the end of the run stops
  // where the code goes on.
  for (const StmtKind kind : {StmtKind::Comment, StmtKind::Terminate}) {
    const EquivalenceSummary changed = CheckModuleEquivalence(module, WORLDS, {}, [kind](BodyTree& tree) {
      for (Stmt& s : tree.stmts) {
        if (s.kind == StmtKind::UnwindCheck) s.kind = kind;
      }
    });
    EXPECT_FALSE(changed.disagreements.empty()) << static_cast<int>(kind);
  }
}

// A script variable read that is still on the stack when a statement (or a
// value evaluated into a temporary first) increments that variable: the
// read comes first in the code, so the tree must keep the old value. Each
// body leaves what it computed in a map variable.
TEST(Equivalence, ReadsOfALocalWaitingOverItsIncrement) {
  using Ops = std::vector<std::pair<int, std::vector<int64_t>>>;
  struct Case {
    const char* name;
    Ops ops;
  };
  const Case cases[] = {
      {"x + 1, with x++ dropped between",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_INCSCRIPTVAR, {0}}, {PCD_DROP, {}},
        {PCD_PUSHNUMBER, {1}}, {PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {0}}}},
      {"x + x++ doubled by DUP",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_INCSCRIPTVAR, {0}}, {PCD_DUP, {}},
        {PCD_ADD, {}}, {PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {0}}}},
      {"x + (1 - x++) through SWAP",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_INCSCRIPTVAR, {0}}, {PCD_PUSHNUMBER, {1}},
        {PCD_SWAP, {}}, {PCD_SUBTRACT, {}}, {PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {0}}}},
      {"print(d:x) with x++ dropped inside it",
       {{PCD_BEGINPRINT, {}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PRINTNUMBER, {}}, {PCD_PUSHSCRIPTVAR, {0}},
        {PCD_INCSCRIPTVAR, {0}}, {PCD_DROP, {}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PRINTNUMBER, {}},
        {PCD_ENDPRINT, {}}}},
      {"x + 1, with a special of x++ between",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_INCSCRIPTVAR, {0}}, {PCD_LSPEC1, {80}},
        {PCD_PUSHNUMBER, {1}}, {PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {0}}}},
      {"x + 1, with print(d:x++) between",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_BEGINPRINT, {}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_INCSCRIPTVAR, {0}},
        {PCD_PRINTNUMBER, {}}, {PCD_ENDPRINT, {}}, {PCD_PUSHNUMBER, {1}}, {PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {0}}}},
      {"x + 1, with x = 7 between",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHNUMBER, {7}}, {PCD_ASSIGNSCRIPTVAR, {0}}, {PCD_PUSHNUMBER, {1}},
        {PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {0}}}},
  };
  for (const Case& c : cases) {
    CodeWriter code{false, ""};
    for (const auto& [pcode, operands] : c.ops) EmitWords(code, pcode, operands);
    EmitWords(code, PCD_TERMINATE, {});
    const std::string bytes =
        BuildObject({FORM_INDIRECT, false, code.bytes, {Chunk("SPTR", ScriptEntry8(1, 0, 1, 8))}});
    const EquivalenceSummary summary = CheckModuleEquivalence(LoadModuleBodies(bytes), WORLDS);
    EXPECT_EQ(summary.counts.fallbacks, 0) << c.name;
    EXPECT_EQ(DescribeDisagreements(summary), "") << c.name;
  }
}

// Faults of the kind a decompiler makes, put into every tree: each must make
// some body of the first random programs disagree with its code.
TEST(Equivalence, AFaultInTheTreeIsFound) {
  struct Case {
    const char* name;
    TreeMutation mutation;
  };
  const Case cases[] = {
      {"if and else swapped",
       [](BodyTree& tree) {
         for (Stmt& s : tree.stmts) {
           if (s.kind == StmtKind::If) std::swap(s.body, s.orelse);
         }
       }},
      {"< taken for <=",
       [](BodyTree& tree) {
         for (Expr& e : tree.exprs) {
           if (e.kind == ExprKind::Binary && e.op == Operator::Lt) e.op = Operator::Le;
         }
       }},
      {"a break taken for a continue",
       [](BodyTree& tree) {
         for (Stmt& s : tree.stmts) {
           if (s.kind == StmtKind::Break) s.kind = StmtKind::Continue;
         }
       }},
      {"the case values off by one",
       [](BodyTree& tree) {
         for (int32_t& v : tree.values) v++;
       }},
  };
  // Only bodies that agree without the fault count: a fault shows when one
  // of them then disagrees.
  std::vector<LoadedModule> modules;
  std::vector<std::set<std::string>> agreeing;
  for (uint64_t seed = 1; seed <= 30; seed++) {
    modules.push_back(LoadModuleBodies(GenerateRandomProgram(seed).object));
    std::set<std::string> titles;
    for (const ModuleBody& body : modules.back().bodies) titles.insert(body.title);
    for (const BodyDisagreement& d : CheckModuleEquivalence(modules.back(), WORLDS).disagreements) {
      titles.erase(d.title);
    }
    agreeing.push_back(std::move(titles));
  }
  for (const Case& c : cases) {
    int64_t found = 0;
    for (size_t m = 0; m < modules.size(); m++) {
      // A fault may make a loop endless: a small step bound keeps that short.
      const EquivalenceSummary summary = CheckModuleEquivalence(modules[m], WORLDS, {}, c.mutation, {20000, 300});
      for (const BodyDisagreement& d : summary.disagreements) {
        found += static_cast<int64_t>(agreeing[m].count(d.title));
      }
    }
    EXPECT_GT(found, 0) << c.name;
  }
}

}  // namespace
}  // namespace acs
