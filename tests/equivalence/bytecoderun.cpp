/*
 * Runs one decoded body on a small stack machine and returns what can be observed of it: the
 * events, the changed variables, the ending and the result. RunBytecode repeats Step until the
 * machine's ending is set; Step advances the position, then picks a handler by store access, by
 * pcode or by the role in the pcode's table row. Handlers pass values through the shared stack and
 * keep open print and translation groups in a stack of their own. They report failure by setting
 * the ending, so a caller must return once Need is false. Calls and built-ins are not carried out:
 * each becomes an event with a result from EventResult.
 */
#include "tests/equivalence/bytecoderun.h"

#include <algorithm>
#include <utility>

#include "format/pcodes.h"
#include "format/pcodesource.h"

namespace acs {
namespace {

bool Need(Machine& m, size_t count) {
  if (m.stack.size() >= count) return true;
  m.ending = ENDING_STACK_UNDERFLOW;
  return false;
}

// The stack must not be empty: back() on an empty vector is undefined, so callers go through Need
// first.
int32_t Pop(Machine& m) {
  const int32_t value = m.stack.back();
  m.stack.pop_back();
  return value;
}

// The top `count` values, first pushed first.
std::vector<int32_t> PopArgs(Machine& m, size_t count) {
  // The count must not exceed the stack's size. With 5, 7, 9 on the stack and a count of 2, this
  // returns 7, 9 and leaves 5.
  std::vector<int32_t> values(m.stack.end() - static_cast<std::ptrdiff_t>(count), m.stack.end());
  m.stack.resize(m.stack.size() - count);
  return values;
}

// The target is a code offset, not an index, and must be the exact start of an instruction; one
// inside an instruction or outside the body ends the run. Step has already moved the position to
// the next instruction, so a jump that is not taken needs no action.
void JumpTo(const BodyCode& code, Machine& m, int64_t target) {
  const size_t at = InstructionAt(code, target);
  if (at == SIZE_MAX) {
    m.ending = ENDING_BAD_JUMP;
    return;
  }
  m.at = at;
}

std::vector<int32_t> Operands(const CodeInstruction& inst, int first) {
  if (first >= inst.operand_count) return {};
  return {inst.operands + first, inst.operands + inst.operand_count};
}

// Variables and array elements: an array operation takes the element index
// from under its value.
void StepStore(Machine& m, const CodeInstruction& inst, StoreAccess access) {
  const bool array = IsArrayScope(access.scope);
  const bool takes_value = access.op != STORE_PUSH && access.op != STORE_INC && access.op != STORE_DEC;
  // Both values are checked for before either is popped, so an underflow leaves the stack as it
  // was.
  if (!Need(m, (array ? 1U : 0U) + (takes_value ? 1U : 0U))) return;
  // The value lies on top and must be popped before the index: with 3, 10 on the stack, an array
  // assignment stores 10 in element 3. Plain variables use element 0 in their key.
  const int32_t value = takes_value ? Pop(m) : 0;
  const VarKey key{access.scope, inst.operands[0], array ? Pop(m) : 0};
  const int32_t old = ReadVar(m.world, key);
  switch (access.op) {
    case STORE_PUSH: m.stack.push_back(old); return;
    case STORE_ASSIGN: WriteVar(m.world, key, value); return;
    // Counting in unsigned makes the largest value wrap to the smallest, where signed overflow
    // would be undefined.
    case STORE_INC: WriteVar(m.world, key, static_cast<int32_t>(static_cast<uint32_t>(old) + 1U)); return;
    case STORE_DEC: WriteVar(m.world, key, static_cast<int32_t>(static_cast<uint32_t>(old) - 1U)); return;
    default: break;
  }
  int32_t stored = 0;
  // The variable's old value is the left operand. When the operation fails, the run ends and the
  // variable is not written.
  if (!ApplyBinary(CompoundPcode(access.op), old, value, &stored)) {
    m.ending = ENDING_DIVIDE_BY_ZERO;
    return;
  }
  WriteVar(m.world, key, stored);
}

// The jumps. A case test that matches pops the value and jumps; otherwise
// the value stays for the next test.
void StepJump(const BodyCode& code, Machine& m, const CodeInstruction& inst) {
  switch (inst.pcode) {
    case PCD_GOTO: return JumpTo(code, m, inst.operands[0]);
    case PCD_IFGOTO:
    case PCD_IFNOTGOTO: {
      if (!Need(m, 1)) return;
      const bool holds = Pop(m) != 0;
      // IFGOTO jumps on a nonzero value and IFNOTGOTO on zero. For a popped 0, holds is false,
      // which equals the comparison only for IFNOTGOTO, so only that one jumps.
      if (holds == (inst.pcode == PCD_IFGOTO)) JumpTo(code, m, inst.operands[0]);
      return;
    }
    case PCD_CASEGOTO:
      if (!Need(m, 1)) return;
      if (m.stack.back() == inst.operands[0]) {
        Pop(m);
        JumpTo(code, m, inst.operands[1]);
      }
      return;
    case PCD_CASEGOTOSORTED: {
      if (!Need(m, 1)) return;
      // The values are pairs of a case value and its target, so a count of 4 tests entries 0 and
      // 2. The search is linear and does not depend on the table being sorted. The bound also
      // skips an unpaired last value.
      for (uint32_t i = 0; i + 1 < inst.values_count; i += 2) {
        if (code.values[inst.values_begin + i] != m.stack.back()) continue;
        Pop(m);
        return JumpTo(code, m, code.values[inst.values_begin + i + 1]);
      }
      return;
    }
    case PCD_GOTOSTACK:
      if (!Need(m, 1)) return;
      // The target comes from the stack at run time and gets the same check as one written in the
      // code.
      return JumpTo(code, m, Pop(m));
    default: m.ending = ENDING_UNSUPPORTED; return;
  }
}

void StepPush(const BodyCode& code, Machine& m, const CodeInstruction& inst) {
  // PUSHBYTES has a variable number of values, so they are kept in the body's shared value list
  // and not in the instruction's operands.
  if (inst.pcode == PCD_PUSHBYTES) {
    for (uint32_t i = 0; i < inst.values_count; i++) m.stack.push_back(code.values[inst.values_begin + i]);
    return;
  }
  if (inst.pcode == PCD_PUSHFUNCTION) {
    m.stack.push_back(inst.operands[0]);
    return;
  }
  // PUSHNUMBER, PUSHBYTE, PUSH2BYTES ... PUSH5BYTES: their operands.
  for (int i = 0; i < inst.operand_count; i++) m.stack.push_back(inst.operands[i]);
}

// CreateTranslation: STARTTRANSLATION takes the translation's number and
// opens a group, each range adds its arguments, ENDTRANSLATION makes the
// group one event, as a print group.
void StepTranslation(Machine& m, const CodeInstruction& inst, const PcodeSource& row) {
  if (!Need(m, static_cast<size_t>(row.pops))) return;
  std::vector<int32_t> values = PopArgs(m, static_cast<size_t>(row.pops));
  if (inst.pcode == PCD_STARTTRANSLATION) {
    m.prints.emplace_back();
    m.prints.back().values = std::move(values);
    return;
  }
  if (m.prints.empty()) {
    m.ending = ENDING_UNSUPPORTED;
    return;
  }
  PrintGroup& group = m.prints.back();
  if (inst.pcode != PCD_ENDTRANSLATION) {
    // The event's name collects the pcode of each range while the values run on in one flat list,
    // so two groups with equal values but different kinds of range remain different events.
    group.items += ' ';
    group.items += std::to_string(inst.pcode);
    group.values.insert(group.values.end(), values.begin(), values.end());
    return;
  }
  // The group must be moved out before pop_back, which destroys the element the reference points
  // to.
  PrintGroup done = std::move(group);
  m.prints.pop_back();
  AddEvent(m, pcode_names[inst.pcode] + done.items, std::move(done.values));
}

bool ClosesPrintGroup(int32_t pcode) {
  return pcode == PCD_ENDPRINT || pcode == PCD_ENDPRINTBOLD || pcode == PCD_ENDLOG ||
         pcode == PCD_SAVESTRING || pcode == PCD_ENDHUDMESSAGE || pcode == PCD_ENDHUDMESSAGEBOLD;
}

// The pcodes that open, divide and close a print group (its items are the
// print pcodes with a cast letter).
bool IsPrintGroupPcode(int32_t pcode) {
  return pcode == PCD_BEGINPRINT || pcode == PCD_MOREHUDMESSAGE || pcode == PCD_OPTHUDMESSAGE ||
         ClosesPrintGroup(pcode);
}

// Print items append to the innermost group; the closing pcodes make it an
// event, except SAVESTRING, which makes the group a string
// (StrParamResult). A hudmessage's arguments are whatever was pushed after
// MOREHUDMESSAGE.
void StepPrint(Machine& m, const CodeInstruction& inst, const PcodeSource& row) {
  if (inst.pcode == PCD_BEGINPRINT) {
    m.prints.emplace_back();
    return;
  }
  if (m.prints.empty()) {
    m.ending = ENDING_UNSUPPORTED;
    return;
  }
  PrintGroup& group = m.prints.back();
  if (inst.pcode == PCD_MOREHUDMESSAGE) {
    group.hud = true;
    // Remembers the stack height, so that the closing pcode can take everything above it: a mark
    // of 2 and a height of 8 at the end give 6 arguments.
    group.hud_mark = m.stack.size();
    return;
  }
  // Nothing to record: optional arguments are pushed above the same mark and are collected with
  // the others.
  if (inst.pcode == PCD_OPTHUDMESSAGE) return;
  if (!ClosesPrintGroup(inst.pcode)) {
    if (row.pops < 0 || !Need(m, static_cast<size_t>(row.pops))) return;
    const std::vector<int32_t> values = PopArgs(m, static_cast<size_t>(row.pops));
    // Appended piece by piece: GCC 12 takes a concatenation here for an
    // overlapping copy (-Wrestrict).
    group.items += ' ';
    group.items += std::to_string(inst.pcode);
    group.values.insert(group.values.end(), values.begin(), values.end());
    return;
  }
  PrintGroup done = std::move(group);
  m.prints.pop_back();
  std::vector<int32_t> values = std::move(done.values);
  if (inst.pcode == PCD_ENDHUDMESSAGE || inst.pcode == PCD_ENDHUDMESSAGEBOLD) {
    // A stack now lower than the mark means values from before the message were consumed. The
    // subtraction below would then wrap around, so the run ends here.
    if (!done.hud || m.stack.size() < done.hud_mark) {
      m.ending = ENDING_STACK_UNDERFLOW;
      return;
    }
    const std::vector<int32_t> args = PopArgs(m, m.stack.size() - done.hud_mark);
    values.insert(values.end(), args.begin(), args.end());
  }
  // Building a string is not an event; only its number goes back on the stack, for later code to
  // use.
  if (inst.pcode == PCD_SAVESTRING) {
    m.stack.push_back(StrParamResult(m.world, done.items, values));
    return;
  }
  AddEvent(m, pcode_names[inst.pcode] + done.items, std::move(values));
}

// Calls: module functions by CALL, CALLDISCARD and CALLSTACK; CALLFUNC;
// line specials in every form; and the built-ins with a pcode of their own.
void StepCall(Machine& m, const ModuleFacts& module, const CodeInstruction& inst,
              const PcodeSource& row) {
  const int32_t pcode = inst.pcode;
  if (pcode == PCD_CALL || pcode == PCD_CALLDISCARD || pcode == PCD_CALLSTACK) {
    int32_t function = inst.operands[0];
    // The function number lies above the arguments, so it must be popped before they are.
    if (pcode == PCD_CALLSTACK) {
      if (!Need(m, 1)) return;
      function = Pop(m);
    }
    if (function < 0 || static_cast<size_t>(function) >= module.functions.size()) {
      m.ending = ENDING_UNSUPPORTED;
      return;
    }
    const FunctionFacts& facts = module.functions[static_cast<size_t>(function)];
    if (!Need(m, static_cast<size_t>(facts.param_count))) return;
    std::vector<int32_t> args = PopArgs(m, static_cast<size_t>(facts.param_count));
    const int32_t result = AddEvent(m, "call " + std::to_string(function), std::move(args));
    // CALL and CALLSTACK leave one value even for a function that returns nothing, a 0, so the
    // stack height after them does not depend on the function. CALLDISCARD leaves none, though its
    // event is still recorded.
    if (pcode != PCD_CALLDISCARD) m.stack.push_back(facts.returns_value ? result : 0);
    return;
  }
  if (pcode == PCD_CALLFUNC) {
    const auto count = static_cast<size_t>(inst.operands[0]);
    if (inst.operands[0] < 0 || !Need(m, count)) return;
    std::vector<int32_t> args = PopArgs(m, count);
    m.stack.push_back(AddEvent(m, "callfunc " + std::to_string(inst.operands[1]), std::move(args)));
    return;
  }
  if (row.pops < 0 || row.pushes < 0) {
    m.ending = ENDING_UNSUPPORTED;
    return;
  }
  if (!Need(m, static_cast<size_t>(row.pops))) return;
  std::vector<int32_t> args = PopArgs(m, static_cast<size_t>(row.pops));
  std::string what;
  if (row.role == ROLE_SPECIAL) {
    // The direct forms carry the special and then its arguments.
    what = "special " + std::to_string(inst.operands[0]);
    // A row that pops nothing has its arguments in the instruction. Operands 80, 1, 2 give the
    // event "special 80" with the values 1, 2; a built-in has no leading number to skip, so its
    // arguments start at operand 0.
    if (row.pops == 0) args = Operands(inst, 1);
  } else {
    what = BuiltinEventName(pcode);
    if (row.pops == 0) args = Operands(inst, 0);
  }
  const int32_t result = AddEvent(m, std::move(what), std::move(args));
  // The first pushed value is the event's own result. Further ones are drawn with an index 1000
  // past the trace's length, so they do not reuse this event's index.
  for (int i = 0; i < row.pushes; i++) m.stack.push_back(i == 0 ? result : EventResult(m.world, m.trace.size() + 1000));
}

void StepStack(Machine& m, int32_t pcode) {
  if (pcode == PCD_DROP) {
    if (Need(m, 1)) Pop(m);
  } else if (pcode == PCD_DUP) {
    if (Need(m, 1)) m.stack.push_back(m.stack.back());
  } else if (pcode == PCD_SWAP) {
    if (Need(m, 2)) std::swap(m.stack[m.stack.size() - 1], m.stack[m.stack.size() - 2]);
  } else {
    m.ending = ENDING_UNSUPPORTED;
  }
}

void StepOperator(Machine& m, int32_t pcode, const PcodeSource& row) {
  if (row.pops == 1) {
    if (Need(m, 1)) m.stack.back() = ApplyUnary(pcode, m.stack.back());
    return;
  }
  if (!Need(m, 2)) return;
  // The right operand was pushed last and comes off first: 10, 2 and a subtraction give 8.
  // Swapping the two pops would break every operator that is not symmetric.
  const int32_t right = Pop(m);
  const int32_t left = Pop(m);
  int32_t out = 0;
  if (!ApplyBinary(pcode, left, right, &out)) {
    m.ending = ENDING_DIVIDE_BY_ZERO;
    return;
  }
  m.stack.push_back(out);
}

// terminate, suspend, restart, the returns and Delay.
void StepControl(Machine& m, const CodeInstruction& inst) {
  switch (inst.pcode) {
    case PCD_TERMINATE: m.ending = ENDING_TERMINATE; return;
    // A restart ends the run and is reported as its ending; the body is not run again from its
    // start.
    case PCD_RESTART: m.ending = ENDING_RESTART; return;
    // The ending stays unset, so the run goes on with the next instruction as if the script had
    // been resumed.
    case PCD_SUSPEND: AddEvent(m, "suspend", {}); return;
    case PCD_RETURNVOID: m.ending = ENDING_RETURN; return;
    case PCD_RETURNVAL:
      if (!Need(m, 1)) return;
      m.result = Pop(m);
      m.ending = ENDING_RETURN;
      return;
    case PCD_DELAY:
      if (Need(m, 1)) AddEvent(m, "Delay", {Pop(m)});
      return;
    case PCD_DELAYDIRECT:
    // The delay comes from the operand here and from the stack above, but the event is the same,
    // so both forms give equal traces.
    case PCD_DELAYDIRECTB: AddEvent(m, "Delay", {inst.operands[0]}); return;
    default: m.ending = ENDING_UNSUPPORTED; return;
  }
}

}  // namespace

// The binary search needs instructions in ascending order of offset. With offsets 8, 12, 20, a
// search for 16 stops at 20, which is not equal, and gives SIZE_MAX.
size_t InstructionAt(const BodyCode& code, int64_t offset) {
  const auto it = std::lower_bound(
      code.instructions.begin(), code.instructions.end(), offset,
      [](const CodeInstruction& inst, int64_t at) { return inst.offset < at; });
  if (it == code.instructions.end() || it->offset != offset) return SIZE_MAX;
  return static_cast<size_t>(it - code.instructions.begin());
}

// Keeps the source text up to its first parenthesis. Without one, find gives npos and substr keeps
// the whole text.
std::string BuiltinEventName(int32_t pcode) {
  const std::string source = PcodeSourceOf(pcode).source;
  return source.substr(0, source.find('('));
}

int32_t AddEvent(Machine& m, std::string what, std::vector<int32_t> values) {
  // The index is the trace's length before the event is added, so the first event has index 0.
  // Results thus depend on the order of events, and a missing or extra event shifts the index of
  // those after it.
  const int32_t result = EventResult(m.world, m.trace.size());
  m.trace.push_back(Event{std::move(what), std::move(values), result});
  // The event that reaches the bound is still in the trace. The caller finishes its step, and the
  // run stops before the next one.
  if (m.trace.size() >= m.limits.events) m.ending = ENDING_EVENT_BOUND;
  return result;
}

// Relies on the order of the enum: array scopes must come from VAR_SCRIPTARRAY on and plain scopes
// before it.
bool IsArrayScope(VarScope scope) { return scope >= VAR_SCRIPTARRAY; }

StoreAccess StoreAccessOf(int32_t pcode) {
  // The nine operations assign, push, add, sub, mul, div, mod, inc, dec in
  // pcode order, on script, map and world variables in turn (25 to 51); on
  // global variables (181 to 189) and script arrays (364 to 372); on map,
  // world and global arrays with push before assign (207, 226, 235).
  static constexpr StoreOp array_order[] = {STORE_PUSH, STORE_ASSIGN, STORE_ADD, STORE_SUB, STORE_MUL,
                                            STORE_DIV,  STORE_MOD,    STORE_INC, STORE_DEC};
  if (pcode >= 25 && pcode <= 51) {
    // Pcode 30 is 5 past the start: 5 % 3 = 2 chooses world and 5 / 3 = 1 chooses push. The casts
    // need both enums to keep the order of the pcodes.
    return {true, static_cast<VarScope>((pcode - 25) % 3), static_cast<StoreOp>((pcode - 25) / 3)};
  }
  if (pcode >= 181 && pcode <= 189) return {true, VAR_GLOBAL, static_cast<StoreOp>(pcode - 181)};
  if (pcode >= 364 && pcode <= 372) return {true, VAR_SCRIPTARRAY, static_cast<StoreOp>(pcode - 364)};
  if (pcode >= 207 && pcode <= 215) return {true, VAR_MAPARRAY, array_order[pcode - 207]};
  if (pcode >= 226 && pcode <= 234) return {true, VAR_WORLDARRAY, array_order[pcode - 226]};
  if (pcode >= 235 && pcode <= 243) return {true, VAR_GLOBALARRAY, array_order[pcode - 235]};
  // and, eor, or, shift left, shift right (291 to 325), each on script,
  // map, world and global variables and map, world and global arrays; and
  // on script arrays (373 to 377).
  static constexpr VarScope bit_scopes[] = {VAR_SCRIPT,   VAR_MAP,        VAR_WORLD,      VAR_GLOBAL,
                                            VAR_MAPARRAY, VAR_WORLDARRAY, VAR_GLOBALARRAY};
  if (pcode >= 291 && pcode <= 325) {
    // Here the scope changes fastest too: 300 is 9 past the start, so 9 % 7 = 2 is world and 9 / 7
    // = 1 is eor.
    return {true, bit_scopes[(pcode - 291) % 7], static_cast<StoreOp>(STORE_AND + (pcode - 291) / 7)};
  }
  if (pcode >= 373 && pcode <= 377) return {true, VAR_SCRIPTARRAY, static_cast<StoreOp>(STORE_AND + pcode - 373)};
  return {};
}

// Lets a compound assignment use the same ApplyBinary as the plain operator, so both compute
// alike. The operations without an operator give -1; StepStore has returned before it would ask
// for them.
int32_t CompoundPcode(StoreOp op) {
  switch (op) {
    case STORE_ADD: return PCD_ADD;
    case STORE_SUB: return PCD_SUBTRACT;
    case STORE_MUL: return PCD_MULTIPLY;
    case STORE_DIV: return PCD_DIVIDE;
    case STORE_MOD: return PCD_MODULUS;
    case STORE_AND: return PCD_ANDBITWISE;
    case STORE_EOR: return PCD_EORBITWISE;
    case STORE_OR: return PCD_ORBITWISE;
    case STORE_LS: return PCD_LSHIFT;
    case STORE_RS: return PCD_RSHIFT;
    default: return -1;
  }
}

void Step(const BodyCode& code, const ModuleFacts& module, Machine& m) {
  if (m.at >= code.instructions.size()) {
    m.ending = ENDING_FELL_OFF;
    return;
  }
  // Tested before counting, so a bound of N lets exactly N instructions run. Running off the end
  // is tested earlier still and wins when both apply.
  if (m.steps >= m.limits.steps) {
    m.ending = ENDING_STEP_BOUND;
    return;
  }
  m.steps++;
  const CodeInstruction& inst = code.instructions[m.at];
  // Advancing before the handler runs lets a jump simply overwrite the position, while all other
  // instructions fall through to the next.
  m.at++;
  // The range check must come before the table lookups below, which are indexed by pcode.
  if (!inst.known || inst.pcode < 0 || inst.pcode >= NUM_PCODES) {
    m.ending = ENDING_UNSUPPORTED;
    return;
  }
  const StoreAccess access = StoreAccessOf(inst.pcode);
  if (access.valid) return StepStore(m, inst, access);
  const PcodeSource& row = PcodeSourceOf(inst.pcode);
  if (inst.pcode == PCD_TAGSTRING) {
    // Tagging maps a library's string number to the engine's; the run
    // keeps the number the module wrote, as the tree's string does.
    if (!Need(m, 1)) return;
    return;
  }
  // Chosen by pcode ahead of the role switch, because these need the group handling in
  // StepTranslation whatever role their rows have.
  if (inst.pcode == PCD_STARTTRANSLATION || inst.pcode == PCD_TRANSLATIONRANGE1 ||
      inst.pcode == PCD_TRANSLATIONRANGE2 || inst.pcode == PCD_TRANSLATIONRANGE3 ||
      inst.pcode == PCD_ENDTRANSLATION) {
    return StepTranslation(m, inst, row);
  }
  switch (row.role) {
    case ROLE_NOP: return;
    case ROLE_PUSH: return StepPush(code, m, inst);
    case ROLE_OPERATOR: return StepOperator(m, inst.pcode, row);
    case ROLE_JUMP: return StepJump(code, m, inst);
    case ROLE_PRINT:
      // SetFont is filed with the prints but is a built-in of its own.
      if (row.cast == 0 && !IsPrintGroupPcode(inst.pcode)) return StepCall(m, module, inst, row);
      return StepPrint(m, inst, row);
    case ROLE_CONTROL: return StepControl(m, inst);
    case ROLE_STACK: return StepStack(m, inst.pcode);
    case ROLE_CALL:
    case ROLE_SPECIAL:
    case ROLE_BUILTIN: return StepCall(m, module, inst, row);
    case ROLE_ASSIGN:
    case ROLE_OTHER: break;
  }
  m.ending = ENDING_UNSUPPORTED;
}

// The loop ends for any body because a step either counts towards the step bound or sets the
// ending. All state lives in a fresh Machine, so nothing carries over from one run to another.
RunOutcome RunBytecode(const BodyCode& code, const ModuleFacts& module, uint64_t seed,
                       RunLimits limits) {
  Machine m;
  m.world.seed = seed;
  m.limits = limits;
  while (m.ending == ENDING_NONE) Step(code, module, m);
  RunOutcome outcome;
  outcome.trace = std::move(m.trace);
  outcome.variables = ChangedVariables(m.world);
  outcome.ending = m.ending;
  outcome.result = m.result;
  return outcome;
}

}  // namespace acs
