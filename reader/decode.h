// The instruction decoder of both tools and the two ways they read the same
// bytes (Dialect). What follows each pcode is its operand shape in
// pcode_shapes (format/pcodes.h); how wide a byte-class operand is, and
// whether it is signed, is the dialect's reading.
//
// DecodeInstruction reads one instruction at the cursor: the pcode, and for a
// pcode inside the dialect's table its operands. It never looks at what the
// instruction means (where a body ends is each tool's rule).
#pragma once

#include <cstdint>

#include "bytecursor.h"
#include "container.h"
#include "pcodes.h"

// How small-encoding pcodes with a first byte of 240 or more are read.
enum EscapeRule : uint8_t {
  ESCAPE_PAGED,  // 240 + (b - 240) * 256 + c: F0 05 is 245, F1 05 is 501
  ESCAPE_ADDED,  // b + c: F0 05 is 245, F1 05 is 246
};

// One tool's reading of the bytes. Every field is a difference between the
// two tools that shows in their output; skarveldialect and viewerdialect
// below are the only values.
struct Dialect {
  // Width, in the big encoding, of the byte operands of the byte pushes and
  // direct-byte pcodes (SHAPE_BYTES, SHAPE_LSPECDIRECTB, SHAPE_PUSHBYTES: the
  // count and the values). skarvel 4: PUSHBYTE 7 is 8 bytes, as every
  // byte-class operand of the big encoding. Viewer 1: those bytes are single
  // bytes in both encodings. Every other byte-class operand is 4 bytes in the
  // big encoding for both.
  int bigbytewidth;
  // Byte-class operands of one byte read signed (-128 to 127): the viewer
  // prints the byte 0x80 as -128. skarvel reads them 0 to 255. Either way
  // the line special's number (the lead byte of SHAPE_LSPECDIRECT and
  // SHAPE_LSPECDIRECTB) and the count of PUSHBYTES are unsigned.
  bool signedbytes;
  // The rule for small-encoding pcodes of 240 and above.
  EscapeRule escape;
  // The type and parameter bytes of 8-byte SPTR entries and the three count
  // bytes of FUNC entries read signed (viewer: the byte 0x80 is -128) or
  // unsigned (skarvel: 128).
  bool signedentrybytes;
  // Pcodes below this number are known and have their operands read; the
  // others are decoded with no operands (skarvel 381: UNKNOWN lines, then on;
  // viewer 364: "unknown pcode", the range ends).
  int pcodecount;
  // CASEGOTOSORTED: the cursor passes over the table's pairs (skarvel: it
  // prints none, and many bodies may share one large table), failing where
  // they would run past the end of the file; or it stops after the count
  // (viewer: it prints every pair that fits, then a cut notice).
  bool passcasetable;
};

constexpr Dialect skarveldialect{
    .bigbytewidth = 4,
    .signedbytes = false,
    .escape = ESCAPE_PAGED,
    .signedentrybytes = false,
    .pcodecount = NUM_PCODES,
    .passcasetable = true,
};

constexpr Dialect viewerdialect{
    .bigbytewidth = 1,
    .signedbytes = true,
    .escape = ESCAPE_ADDED,
    .signedentrybytes = true,
    .pcodecount = NUM_VIEWER_PCODES,
    .passcasetable = false,
};

// The most operands one instruction has (LSPEC5DIRECT, SPAWNDIRECT,
// LSPEC5DIRECTB).
constexpr int MAX_OPERANDS = 6;

// One decoded instruction. Positions are exact; `end` is where the next
// instruction begins.
struct Instruction {
  int64_t offset = 0;  // file position of the pcode's first byte
  int64_t end = 0;     // position after its last byte: after the pushed values; for a case
                       // table after its pairs (passcasetable) or after its count
  int32_t pcode = 0;   // as decoded, also outside the dialect's table
  bool known = false;  // pcode within the dialect's table: its operands were read
  OperandShapeKind shape = SHAPE_NONE;  // SHAPE_NONE when not known
  int operandcount = 0;                 // operands read and stored (not PUSHBYTES' values)
  int32_t operands[MAX_OPERANDS] = {};  // in stream order, as the dialect reads them; the
                                        // ones from operandcount on are left as they were
  // PUSHBYTES: the values are passed over, not kept (a push may hold
  // millions); ReadPushedValue reads them again from `valueoffset`.
  int32_t valuecount = 0;    // as read; a negative count (big encoding, skarvel) pushes none
  int64_t valueoffset = 0;   // position of the first value
  uint8_t valuewidth = 0;    // bytes per value
  bool valuesigned = false;  // one-byte values read signed
  // CASEGOTOSORTED: the aligned table.
  int64_t casetable = 0;     // position of its int32 count
  int32_t casecount = 0;     // the count as stored
};

// Decodes the instruction at the cursor (into *out, every field set, for a
// caller that keeps a list of them). When the cursor fails on the way
// (the instruction does not fit in the file), the result holds what was read
// up to there, `offset` included; check Failed(cursor).
void DecodeInstruction(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect, Instruction* out);
inline Instruction DecodeInstruction(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect) {
  Instruction inst;
  DecodeInstruction(cursor, encoding, dialect, &inst);
  return inst;
}

// Only the pcode at the cursor, in the encoding and the dialect's escape
// rule (skarvel reads the pcode after a body's last instruction and no more).
int32_t ReadPcode(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect);

// One pushed value at the cursor, read as `instruction` says (seek to
// valueoffset first; the values follow one another).
int32_t ReadPushedValue(Cursor& cursor, const Instruction& instruction);

// One case of a table at the cursor: int32 value, int32 jump target.
struct CaseEntry {
  int32_t value = 0;
  int32_t target = 0;
};
CaseEntry ReadCaseEntry(Cursor& cursor);
