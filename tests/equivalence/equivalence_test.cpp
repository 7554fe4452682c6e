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
