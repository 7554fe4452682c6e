// The pcode set of compiled ACS code: one number per operation, shared by
// both tools. Every row lives once in pcodes.def, expanded here once into
// the enumeration and once into pcode_info, the one table of what each
// pcode is: its mnemonic, its chunkview name, its operand shape (the operand
// count follows from it) and the scope of the variable it names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace acs {

enum Pcode {
#define PCODE(number, enum_name, mnemonic, chunkview_name, shape_kind, shape_count, scope_column) \
  PCD_##enum_name = (number),
#include "format/pcodes.def"
#undef PCODE
  NUM_PCODES
};

// chunkview knows pcodes 0 to 363; everything above is unknown to it.
constexpr int NUM_CHUNKVIEW_PCODES = 364;

// What follows a pcode in the code, in stream order. A byte-class operand
// and a 16-bit-class operand have no fixed width: how many bytes each takes
// in the two encodings, and whether it is signed, is the reading of the tool
// that decodes it. 4-byte operands are 4 bytes in both encodings.
enum OperandShapeKind : uint8_t {
  SHAPE_NONE,         // no operands
  SHAPE_END,          // no operands; may end a body (TERMINATE, RESTART, RETURNVOID, RETURNVAL)
  SHAPE_WORDS,        // `count` 4-byte operands in both encodings (PUSHNUMBER, the *DIRECT pcodes)
  SHAPE_JUMP,         // one 4-byte jump target, a file offset (GOTO, IFGOTO, IFNOTGOTO); may end a body
  SHAPE_CASEJUMP,     // 4-byte case value, 4-byte jump target (CASEGOTO); may end a body
  SHAPE_INDEX,        // one byte-class index: line special (LSPEC1..5), variable, array, function (CALL, CALLDISCARD, PUSHFUNCTION, LSPEC5RESULT)
  SHAPE_LSPECDIRECT,  // byte-class line special number, then `count` 4-byte arguments (LSPEC1DIRECT..LSPEC5DIRECT)
  SHAPE_BYTES,        // `count` byte-class values (PUSHBYTE, PUSH2BYTES..PUSH5BYTES, DELAYDIRECTB, RANDOMDIRECTB)
  SHAPE_LSPECDIRECTB, // a special number byte, then `count` argument bytes (LSPEC1DIRECTB..LSPEC5DIRECTB)
  SHAPE_CALLFUNC,     // byte-class argument count, 16-bit-class function index (CALLFUNC)
  SHAPE_PUSHBYTES,    // byte-class count, then that many byte-class values (PUSHBYTES)
  SHAPE_CASETABLE,    // aligned to 4: int32 count, then `count` pairs of int32 value and target (CASEGOTOSORTED)
};

// `count` is used by SHAPE_WORDS, SHAPE_LSPECDIRECT, SHAPE_BYTES and
// SHAPE_LSPECDIRECTB and is 0 for every other kind.
struct OperandShape {
  OperandShapeKind kind;
  uint8_t count;
};

// The number of operands that follow a pcode of `shape` in the code; -1
// where the operands carry their own length (PUSHBYTES, CASEGOTOSORTED).
constexpr int ShapeOperandCount(OperandShape shape) {
  switch (shape.kind) {
    case SHAPE_NONE:
    case SHAPE_END: return 0;
    case SHAPE_WORDS:
    case SHAPE_BYTES: return shape.count;
    case SHAPE_LSPECDIRECT:
    case SHAPE_LSPECDIRECTB: return shape.count + 1;  // the special number, then the arguments
    case SHAPE_INDEX:
    case SHAPE_JUMP: return 1;
    case SHAPE_CASEJUMP:
    case SHAPE_CALLFUNC: return 2;
    case SHAPE_PUSHBYTES:
    case SHAPE_CASETABLE: return -1;
  }
  return -1;
}

// The scope of the variable or array that the index operand of a variable
// pcode names.
enum VariableScope : uint8_t {
  SCOPE_NONE,    // not a variable pcode
  SCOPE_SCRIPT,  // a parameter or local variable of the body, or an array of it
  SCOPE_MAP,
  SCOPE_WORLD,
  SCOPE_GLOBAL,
};

// A value of the scope column of pcodes.def: the scope, and whether the
// index is an array's number.
struct ScopeColumn {
  VariableScope scope;
  bool array;
};
inline constexpr ScopeColumn SCOPE_COLUMN_NONE{SCOPE_NONE, false};
inline constexpr ScopeColumn SCOPE_COLUMN_SCRIPT{SCOPE_SCRIPT, false};
inline constexpr ScopeColumn SCOPE_COLUMN_MAP{SCOPE_MAP, false};
inline constexpr ScopeColumn SCOPE_COLUMN_WORLD{SCOPE_WORLD, false};
inline constexpr ScopeColumn SCOPE_COLUMN_GLOBAL{SCOPE_GLOBAL, false};
inline constexpr ScopeColumn SCOPE_COLUMN_SCRIPT_ARRAY{SCOPE_SCRIPT, true};
inline constexpr ScopeColumn SCOPE_COLUMN_MAP_ARRAY{SCOPE_MAP, true};
inline constexpr ScopeColumn SCOPE_COLUMN_WORLD_ARRAY{SCOPE_WORLD, true};
inline constexpr ScopeColumn SCOPE_COLUMN_GLOBAL_ARRAY{SCOPE_GLOBAL, true};

// One pcode's facts.
struct PcodeInfo {
  int number;
  const char* mnemonic;        // the disassembler's upper-case mnemonic
  const char* chunkview_name;  // chunkview's lower-case name; nullptr from 364 on
  OperandShape shape;
  VariableScope scope;         // of the index operand (operand 0); SCOPE_NONE for the others
  bool array;                  // the index is an array's number, not a variable's
  int operand_count;           // ShapeOperandCount(shape)
};

// Every pcode 0 to 380, indexed by its number.
inline constexpr PcodeInfo pcode_info[NUM_PCODES] = {
#define PCODE(number, enum_name, mnemonic, chunkview_name, shape_kind, shape_count, scope_column) \
  {(number),                                                                                    \
   mnemonic,                                                                                    \
   chunkview_name,                                                                              \
   {SHAPE_##shape_kind, (shape_count)},                                                         \
   SCOPE_COLUMN_##scope_column.scope,                                                           \
   SCOPE_COLUMN_##scope_column.array,                                                           \
   ShapeOperandCount({SHAPE_##shape_kind, (shape_count)})},
#include "format/pcodes.def"
#undef PCODE
};

// The operand shape of every pcode 0 to 380 (pcode_info's column, for the
// decoder's tables).
inline constexpr auto pcode_shapes = [] {
  std::array<OperandShape, NUM_PCODES> shapes{};
  for (int i = 0; i < NUM_PCODES; i++) shapes[static_cast<std::size_t>(i)] = pcode_info[i].shape;
  return shapes;
}();

// Upper-case mnemonics of the disassembler, indexed by pcode 0 to 380.
inline constexpr auto pcode_names = [] {
  std::array<const char*, NUM_PCODES> names{};
  for (int i = 0; i < NUM_PCODES; i++) names[static_cast<std::size_t>(i)] = pcode_info[i].mnemonic;
  return names;
}();

// Operand counts of every pcode 0 to 380.
inline constexpr auto pcode_operand_counts = [] {
  std::array<int, NUM_PCODES> counts{};
  for (int i = 0; i < NUM_PCODES; i++) counts[static_cast<std::size_t>(i)] = pcode_info[i].operand_count;
  return counts;
}();

}  // namespace acs
