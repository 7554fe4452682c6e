// A test-only interpreter of one body's byte code: the ACS stack machine
// over the decoded instructions the decompiler reads (decompile/code.h), in
// the recorded world of world.h. Jumps go to instructions of the body only;
// CALL, CALLDISCARD and CALLSTACK of a module function are events that
// return a value drawn from the seed, as line specials and built-ins are.
//
// Step is public so that the statement tree's interpreter runs the plain
// instructions of a fallback block with it, on the same machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decompile/code.h"
#include "tests/equivalence/world.h"

namespace acs {

// A print group between BEGINPRINT and its closing pcode.
struct PrintGroup {
  std::string items;            // " 87 88": the pcodes of the items so far
  std::vector<int32_t> values;  // their values
  size_t hud_mark = 0;          // the stack depth at MOREHUDMESSAGE
  bool hud = false;
};

struct Machine {
  World world;
  std::vector<Event> trace;
  std::vector<int32_t> stack;
  std::vector<PrintGroup> prints;  // open groups, innermost last
  size_t at = 0;                   // the next instruction, an index into the body's instructions
  int64_t steps = 0;
  RunLimits limits;
  Ending ending = ENDING_NONE;
  int32_t result = 0;
};

// The index of the instruction at file offset `offset`, or SIZE_MAX.
size_t InstructionAt(const BodyCode& code, int64_t offset);

// The name an event of a built-in pcode has: its ACS name, the same for its
// stack and direct forms ("Random" for RANDOM, RANDOMDIRECT, RANDOMDIRECTB).
std::string BuiltinEventName(int32_t pcode);

// Records an event and returns its result; ends the run at the event bound.
int32_t AddEvent(Machine& m, std::string what, std::vector<int32_t> values);

// The pcodes of the storage operations: which storage and what they do.
enum StoreOp : uint8_t {
  STORE_ASSIGN,
  STORE_PUSH,
  STORE_ADD,
  STORE_SUB,
  STORE_MUL,
  STORE_DIV,
  STORE_MOD,
  STORE_INC,
  STORE_DEC,
  STORE_AND,
  STORE_EOR,
  STORE_OR,
  STORE_LS,
  STORE_RS,
};

struct StoreAccess {
  bool valid = false;
  VarScope scope = VAR_SCRIPT;
  StoreOp op = STORE_ASSIGN;
};

StoreAccess StoreAccessOf(int32_t pcode);
// The operator pcode of a compound assignment (ADD for STORE_ADD ...), or
// -1 for assign, push, inc and dec.
int32_t CompoundPcode(StoreOp op);
bool IsArrayScope(VarScope scope);

// Runs the instruction at m.at; sets m.ending when the run ends.
void Step(const BodyCode& code, const ModuleFacts& module, Machine& m);

// Runs a body from its first instruction on a world seeded with `seed`.
RunOutcome RunBytecode(const BodyCode& code, const ModuleFacts& module, uint64_t seed,
                       RunLimits limits = {});

}  // namespace acs
