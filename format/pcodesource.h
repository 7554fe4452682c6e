// What each pcode stands for in ACS source, for the decompiler: its stack
// effect (how many values it takes and leaves, or the rule when an operand
// or another instruction decides the count) and its source form (the role,
// the ACS name of a built-in or keyword, the cast letter of a print item).
//
// The rows are generated from pcodes-source.tsv, with the project's
// corrections in format/pcodes-source-fixes.tsv, by
// format/GeneratePcodeSource.cmake, and committed (pcodesourcetable.h); the
// checks below hold them to pcodes.def at compile time, so a pcode table
// that moves or renames a row stops the build instead of shifting every
// stack effect by one.
#pragma once

#include <cstdint>

#include "format/pcodes.h"

namespace acs {

enum PcodeRole : uint8_t {
  ROLE_NOP,
  ROLE_PUSH,      // pushes a constant, a variable or an array element
  ROLE_ASSIGN,    // stores to a variable or an array element (=, +=, ++, ...)
  ROLE_OPERATOR,  // an operator of the language (+, ==, !, ...)
  ROLE_JUMP,      // control flow: GOTO, IFGOTO, IFNOTGOTO, the case jumps, GOTOSTACK
  ROLE_CALL,      // a call of a module function (CALL, CALLDISCARD, CALLSTACK)
  ROLE_SPECIAL,   // a line special, by the number it carries
  ROLE_BUILTIN,   // a built-in function with a pcode of its own, or CALLFUNC
  ROLE_PRINT,     // a piece of a print or hudmessage statement
  ROLE_CONTROL,   // terminate, suspend, restart, return, Delay
  ROLE_STACK,     // DROP, DUP, SWAP
  ROLE_OTHER,     // no source form the usual compilers write
};

// How a stack count is found when the table gives none (count -1).
enum StackRule : uint8_t {
  STACK_FIXED,       // the count in the row
  STACK_OPERAND,     // the first operand (CALLFUNC's argument count, PUSHBYTES' count)
  STACK_CALLED,      // the parameter count of the function the first operand names (CALL)
  STACK_REFERENCED,  // 1 and the parameter count of the function on top (CALLSTACK)
  STACK_CASE,        // 1 when a case matches, else 0 (CASEGOTO, CASEGOTOSORTED)
  STACK_HUDMESSAGE,  // 6 and the values pushed after OPTHUDMESSAGE
  STACK_UNKNOWN,     // the data knows none: a pcode the usual compilers never write
};

struct PcodeSource {
  int16_t number;
  const char* mnemonic;
  PcodeRole role;
  int16_t pops;  // -1: pop_rule decides
  int16_t pushes;
  StackRule pop_rule;
  StackRule push_rule;
  char cast;        // a print item's cast letter ('s' for PRINTSTRING), 0 for other rows
  bool documented;  // a documentation page confirmed the spelling and parameters
  const char* name;    // the ACS name: "Random", "Print", "terminate"; "" when none
  const char* source;  // the source form as the data writes it
};

#include "format/pcodesourcetable.h"

constexpr const PcodeSource& PcodeSourceOf(int32_t pcode) { return pcodesources[pcode]; }

namespace pcode_source_check {


constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr bool Contains(const char* text, const char* part) {
  for (; *text != '\0'; ++text) {
    const char* a = text;
    const char* b = part;
    while (*b != '\0' && *a == *b) ++a, ++b;
    if (*b == '\0') return true;
  }
  return false;
}

// Every row of pcodes.def has its row here, with its number and mnemonic.
// A count that a rule takes from an operand needs the operand, and a DIRECT
// form (its arguments are operands) takes nothing from the stack.
consteval bool TableMatchesDefinitions() {
  if (sizeof(pcodesources) / sizeof(pcodesources[0]) != sizeof(pcode_info) / sizeof(pcode_info[0])) return false;
  int i = 0;
  for (const PcodeInfo& def : pcode_info) {
    const PcodeSource& row = pcodesources[i];
    if (row.number != def.number || def.number != i || !SameText(row.mnemonic, def.mnemonic)) return false;
    const bool reads_operand = row.pop_rule == STACK_OPERAND || row.push_rule == STACK_OPERAND ||
                              row.pop_rule == STACK_CALLED;
    if (reads_operand && def.operand_count == 0) return false;
    if (Contains(def.mnemonic, "DIRECT") && row.pops != 0 && row.pop_rule != STACK_UNKNOWN) return false;
    if ((row.pops < 0) != (row.pop_rule != STACK_FIXED) || (row.pushes < 0) != (row.push_rule != STACK_FIXED)) {
      return false;
    }
    ++i;
  }
  return true;
}
static_assert(TableMatchesDefinitions(),
              "pcodesourcetable.h does not match pcodes.def: regenerate it (format/GeneratePcodeSource.cmake)");

}  // namespace pcode_source_check
}  // namespace acs
