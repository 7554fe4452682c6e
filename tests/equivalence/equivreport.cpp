// The decompiler's structure on real files, and equivalence runs longer than
// the tests make, as a Markdown table:
//
//   equivreport FILE...            one row per file: bodies, bodies with a
//                                  dispatcher, unreachable and fallback blocks,
//                                  temporaries, GOTOSTACKs resolved, recognised
//                                  and left, and the equivalence runs on 20 worlds
//
// The status is 1 when a body without a fallback block disagrees with its
// code; the first disagreements go to standard error.
//   equivreport --generated N [W]  the same over random programs 1 to N on W
//                                  worlds (default 20), one row in all, then
//                                  the dispatchers by reason
//   equivreport --program N FILE   writes random program N's object file to
//                                  FILE and its source to standard output,
//                                  for reading one disagreement
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/equivalence/equivalence.h"
#include "writer/randomprogram.h"

namespace acs {
namespace {

std::string ReadFileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PrintHeading() {
  std::printf("| file | bodies | with dispatcher | unreachable | fallback | temporaries | "
              "GOTOSTACK resolved | recognised | left | runs | bounded | events | bodies disagreeing | of them with a fallback |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

int64_t WithFallback(const EquivalenceSummary& s) {
  int64_t n = 0;
  for (const BodyDisagreement& d : s.disagreements) n += d.fallbacks > 0 ? 1 : 0;
  return n;
}

// The run fails where a body without a fallback block disagrees (a
// fallback is the decompiler's own account of code it could not express).
bool Fails(const EquivalenceSummary& s) {
  return WithFallback(s) < static_cast<int64_t>(s.disagreements.size());
}

void PrintRow(const std::string& name, const EquivalenceSummary& s) {
  const TreeCounts& c = s.counts;
  std::printf("| %s | %lld | %lld | %lld | %lld | %lld | %lld | %lld | %lld | %lld | %lld | %lld | %zu | %lld |\n",
              name.c_str(), static_cast<long long>(s.bodies), static_cast<long long>(s.dispatcher_bodies),
              static_cast<long long>(c.unreachable), static_cast<long long>(c.fallbacks),
              static_cast<long long>(c.temporaries), static_cast<long long>(c.gotostack_resolved),
              static_cast<long long>(c.gotostack_recognised), static_cast<long long>(c.gotostack_unknown),
              static_cast<long long>(s.runs), static_cast<long long>(s.bounded_runs),
              static_cast<long long>(s.events), s.disagreements.size(), static_cast<long long>(WithFallback(s)));
}

// The dispatchers by reason, with the first body of each.
void PrintReasons(const EquivalenceSummary& s) {
  if (s.dispatcher_reasons.empty()) return;
  std::printf("\n| dispatcher reason | dispatchers | first in |\n|---|---|---|\n");
  for (const auto& [reason, seen] : s.dispatcher_reasons) {
    std::printf("| %s | %lld | %s |\n", reason.c_str(), static_cast<long long>(seen.first), seen.second.c_str());
  }
}

void Merge(EquivalenceSummary& all, EquivalenceSummary&& one, uint64_t program) {
  all.bodies += one.bodies;
  all.runs += one.runs;
  all.bounded_runs += one.bounded_runs;
  all.events += one.events;
  all.dispatcher_bodies += one.dispatcher_bodies;
  all.counts.unreachable += one.counts.unreachable;
  all.counts.fallbacks += one.counts.fallbacks;
  all.counts.temporaries += one.counts.temporaries;
  all.counts.dispatchers += one.counts.dispatchers;
  all.counts.gotostack_resolved += one.counts.gotostack_resolved;
  all.counts.gotostack_recognised += one.counts.gotostack_recognised;
  all.counts.gotostack_unknown += one.counts.gotostack_unknown;
  for (auto& [reason, seen] : one.dispatcher_reasons) {
    auto& [count, first] = all.dispatcher_reasons[reason];
    if (count == 0) first = "program " + std::to_string(program) + " " + seen.second;
    count += seen.first;
  }
  for (BodyDisagreement& d : one.disagreements) {
    d.title = "program " + std::to_string(program) + " " + d.title;
    all.disagreements.push_back(std::move(d));
  }
}

int Generated(uint64_t count, uint64_t worlds) {
  EquivalenceSummary all;
  for (uint64_t seed = 1; seed <= count; seed++) {
    const LoadedModule module = LoadModuleBodies(GenerateRandomProgram(seed).object);
    if (!module.loaded) {
      std::fprintf(stderr, "program %llu does not load\n", static_cast<unsigned long long>(seed));
      return 1;
    }
    Merge(all, CheckModuleEquivalence(module, worlds), seed);
  }
  PrintHeading();
  PrintRow("programs 1 to " + std::to_string(count), all);
  PrintReasons(all);
  std::fputs(DescribeDisagreements(all, 3).c_str(), stderr);
  return Fails(all) ? 1 : 0;
}

}  // namespace
}  // namespace acs

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--program") {
    const acs::RandomProgram program = acs::GenerateRandomProgram(std::strtoull(argv[2], nullptr, 10));
    std::ofstream out(argv[3], std::ios::binary);
    out << program.object;
    std::fputs(program.source.c_str(), stdout);
    return out ? 0 : 1;
  }
  if (argc >= 3 && std::string(argv[1]) == "--generated") {
    return acs::Generated(std::strtoull(argv[2], nullptr, 10), argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20);
  }
  acs::PrintHeading();
  int status = 0;
  for (int i = 1; i < argc; i++) {
    const acs::LoadedModule module = acs::LoadModuleBodies(acs::ReadFileBytes(argv[i]));
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    if (!module.loaded) {
      std::printf("| %s | not loaded | | | | | | | | | | | | |\n", name.c_str());
      continue;
    }
    const acs::EquivalenceSummary summary = acs::CheckModuleEquivalence(module, 20);
    acs::PrintRow(name, summary);
    std::fputs(acs::DescribeDisagreements(summary, 3).c_str(), stderr);
    if (acs::Fails(summary)) status = 1;
  }
  return status;
}
