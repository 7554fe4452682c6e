// The values a body's code carries: which constants of the body a value
// read somewhere can hold, followed backwards from where it is read through
// the stack, the body's variables and arrays, and the map, world and global
// ones, over every path of the body's control flow.
//
// Two views ask it: the meaning layer, which takes a constant that reaches
// a string's place as a string (`str s = "Hello"; print(s:s);` keeps the
// text in a variable before the print), and the decompiler, which finds
// the addresses a computed jump (GOTOSTACK) can go to when the code pushed
// them as constants and carried them to the jump.
//
// The search is bounded: each question and each body has a budget of
// steps (a fixed number per instruction of the body), beyond which the
// answer is "unknown". The graph is built in n log n in the body's
// instructions, and each step of a search costs log n.
//
// What the search takes as given:
//  - a map, world or global variable or array keeps what the body stored
//    only while no other code runs: a call, a special, a built-in, a wait
//    may run other scripts that change it, so a search that meets one
//    before the store gives up;
//  - an array element read with a constant index holds what the last store
//    to that index left (a store to another constant index leaves it, one
//    to an index the flow does not know may be the one); an element read
//    with an unknown index may hold what any store to the array left;
//  - a value that arrives from outside the body (a parameter, a variable
//    the body never stored on that path, a value on the stack at the entry)
//    is unknown; a local variable or local array that the path never
//    stored holds its starting value (zero): `initial`;
//  - a computed jump can reach only instructions whose offset the body
//    pushes as a constant somewhere (the code's own addresses); every
//    GOTOSTACK of the body counts as a way into each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace acs {

// One instruction as the value flow sees it.
struct FlowStep {
  int64_t offset = 0;
  int32_t pcode = -1;      // -1: a pcode the table does not know
  int32_t operand = 0;     // the first operand: a variable's or array's number
  int64_t target = -1;     // GOTO, IFGOTO, IFNOTGOTO, CASEGOTO: where it jumps
  uint32_t values_begin = 0;  // the constants it pushes, in FlowBody::values
  uint32_t values_count = 0;
  int32_t pops = 0;  // its stack effect, when known
  int32_t pushes = 0;
  bool effect_known = false;
};

struct FlowBody {
  std::vector<FlowStep> steps;  // in offset order
  std::vector<int32_t> values;
  // The targets of CASEGOTOSORTED tables: (step, target).
  std::vector<std::pair<uint32_t, int64_t>> table_targets;
  int32_t param_count = 0;  // script variables 0 .. param_count - 1 are parameters
};

// The stack effect of a pcode as the flow needs it: `operand` is its first
// operand, `value_count` what PUSHBYTES pushes, `called_params` the
// parameter count of the function a CALL names (-1: none known). False when
// no count is known (the hudmessage closers' counts depend on the code
// before them: the flow stops there).
bool FlowStackEffect(int32_t pcode, int32_t operand, int64_t value_count, int32_t called_params, int32_t* pops,
                     int32_t* pushes);

// The body's blocks and ways, and where each variable is stored, made once.
struct FlowGraph {
  const FlowBody* body = nullptr;
  std::vector<uint32_t> block_first;  // first step of each block, ascending
  std::vector<uint32_t> block_of;     // per step
  // Ways into each block: (block entered, predecessor step, values the way
  // takes off the stack after that step ran), grouped by the block entered.
  struct Way {
    uint32_t block = 0;
    uint32_t from = 0;
    int32_t taken = 0;
  };
  std::vector<Way> ways;
  std::vector<uint32_t> ways_begin;  // per block, and one more: ways[ways_begin[b] .. ways_begin[b + 1])
  // Stores by (key, step), sorted: key names the variable or array.
  std::vector<std::pair<uint64_t, uint32_t>> stores;
  std::vector<uint32_t> barriers;  // steps that may run other code, ascending
  std::vector<uint32_t> local_array_writes;  // steps that write script arrays by no store (StrCpy), ascending
  // The constant index of the element each array step reads or stores,
  // worked out when a search first needs it (empty until then).
  std::vector<int64_t> element_index;
  int64_t budget = 0;              // steps the body's searches may still take
};

FlowGraph BuildFlowGraph(const FlowBody& body);

// A constant of the body that reaches the place asked about: value
// `position` of step `step` (the operand, or the place among PUSHBYTES'
// values), which is `value`.
struct FlowSite {
  uint32_t step = 0;
  int32_t position = 0;
  int32_t value = 0;
  friend bool operator==(const FlowSite&, const FlowSite&) = default;
};

struct FlowValues {
  std::vector<FlowSite> constants;  // by step and position, each once
  bool unknown = false;  // some path brings a value that is no constant of the body, or the search gave up
  bool initial = false;  // some path reads a local variable or array it never stored
  // Some path takes more values than the stack holds (it was empty at the
  // body's entry): code that is odd there, whatever the other paths bring.
  bool underflow = false;
  // The search stopped before it had seen every path (its budget ran out,
  // too many constants, a stack that grows round a loop): `constants` are
  // some of the values only.
  bool gave_up = false;
};

// The values that the value `depth` places below the top of the stack can
// hold just before step `step` runs. Uses the graph's budget.
FlowValues ValuesBefore(FlowGraph& graph, uint32_t step, int32_t depth);

// The addresses a GOTOSTACK at `step` can go to: the constants that reach
// it, each an instruction of the body. False when they are not all known
// (another value can reach it, or one is no instruction's offset), or when
// there are more than `cap`.
bool ComputedTargets(FlowGraph& graph, uint32_t step, size_t cap, std::vector<int64_t>* targets);

}  // namespace acs
