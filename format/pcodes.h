// The pcode set of compiled ACS code: one number per operation, shared by
// both tools. Every row lives once in pcodes.def; the enumeration, the
// disassembler's mnemonics, chunkview's table, the operand counts and the
// operand shapes are all generated from it.
#pragma once

#include <array>
#include <cstdint>

namespace acs {

enum Pcode {
#define PCODE(number, enum_name, mnemonic, chunkview_name, operand_count, shape_kind, shape_count) \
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

// The operand shape of every pcode 0 to 380.
constexpr OperandShape pcode_shapes[NUM_PCODES] = {
#define PCODE(number, enum_name, mnemonic, chunkview_name, operand_count, shape_kind, shape_count) \
  {SHAPE_##shape_kind, (shape_count)},
#include "format/pcodes.def"
#undef PCODE
};

// Operand count of a pcode: the number of operands that follow it in the
// code; -1 where the operands carry their own length (PUSHBYTES and
// CASEGOTOSORTED).
struct PcodeInfo {
  const char* name;  // chunkview's lower-case name
  int operand_count;
};

// Upper-case mnemonics of the disassembler, indexed by pcode 0 to 380.
extern const char* const pcode_names[NUM_PCODES];

// Operand counts of every pcode 0 to 380.
extern const int pcode_operand_counts[NUM_PCODES];

// chunkview's table, indexed by pcode 0 to 363.
extern const std::array<PcodeInfo, NUM_CHUNKVIEW_PCODES> chunkview_pcodes;

}  // namespace acs
