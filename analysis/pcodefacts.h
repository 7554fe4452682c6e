// What a pcode means beyond its operand shape, as the views need it: the
// scope of the variable an index operand names, whether the pcode calls a
// line special, a function of the module or a built-in, and how it moves
// control (falls through, jumps, branches, ends the body). Tables made at
// compile time from pcode_info (format/pcodes.h), whose scope column names
// each variable pcode's scope, so that no view restates a pcode number.
#pragma once

#include <array>
#include <cstdint>

#include "format/pcodes.h"

namespace acs {

// How an instruction moves control.
enum ControlKind : uint8_t {
  CONTROL_NEXT,         // on to the next instruction
  CONTROL_END,          // TERMINATE, RESTART, RETURNVOID, RETURNVAL: leaves the body
  CONTROL_GOTO,         // GOTO: to its target only
  CONTROL_BRANCH,       // IFGOTO, IFNOTGOTO, CASEGOTO: to its target or on
  CONTROL_CASE_TABLE,   // CASEGOTOSORTED: to a case's target or on
  CONTROL_GOTO_STACK,   // GOTOSTACK: to an address from the stack, which the code does not show
};

enum CallKind : uint8_t {
  CALL_NONE,
  CALL_FUNCTION,  // CALL, CALLDISCARD: a function of the module, by index (operand 0)
  CALL_SPECIAL,   // LSPEC1..5, their DIRECT and DIRECTB forms, LSPEC5RESULT: the special (operand 0)
  CALL_BUILTIN,   // CALLFUNC: a built-in function by index (operand 1), operand 0 arguments
};

struct PcodeMeaning {
  VariableScope scope = SCOPE_NONE;  // of the index operand (operand 0)
  bool array = false;                // the index is an array's number
  CallKind call = CALL_NONE;
  ControlKind control = CONTROL_NEXT;
};

namespace detail {

// The variable's scope and kind are the scope column of pcodes.def.
constexpr PcodeMeaning MeaningOf(int pcode) {
  PcodeMeaning meaning;
  meaning.scope = pcode_info[pcode].scope;
  meaning.array = pcode_info[pcode].array;
  const OperandShapeKind shape = pcode_shapes[pcode].kind;
  if (pcode == PCD_CALL || pcode == PCD_CALLDISCARD) meaning.call = CALL_FUNCTION;
  if (pcode == PCD_CALLFUNC) meaning.call = CALL_BUILTIN;
  // (GETINVASIONWAVE and GETINVASIONSTATE print as LSPEC6 and LSPEC6DIRECT
  // but call no special.)
  if ((pcode >= PCD_LSPEC1 && pcode <= PCD_LSPEC5DIRECT) || pcode == PCD_LSPEC5RESULT ||
      (pcode >= PCD_LSPEC1DIRECTB && pcode <= PCD_LSPEC5DIRECTB)) {
    meaning.call = CALL_SPECIAL;
  }
  if (shape == SHAPE_END) meaning.control = CONTROL_END;
  if (shape == SHAPE_JUMP || shape == SHAPE_CASEJUMP) {
    meaning.control = pcode == PCD_GOTO ? CONTROL_GOTO : CONTROL_BRANCH;
  }
  if (shape == SHAPE_CASETABLE) meaning.control = CONTROL_CASE_TABLE;
  if (pcode == PCD_GOTOSTACK) meaning.control = CONTROL_GOTO_STACK;
  return meaning;
}

}  // namespace detail

inline constexpr std::array<PcodeMeaning, NUM_PCODES> pcode_meanings = [] {
  std::array<PcodeMeaning, NUM_PCODES> table{};
  for (int p = 0; p < NUM_PCODES; ++p) table[static_cast<size_t>(p)] = detail::MeaningOf(p);
  return table;
}();

// The meaning of a decoded pcode; the empty meaning for one outside the set.
constexpr PcodeMeaning MeaningOfPcode(int32_t pcode) {
  return static_cast<uint32_t>(pcode) < static_cast<uint32_t>(NUM_PCODES)
             ? pcode_meanings[static_cast<size_t>(pcode)]
             : PcodeMeaning{};
}

static_assert(pcode_meanings[PCD_PUSHSCRIPTVAR].scope == SCOPE_SCRIPT);
static_assert(pcode_meanings[PCD_EORWORLDVAR].scope == SCOPE_WORLD);
static_assert(pcode_meanings[PCD_DECGLOBALVAR].scope == SCOPE_GLOBAL);
static_assert(pcode_meanings[PCD_PUSHMAPARRAY].scope == SCOPE_MAP && pcode_meanings[PCD_PUSHMAPARRAY].array);
static_assert(pcode_meanings[PCD_RSSCRIPTARRAY].scope == SCOPE_SCRIPT && pcode_meanings[PCD_RSSCRIPTARRAY].array);
static_assert(pcode_meanings[PCD_PRINTMAPCHARARRAY].scope == SCOPE_NONE);
static_assert(pcode_meanings[PCD_GETCVAR].scope == SCOPE_NONE);
static_assert(pcode_meanings[PCD_LSPEC5RESULT].call == CALL_SPECIAL);
static_assert(pcode_meanings[PCD_LSPEC3DIRECTB].call == CALL_SPECIAL);
static_assert(pcode_meanings[PCD_GETINVASIONWAVE].call == CALL_NONE);
static_assert(pcode_meanings[PCD_IFNOTGOTO].control == CONTROL_BRANCH);

// The transfers after which the code does not go on to the next
// instruction: an end, GOTO and GOTOSTACK.
constexpr bool IsUnconditionalTransfer(ControlKind control) {
  return control == CONTROL_END || control == CONTROL_GOTO || control == CONTROL_GOTO_STACK;
}

}  // namespace acs
