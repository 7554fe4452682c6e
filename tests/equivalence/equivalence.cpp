#include "tests/equivalence/equivalence.h"

#include "tests/equivalence/bytecoderun.h"
#include "tests/equivalence/treerun.h"

namespace acs {
namespace {

// A counter added to TreeCounts must be added here as well, or its sum stays at zero.
void AddCounts(TreeCounts& sum, const TreeCounts& c) {
  sum.dispatchers += c.dispatchers;
  sum.unreachable += c.unreachable;
  sum.fallbacks += c.fallbacks;
  sum.temporaries += c.temporaries;
  sum.gotostack_resolved += c.gotostack_resolved;
  sum.gotostack_recognised += c.gotostack_recognised;
  sum.gotostack_unknown += c.gotostack_unknown;
}

// The reason of a dispatcher note without its offsets: "a loop with 2
// exits at 14, to 30 41" is "a loop with 2 exits".
std::string ReasonOf(const std::string& note) {
  std::string reason = note;
  // Each cut works on what the previous one left, so the earliest mark in the note decides. A note
  // with none of them is kept whole.
  for (const char* cut : {" at ", ", to ", " on "}) {
    const size_t at = reason.find(cut);
    if (at != std::string::npos) reason.resize(at);
  }
  return reason;
}

void CountReasons(EquivalenceSummary& summary, const BodyTree& tree, const std::string& title) {
  static const std::string prefix = "skarvel: dispatcher: ";
  for (const Stmt& st : tree.stmts) {
    if (st.kind != StmtKind::Comment) continue;
    const std::string& text = TextOf(tree, st.text);
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    // A new reason starts with a count of 0, so the title is stored on its first occurrence only
    // and later bodies just raise the count.
    auto& [count, first] = summary.dispatcher_reasons[ReasonOf(text.substr(prefix.size()))];
    if (count++ == 0) first = title;
  }
}

}  // namespace

EquivalenceSummary CheckModuleEquivalence(const LoadedModule& module, uint64_t seeds,
                                          const DecompileOptions& options, const TreeMutation& mutation,
                                          RunLimits limits) {
  EquivalenceSummary summary;
  for (const ModuleBody& body : module.bodies) {
    const BodyContext context{&body.code, module.facts, body.param_count, body.is_function, body.returns_value};
    BodyTree tree = DecompileBody(context, options);
    AddCounts(summary.counts, tree.counts);
    if (tree.counts.dispatchers > 0) summary.dispatcher_bodies++;
    CountReasons(summary, tree, body.title);
    if (mutation) mutation(tree);
    summary.bodies++;
    for (uint64_t seed = 0; seed < seeds; seed++) {
      const RunOutcome code = RunBytecode(body.code, *module.facts, seed, limits);
      const RunOutcome run = RunTree(tree, context, seed, limits);
      summary.runs++;
      summary.events += static_cast<int64_t>(code.trace.size());
      if (code.ending == ENDING_STEP_BOUND || run.ending == ENDING_STEP_BOUND) summary.bounded_runs++;
      const std::string difference = CompareRuns(code, run);
      if (difference.empty()) continue;
      summary.disagreements.push_back({body.title, seed, difference, BodySource(tree), tree.counts.fallbacks});
      // Later seeds are skipped after a disagreement, so runs can be less than bodies times seeds.
      break;
    }
  }
  return summary;
}

std::string DescribeDisagreements(const EquivalenceSummary& summary, size_t most) {
  std::string text;
  for (size_t i = 0; i < summary.disagreements.size() && i < most; i++) {
    const BodyDisagreement& d = summary.disagreements[i];
    text += d.title + ", world " + std::to_string(d.seed) + ": " + d.difference + "\n" + d.source + "\n";
  }
  // With 7 disagreements and a limit of 5, five are written out and the last line says 2 more.
  if (summary.disagreements.size() > most) {
    text += "... and " + std::to_string(summary.disagreements.size() - most) + " more bodies\n";
  }
  return text;
}

std::string ModuleDisagreements(const std::string& bytes, uint64_t seeds, const DecompileOptions& options) {
  const LoadedModule module = LoadModuleBodies(bytes);
  if (!module.loaded) return "the module does not load";
  return DescribeDisagreements(CheckModuleEquivalence(module, seeds, options));
}

}  // namespace acs
