#include "analysis/valueflow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <tuple>

#include "analysis/pcodefacts.h"
#include "format/pcodesource.h"

namespace acs {
namespace {

// The budget: steps per instruction of the body for all its questions, and
// the most one question may take; the most constants one answer holds.
constexpr int64_t STEPS_PER_INSTRUCTION = 64;
constexpr int64_t STEPS_PER_BODY = 4096;
constexpr int64_t STEPS_PER_QUESTION = 1 << 15;
constexpr size_t MAX_CONSTANTS = 256;
constexpr int64_t MAX_DEPTH = 4096;
// FlowGraph::element_index before a step's index is asked, and when it is
// no one constant.
constexpr int64_t INDEX_NOT_ASKED = INT64_MIN;
constexpr int64_t INDEX_UNKNOWN = INT64_MIN + 1;

bool Known(const FlowStep& step) { return step.pcode >= 0 && step.pcode < NUM_PCODES; }

bool Is(const FlowStep& step, Pcode pcode) { return step.pcode == pcode; }

bool EndsFlow(const FlowStep& step) {
  return Is(step, PCD_GOTO) || Is(step, PCD_GOTOSTACK) || Is(step, PCD_TERMINATE) || Is(step, PCD_RESTART) ||
         Is(step, PCD_RETURNVOID) || Is(step, PCD_RETURNVAL);
}

bool EndsBlock(const FlowStep& step) {
  return EndsFlow(step) || Is(step, PCD_IFGOTO) || Is(step, PCD_IFNOTGOTO) || Is(step, PCD_CASEGOTO) ||
         Is(step, PCD_CASEGOTOSORTED);
}

// The variable or array a step reads or stores: its key, or 0 for none.
uint64_t KeyOf(const FlowStep& step) {
  if (!Known(step)) return 0;
  const PcodeMeaning meaning = MeaningOfPcode(step.pcode);
  if (meaning.scope == SCOPE_NONE) return 0;
  const uint64_t kind = (static_cast<uint64_t>(meaning.scope) << 1) | (meaning.array ? 1u : 0u);
  return (kind << 32) | static_cast<uint32_t>(step.operand);
}

bool KeyIsArray(uint64_t key) { return ((key >> 32) & 1u) != 0; }
VariableScope KeyScope(uint64_t key) { return static_cast<VariableScope>(key >> 33); }

bool Stores(const FlowStep& step) { return Known(step) && PcodeSourceOf(step.pcode).role == ROLE_ASSIGN; }
// `=`, not `+=`, `++` and the others: the value stored is the one on top.
bool StoresPlainly(const FlowStep& step) {
  return Stores(step) && std::strncmp(PcodeSourceOf(step.pcode).mnemonic, "ASSIGN", 6) == 0;
}

// Whether other code may run during the step (a call, a special, a
// built-in, a wait, a pcode no table knows).
bool MayRunOtherCode(const FlowStep& step) {
  if (!Known(step)) return true;
  switch (PcodeSourceOf(step.pcode).role) {
    case ROLE_CALL:
    case ROLE_SPECIAL:
    case ROLE_BUILTIN:
    case ROLE_CONTROL: return true;
    case ROLE_OTHER: return !Is(step, PCD_TAGSTRING);
    default: return false;
  }
}

// The offsets the body pushes as constants that are offsets of its own
// instructions: the only places a computed jump can reach.
std::vector<uint32_t> AddressTaken(const FlowBody& body) {
  std::vector<int64_t> pushed;
  for (const FlowStep& step : body.steps) {
    for (uint32_t k = 0; k < step.values_count; ++k) pushed.push_back(body.values[step.values_begin + k]);
  }
  std::sort(pushed.begin(), pushed.end());
  pushed.erase(std::unique(pushed.begin(), pushed.end()), pushed.end());
  std::vector<uint32_t> taken;
  size_t p = 0;
  for (uint32_t i = 0; i < body.steps.size() && p < pushed.size(); ++i) {
    while (p < pushed.size() && pushed[p] < body.steps[i].offset) ++p;
    if (p < pushed.size() && pushed[p] == body.steps[i].offset) taken.push_back(i);
  }
  return taken;
}

uint32_t StepAt(const FlowBody& body, int64_t offset) {
  const auto it = std::lower_bound(body.steps.begin(), body.steps.end(), offset,
                                   [](const FlowStep& s, int64_t at) { return s.offset < at; });
  if (it == body.steps.end() || it->offset != offset) return UINT32_MAX;
  return static_cast<uint32_t>(it - body.steps.begin());
}

// The ways of the graph: jumps and case tables, the GOTOSTACKs into every
// address taken, and the falls from one block into the next.
void AddWays(const FlowBody& body, const std::vector<uint32_t>& taken, FlowGraph& g) {
  const size_t n = body.steps.size();
  std::vector<FlowGraph::Way> ways;
  std::vector<uint32_t> gotostacks;
  auto way = [&](int64_t target, uint32_t from, int32_t extra) {
    const uint32_t at = StepAt(body, target);
    if (at != UINT32_MAX) ways.push_back({g.block_of[at], from, extra});
  };
  for (uint32_t i = 0; i < n; ++i) {
    const FlowStep& step = body.steps[i];
    if (step.target >= 0) way(step.target, i, Is(step, PCD_CASEGOTO) ? 1 : 0);  // a matched case pops its value
    if (Is(step, PCD_GOTOSTACK)) gotostacks.push_back(i);
    if (i + 1 < n && !EndsFlow(step) && g.block_of[i + 1] != g.block_of[i]) ways.push_back({g.block_of[i + 1], i, 0});
  }
  for (const auto& [from, target] : body.table_targets) way(target, from, 1);
  for (uint32_t t : taken) {
    for (uint32_t from : gotostacks) ways.push_back({g.block_of[t], from, 0});
  }
  std::sort(ways.begin(), ways.end(), [](const FlowGraph::Way& a, const FlowGraph::Way& b) {
    return std::tie(a.block, a.from, a.taken) < std::tie(b.block, b.from, b.taken);
  });
  g.ways_begin.assign(g.block_first.size() + 1, 0);
  for (const FlowGraph::Way& w : ways) ++g.ways_begin[w.block + 1];
  for (size_t b = 0; b < g.block_first.size(); ++b) g.ways_begin[b + 1] += g.ways_begin[b];
  g.ways = std::move(ways);
}

// What a search collects, and the questions still open.
enum class Ask : uint8_t { Stack, Variable, Array };
struct Question {
  Ask ask = Ask::Stack;
  uint32_t step = 0;   // Stack: the value before this step. Variable, Array: the store last
                       // before this step, or every store before it, in steps [first of `block`, step)
  uint32_t block = 0;
  int32_t depth = 0;
  uint64_t key = 0;
  // Array: the element read, when its index is a known constant; else any.
  bool indexed = false;
  int32_t element = 0;
  // Field by field rather than through std::tie: the searches compare
  // questions more than they do anything else, and an unoptimised build
  // (the sanitizers' tests) pays some thirty calls for each tuple compare.
  friend bool operator<(const Question& a, const Question& b) {
    if (a.ask != b.ask) return a.ask < b.ask;
    if (a.step != b.step) return a.step < b.step;
    if (a.block != b.block) return a.block < b.block;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.key != b.key) return a.key < b.key;
    if (a.indexed != b.indexed) return a.indexed < b.indexed;
    return a.element < b.element;
  }
};

struct Search {
  FlowGraph& g;
  const FlowBody& body;
  FlowValues result;
  std::vector<Question> open;
  std::set<Question> seen;
  int64_t left = 0;
  // A search for an element's index, inside another search: it follows
  // arrays without their indexes, so that one question opens at most one
  // level of others.
  bool nested = false;
};

bool Spend(Search& s, int64_t steps) {
  s.left -= steps;
  s.g.budget -= steps;
  if (s.left >= 0 && s.g.budget >= 0) return true;
  s.result.unknown = s.result.gave_up = true;
  return false;
}

void Open(Search& s, const Question& q) {
  if (s.seen.insert(q).second) s.open.push_back(q);
}

void AddConstant(Search& s, uint32_t step, int32_t position) {
  const FlowStep& k = s.body.steps[step];
  s.result.constants.push_back({step, position, s.body.values[k.values_begin + static_cast<uint32_t>(position)]});
  if (s.result.constants.size() > MAX_CONSTANTS) s.result.unknown = s.result.gave_up = true;
}

bool ConstantIndex(Search& s, uint32_t k, int32_t* element);

// The value `depth` places below the top just after step k ran: k made it,
// or it was there before k.
void BackOver(Search& s, uint32_t k, int64_t depth) {
  const FlowStep& step = s.body.steps[k];
  if (!step.effect_known) {
    s.result.unknown = true;
    return;
  }
  // A value deeper than any real code keeps: the stack grows round a loop.
  if (depth > MAX_DEPTH) {
    s.result.unknown = s.result.gave_up = true;
    return;
  }
  if (depth >= step.pushes) {
    Open(s, {Ask::Stack, k, 0, static_cast<int32_t>(depth - step.pushes + step.pops), 0});
    return;
  }
  const int32_t position = step.pushes - 1 - static_cast<int32_t>(depth);
  if (step.values_count == static_cast<uint32_t>(step.pushes)) return AddConstant(s, k, position);
  const uint64_t key = KeyOf(step);
  if (key != 0 && PcodeSourceOf(step.pcode).role == ROLE_PUSH) {
    Question q{KeyIsArray(key) ? Ask::Array : Ask::Variable, k, s.g.block_of[k], 0, key};
    if (KeyIsArray(key)) q.indexed = ConstantIndex(s, k, &q.element);
    Open(s, q);
    return;
  }
  if (Is(step, PCD_TAGSTRING) || Is(step, PCD_DUP)) return Open(s, {Ask::Stack, k, 0, 0, 0});
  if (Is(step, PCD_SWAP)) return Open(s, {Ask::Stack, k, 0, position, 0});  // the two change places
  s.result.unknown = true;  // worked out from other values: no constant of the body
}

void AskStack(Search& s, uint32_t j, int32_t depth) {
  const uint32_t b = s.g.block_of[j];
  if (j > s.g.block_first[b]) return BackOver(s, j - 1, depth);
  if (b == 0) s.result.underflow = true;  // the body's entry: the stack is empty
  for (uint32_t w = s.g.ways_begin[b]; w < s.g.ways_begin[b + 1]; ++w) {
    const FlowGraph::Way& way = s.g.ways[w];
    BackOver(s, way.from, static_cast<int64_t>(depth) + way.taken);
  }
}

// The ways into block b, for a search of a variable or array; the entry
// brings the starting value.
void IntoBlock(Search& s, const Question& q) {
  const uint32_t b = q.block;
  if (b == 0) {
    const bool local = KeyScope(q.key) == SCOPE_SCRIPT &&
                       (KeyIsArray(q.key) || static_cast<int32_t>(q.key & 0xffffffffu) >= s.body.param_count);
    (local ? s.result.initial : s.result.unknown) = true;
  }
  for (uint32_t w = s.g.ways_begin[b]; w < s.g.ways_begin[b + 1]; ++w) {
    const uint32_t from = s.g.ways[w].from;
    Question up = q;
    up.step = from + 1;
    up.block = s.g.block_of[from];
    Open(s, up);
  }
}

// Whether other code may run in steps [first, end).
bool BarrierIn(const FlowGraph& g, uint32_t first, uint32_t end) {
  const auto it = std::lower_bound(g.barriers.begin(), g.barriers.end(), first);
  return it != g.barriers.end() && *it < end;
}

void AskVariable(Search& s, const Question& q) {
  const uint32_t first = s.g.block_first[q.block];
  const auto& stores = s.g.stores;
  const auto end = std::lower_bound(stores.begin(), stores.end(), std::make_pair(q.key, q.step));
  const bool found = end != stores.begin() && std::prev(end)->first == q.key && std::prev(end)->second >= first;
  const uint32_t from = found ? std::prev(end)->second + 1 : first;
  if (KeyScope(q.key) != SCOPE_SCRIPT && BarrierIn(s.g, from, q.step)) {
    s.result.unknown = true;
    return;
  }
  if (!found) return IntoBlock(s, q);
  const uint32_t k = std::prev(end)->second;
  if (!StoresPlainly(s.body.steps[k])) {
    s.result.unknown = true;
    return;
  }
  Open(s, {Ask::Stack, k, 0, 0, 0});
}

// Whether the array of `key` may change in steps [first, end) other than
// by its stores: a map, world or global array when other code may run, a
// script array by StrCpy, which writes its characters.
bool ArrayTouchedIn(const Search& s, uint64_t key, uint32_t first, uint32_t end) {
  if (KeyScope(key) != SCOPE_SCRIPT) return BarrierIn(s.g, first, end);
  const auto& writes = s.g.local_array_writes;
  const auto it = std::lower_bound(writes.begin(), writes.end(), first);
  return it != writes.end() && *it < end;
}

// An element whose index is not known: every store to the array may be the
// one read, and so may its starting value.
void AskAnyElement(Search& s, const Question& q) {
  const uint32_t first = s.g.block_first[q.block];
  if (ArrayTouchedIn(s, q.key, first, q.step)) {
    s.result.unknown = true;
    return;
  }
  const auto& stores = s.g.stores;
  auto it = std::lower_bound(stores.begin(), stores.end(), std::make_pair(q.key, first));
  for (; it != stores.end() && it->first == q.key && it->second < q.step; ++it) {
    if (!Spend(s, 1)) return;
    if (!StoresPlainly(s.body.steps[it->second])) {
      s.result.unknown = true;
      return;
    }
    Open(s, {Ask::Stack, it->second, 0, 0, 0});
  }
  IntoBlock(s, q);
}

// Element `q.element` of an array, as an element of a constant index is
// read: the stores in the block, last first. A store to another constant
// index is passed over; one to an unknown index may be the one read, and
// the search goes on past it; the last store to the same index is the
// value. Other code that may change the array between ends the search.
void AskArray(Search& s, const Question& q) {
  if (!q.indexed) return AskAnyElement(s, q);
  const uint32_t first = s.g.block_first[q.block];
  const auto& stores = s.g.stores;
  auto it = std::lower_bound(stores.begin(), stores.end(), std::make_pair(q.key, q.step));
  while (it != stores.begin() && std::prev(it)->first == q.key && std::prev(it)->second >= first) {
    --it;
    if (!Spend(s, 1)) return;
    const uint32_t k = it->second;
    int32_t element = 0;
    const bool known = ConstantIndex(s, k, &element);
    if (s.result.gave_up) return;
    if (known && element != q.element) continue;
    if (ArrayTouchedIn(s, q.key, k + 1, q.step) || !StoresPlainly(s.body.steps[k])) {
      s.result.unknown = true;
      return;
    }
    Open(s, {Ask::Stack, k, 0, 0, 0});
    if (known) return;
  }
  if (ArrayTouchedIn(s, q.key, first, q.step)) {
    s.result.unknown = true;
    return;
  }
  IntoBlock(s, q);
}

void RunSearch(Search& s) {
  while (!s.open.empty() && !s.result.unknown) {
    if (!Spend(s, 1)) break;
    const Question q = s.open.back();
    s.open.pop_back();
    switch (q.ask) {
      case Ask::Stack: AskStack(s, q.step, q.depth); break;
      case Ask::Variable: AskVariable(s, q); break;
      case Ask::Array: AskArray(s, q); break;
    }
  }
}

// The index of the element that array step k reads or stores, when every
// path brings it the same constant: found once per step, by a search of
// its own charged to the one that asks. A read takes its index from the
// top of the stack; a store has its value above it (++ and -- have none).
bool ConstantIndex(Search& s, uint32_t k, int32_t* element) {
  if (s.nested) return false;
  FlowGraph& g = s.g;
  if (g.element_index.empty()) g.element_index.assign(s.body.steps.size(), INDEX_NOT_ASKED);
  if (g.element_index[k] == INDEX_NOT_ASKED) {
    g.element_index[k] = INDEX_UNKNOWN;
    const FlowStep& step = s.body.steps[k];
    if (step.effect_known && step.pops >= 1) {
      const int64_t room = std::max<int64_t>(0, std::min(s.left, STEPS_PER_QUESTION));
      Search inner{g, s.body, {}, {}, {}, room, true};
      Open(inner, {Ask::Stack, k, 0, step.pops - 1, 0});
      RunSearch(inner);
      s.left -= room - inner.left;
      if (s.left < 0) s.result.unknown = s.result.gave_up = true;
      const FlowValues& v = inner.result;
      const auto& found = v.constants;
      const bool one = !found.empty() && std::all_of(found.begin(), found.end(), [&](const FlowSite& site) {
        return site.value == found.front().value;
      });
      if (one && !v.unknown && !v.initial && !v.underflow && !v.gave_up) g.element_index[k] = found.front().value;
    }
  }
  if (g.element_index[k] == INDEX_UNKNOWN) return false;
  *element = static_cast<int32_t>(g.element_index[k]);
  return true;
}

}  // namespace

bool FlowStackEffect(int32_t pcode, int32_t operand, int64_t value_count, int32_t called_params, int32_t* pops,
                     int32_t* pushes) {
  if (pcode < 0 || pcode >= NUM_PCODES) return false;
  const PcodeSource& row = PcodeSourceOf(pcode);
  auto count = [&](StackRule rule, int16_t fixed, int32_t* out) {
    switch (rule) {
      case STACK_FIXED: *out = fixed; return true;
      case STACK_OPERAND:
        *out = pcode == PCD_PUSHBYTES ? static_cast<int32_t>(std::min<int64_t>(value_count, INT32_MAX)) : operand;
        return *out >= 0;
      case STACK_CALLED: *out = called_params; return called_params >= 0;
      case STACK_CASE: *out = 0; return true;  // the way of a matched case takes the value
      case STACK_REFERENCED:
      case STACK_HUDMESSAGE:
      case STACK_UNKNOWN: return false;
    }
    return false;
  };
  return count(row.pop_rule, row.pops, pops) && count(row.push_rule, row.pushes, pushes);
}

FlowGraph BuildFlowGraph(const FlowBody& body) {
  FlowGraph g;
  g.body = &body;
  const size_t n = body.steps.size();
  g.budget = STEPS_PER_BODY + STEPS_PER_INSTRUCTION * static_cast<int64_t>(n);
  if (n == 0) return g;
  const std::vector<uint32_t> taken = AddressTaken(body);
  std::vector<uint8_t> starts(n, 0);
  starts[0] = 1;
  for (uint32_t t : taken) starts[t] = 1;
  auto start_at = [&](int64_t target) {
    const uint32_t at = StepAt(body, target);
    if (at != UINT32_MAX) starts[at] = 1;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const FlowStep& step = body.steps[i];
    if (step.target >= 0) start_at(step.target);
    if (EndsBlock(step) && i + 1 < n) starts[i + 1] = 1;
    const uint64_t key = KeyOf(step);
    if (key != 0 && Stores(step)) g.stores.emplace_back(key, i);
    if (MayRunOtherCode(step)) g.barriers.push_back(i);
    if (Is(step, PCD_STRCPYTOSCRIPTCHRANGE)) g.local_array_writes.push_back(i);
  }
  for (const auto& table : body.table_targets) start_at(table.second);
  g.block_of.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    if (starts[i] != 0) g.block_first.push_back(i);
    g.block_of[i] = static_cast<uint32_t>(g.block_first.size() - 1);
  }
  std::sort(g.stores.begin(), g.stores.end());
  AddWays(body, taken, g);
  return g;
}

FlowValues ValuesBefore(FlowGraph& graph, uint32_t step, int32_t depth) {
  Search s{graph, *graph.body, {}, {}, {}, STEPS_PER_QUESTION, false};
  if (graph.body == nullptr || step >= graph.body->steps.size() || depth < 0) {
    s.result.unknown = true;
    return s.result;
  }
  Open(s, {Ask::Stack, step, 0, depth, 0});
  RunSearch(s);
  auto& found = s.result.constants;
  std::sort(found.begin(), found.end(), [](const FlowSite& a, const FlowSite& b) {
    return std::tie(a.step, a.position) < std::tie(b.step, b.position);
  });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return s.result;
}

bool ComputedTargets(FlowGraph& graph, uint32_t step, size_t cap, std::vector<int64_t>* targets) {
  targets->clear();
  const FlowValues values = ValuesBefore(graph, step, 0);
  if (values.unknown || values.initial || values.underflow || values.gave_up || values.constants.empty()) {
    return false;
  }
  for (const FlowSite& site : values.constants) {
    if (StepAt(*graph.body, site.value) == UINT32_MAX) return false;
    targets->push_back(site.value);
  }
  std::sort(targets->begin(), targets->end());
  targets->erase(std::unique(targets->begin(), targets->end()), targets->end());
  return targets->size() <= cap;
}

}  // namespace acs
