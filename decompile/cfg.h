// The control-flow graph of one body: its basic blocks, the edges between
// them with what each edge means, and the depth of the value stack at the
// entry of every block.
//
// A block is a run of instructions that is entered only at its first and
// left only after its last: it begins at the body's first instruction, at
// every target of a jump or a case, and after every instruction that jumps
// or ends the script; it ends before the next such beginning. Jump targets
// that are no instruction of the body (outside it, or inside an
// instruction) are no block: the edge is left out and a conflict records
// the jump.
//
// Stack depths come from the stack effect of every pcode (format/pcodesource.h):
// depth 0 at the body's entry, then along every edge. Where two paths meet
// with different depths, or an instruction takes more values than are
// there, a conflict is noted and the walk goes on (the first depth found
// stays the block's depth; an underflow counts the stack as empty). The
// graph is built in time n log n in the body's instructions and memory in
// proportion to them, and never fails: every body that decodes has one.
#pragma once

#include <cstdint>
#include <vector>

#include "decompile/code.h"

namespace acs {

constexpr uint32_t NO_BLOCK = UINT32_MAX;

enum class EdgeKind : uint8_t {
  Fall,     // to the next instruction: the block ends before a block start, or SUSPEND, DELAY...
  Jump,     // GOTO
  True,     // IFGOTO taken, or IFNOTGOTO not taken: the value was non-zero
  False,    // IFNOTGOTO taken, or IFGOTO not taken: the value was zero
  Case,     // a CASEGOTO or a pair of a CASEGOTOSORTED table matched (`value`)
  NoMatch,  // no case matched: on to the next instruction, the value still on the stack
  Computed, // GOTOSTACK to an address that data flow found
};

struct Edge {
  uint32_t from = 0;
  uint32_t to = 0;
  EdgeKind kind = EdgeKind::Fall;
  int32_t value = 0;  // Case: the case value; Computed: the address
};

// How a block ends.
enum class BlockEnd : uint8_t {
  Fall,       // into the next block
  Goto,       // GOTO, or a far-jump unwind check (BasicBlock::unwind_count): a Jump edge to where
              // the code goes on when no far jump unwinds
  Branch,     // IFGOTO or IFNOTGOTO: a True and a False edge
  Cases,      // CASEGOTO or CASEGOTOSORTED: Case edges and a NoMatch edge
  Computed,   // GOTOSTACK: its Computed edges, none when no address is known
  Terminate,  // TERMINATE
  Restart,    // RESTART
  Return,     // RETURNVOID or RETURNVAL
  Stop,       // the body's code ends (its last instruction falls off the end)
};

struct BasicBlock {
  int64_t start = 0;  // offset of the first instruction
  int64_t end = 0;    // after the last one
  uint32_t first = 0;  // index of the first instruction in BodyCode::instructions
  uint32_t count = 0;  // instructions
  BlockEnd ending = BlockEnd::Fall;
  // Edges: successors are cfg.edges[succ_begin .. succ_begin + succ_count),
  // in the order of the instruction's targets (True before False; the
  // cases in table order, NoMatch last). Predecessors are edge indexes in
  // cfg.pred_edges[pred_begin .. pred_begin + pred_count).
  uint32_t succ_begin = 0;
  uint32_t succ_count = 0;
  uint32_t pred_begin = 0;
  uint32_t pred_count = 0;
  bool reachable = false;   // some path from the body's entry leads here
  bool depth_known = false;  // reachable and its depth found
  int32_t entry_depth = 0;  // values on the stack when the block is entered
  // After its last instruction (before the jump takes its value); for a
  // block that ends in an unwind check, before the check.
  int32_t exit_depth = 0;
  // The block ends in a far-jump unwind check (see FindUnwindChecks): its
  // last unwind_count instructions are the check and the unwind path.
  uint32_t unwind_count = 0;
};

enum class ConflictKind : uint8_t {
  Underflow,      // an instruction takes more values than the stack holds
  DepthMismatch,  // paths meet with different depths (`depth` the first found, `other` the new one)
  JumpOutside,    // a jump or case target that is no instruction of the body (`target`)
  UnknownPcode,   // a pcode outside the table
  UnknownEffect,  // a pcode whose stack effect nobody knows (the walk stops on that path)
  ComputedJump,   // GOTOSTACK with no address found
  Truncated,      // the body's code ends inside an instruction or a table
};

struct Conflict {
  ConflictKind kind = ConflictKind::Underflow;
  int64_t offset = 0;  // the instruction, or the block start where paths meet
  int32_t depth = 0;
  int32_t other = 0;
  int64_t target = 0;
};

struct Cfg {
  std::vector<BasicBlock> blocks;  // in offset order; block 0 is the entry (when any)
  std::vector<Edge> edges;         // grouped by `from`, in block order
  std::vector<uint32_t> pred_edges;
  std::vector<Conflict> conflicts;  // in the order found
  // The index of the block that each instruction belongs to, parallel to
  // BodyCode::instructions.
  std::vector<uint32_t> block_of;
};

// The stack effect of one instruction: values taken and left. False when
// the effect is unknown (an unknown pcode, a rule the data does not know).
// CALL takes the parameter count of the function it calls (module.functions;
// a function number outside it is unknown); the hudmessage closers take 6 and
// what `hud_extra` says was pushed after OPTHUDMESSAGE.
struct StackEffect {
  int32_t pops = 0;
  int32_t pushes = 0;
};
bool InstructionStackEffect(const CodeInstruction& instruction, const ModuleFacts& module,
                            int32_t hud_extra, StackEffect* effect);

// The jump targets of a jumping instruction and what each means; `values`
// is the body's value pool (CASEGOTOSORTED's pairs).
struct JumpTargetOf {
  int64_t target = 0;
  EdgeKind kind = EdgeKind::Jump;
  int32_t value = 0;
};
void InstructionTargets(const CodeInstruction& instruction, const std::vector<int32_t>& values,
                        std::vector<JumpTargetOf>* targets);

// An address that data flow found for a GOTOSTACK: the jump's instruction
// index and the target offset.
struct ComputedTarget {
  uint32_t instruction = 0;
  int64_t target = 0;
};
// The far-jump unwind check of one compiler's direct-form code. While a
// far jump unwinds (a jump out of a function to a place in a caller),
// element 1 of global array 0 is not zero, and the code tests it right
// after each call:
//
//     CALL f                    (CALLDISCARD, CALLSTACK)
//     PUSHNUMBER 1
//     PUSHGLOBALARRAY 0
//     CASEGOTO 0, GO_ON         zero: no far jump, the code goes on
//     DROP                      (or not: the element's value stays)
//     PUSHMAPVAR n              the address saved for the far jump: a variable,
//                               or PUSHNUMBER/PUSHBYTE k, PUSHxARRAY n: an element
//     GOTOSTACK
//
// While a far jump unwinds, the values the code pushed before the call
// stay on the stack and the code jumps to the saved address, which another
// body stored: the value flow cannot know it. Only this exact shape is the
// check: the call right before, nothing jumping into the test or the path,
// the target an instruction of the body, and a GOTOSTACK whose addresses
// were not found otherwise. Its block then ends in the whole of it and
// goes on to GO_ON only (BasicBlock::unwind_count): the statement tree
// writes it as one statement, and the structure is the code's when no far
// jump unwinds.
struct UnwindCheck {
  uint32_t first = 0;  // the PUSHNUMBER 1, an index into BodyCode::instructions
  uint32_t last = 0;   // the GOTOSTACK
  uint32_t test = 0;   // the CASEGOTO
};
// The checks of a body whose blocks start at `starts` (one per
// instruction), given the instructions that jumps, cases and the computed
// jumps' known addresses lead to (`targeted`), ascending.
std::vector<UnwindCheck> FindUnwindChecks(const BodyCode& code, const std::vector<uint8_t>& starts,
                                          const std::vector<uint8_t>& targeted,
                                          const std::vector<ComputedTarget>& computed);

// Builds the graph of the body. `computed` gives, for GOTOSTACK
// instructions whose addresses data flow found, those addresses (sorted by
// instruction); empty for none.
Cfg BuildCfg(const BodyContext& body, const std::vector<ComputedTarget>& computed = {});
// The same into `into`, whose arrays keep the room an earlier body gave them.
void BuildCfg(const BodyContext& body, const std::vector<ComputedTarget>& computed, Cfg* into);

// The block whose first instruction is at `offset`; NO_BLOCK for none.
uint32_t BlockAt(const Cfg& cfg, int64_t offset);

// What a block's instructions, edges and conflicts are called in text
// ("fall", "true", "case", "underflow"...), for the printers.
const char* EdgeKindName(EdgeKind kind);
const char* ConflictKindName(ConflictKind kind);

}  // namespace acs
