// The instruction decoder of both tools and the two ways they read the same
// bytes (Dialect). What follows each pcode is its operand shape in
// pcode_shapes (format/pcodes.h); how wide a byte-class operand is, and
// whether it is signed, is the dialect's reading.
//
// DecodeInstruction reads one instruction at the cursor: the pcode, and for a
// pcode inside the dialect's table its operands. It never looks at what the
// instruction means (where a body ends is each tool's rule).
//
// It is the inner loop of both tools, so it comes in two forms of one
// decoder: DecodeInstructionIn<encoding, dialect>, inline and made for one
// encoding and one dialect at compile time (every dialect test folds away),
// which reads an instruction of fixed size that lies whole in the cursor's
// window with one bounds check; and DecodeInstruction, the checked form for
// everything else (the end of the window or of the file, PUSHBYTES, case
// tables, unknown pcodes), to which the inline form hands over. Both read
// the operands of the fixed shapes through ReadFixedOperands below.
#pragma once

#include <array>
#include <cstddef>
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

  friend constexpr bool operator==(const Dialect&, const Dialect&) = default;
};

inline constexpr Dialect skarveldialect{
    .bigbytewidth = 4,
    .signedbytes = false,
    .escape = ESCAPE_PAGED,
    .signedentrybytes = false,
    .pcodecount = NUM_PCODES,
    .passcasetable = true,
};

inline constexpr Dialect viewerdialect{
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
// instruction begins. The decoder sets offset, end, pcode, known, shape and
// operandcount, and the fields of the instruction's own shape; the others
// keep what they held (a caller reuses one record for many instructions,
// and clearing it each time costs more than the decoding).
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
  // PUSHBYTES (set for it only): the values are passed over, not kept (a
  // push may hold millions); ReadPushedValue reads them again from
  // `valueoffset`.
  int32_t valuecount = 0;    // as read; a negative count (big encoding, skarvel) pushes none
  int64_t valueoffset = 0;   // position of the first value
  uint8_t valuewidth = 0;    // bytes per value
  bool valuesigned = false;  // one-byte values read signed
  // CASEGOTOSORTED (set for it only): the aligned table.
  int64_t casetable = 0;     // position of its int32 count
  int32_t casecount = 0;     // the count as stored
};

// Decodes the instruction at the cursor into *out (see Instruction for the
// fields it sets), every read checked. When the cursor fails on the way (the
// instruction does not fit in the file), the result holds what was read up
// to there, `offset` included; check Failed(cursor). Works for any dialect;
// for skarveldialect and viewerdialect the hot loops call
// DecodeInstructionIn, which gives the same result.
void DecodeInstruction(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect, Instruction* out);
// The same, into a fresh record (for a caller that keeps a list of them).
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
inline int32_t ReadPushedValue(Cursor& cursor, const Instruction& instruction);

// One case of a table at the cursor: int32 value, int32 jump target.
struct CaseEntry {
  int32_t value = 0;
  int32_t target = 0;
};
inline CaseEntry ReadCaseEntry(Cursor& cursor) {
  CaseEntry entry;
  entry.value = ReadI32(cursor);
  entry.target = ReadI32(cursor);
  return entry;
}

// ---------------------------------------------------------------------------
// The decoder's shared core and its inline form.

// Reads of the operands straight from a window whose bytes were checked to be
// there (one bounds check for the whole instruction).
struct WindowReads {
  const uint8_t* p;
  uint8_t U8() { return *p++; }
  int16_t I16() {
    const int16_t value = LoadInt16(p);
    p += 2;
    return value;
  }
  int32_t I32() {
    const int32_t value = LoadInt32(p);
    p += 4;
    return value;
  }
};

// Reads through the cursor, each one checked.
struct CursorReads {
  Cursor& cursor;
  uint8_t U8() { return ReadU8(cursor); }
  int16_t I16() { return ReadI16(cursor); }
  int32_t I32() { return ReadI32(cursor); }
};

// A byte-class operand: 4 bytes when `width` is 4, else one byte, signed or
// not (PUSHBYTES' count and values).
template <class Reads> inline int32_t ByteClassOperand(Reads& reads, int width, bool issigned) {
  if (width == 4) return reads.I32();
  const uint8_t b = reads.U8();
  return issigned ? static_cast<int8_t>(b) : b;
}

// How the operands of a shape of fixed size (every one but SHAPE_PUSHBYTES
// and SHAPE_CASETABLE) lie in one encoding and dialect: an optional lead byte,
// then `restcount` values of one width. Index operands, special numbers and
// CALLFUNC's argument count are 4 bytes wide in the big encoding for both
// tools, one byte in the small one; the operands of the byte pushes and
// direct-byte pcodes have the dialect's width in the big encoding
// (bigbytewidth) and one byte in the small one. A 4-byte byte-class operand
// is a plain word, so in the big encoding most shapes are words only.
enum LeadKind : uint8_t { LEAD_NONE, LEAD_BYTE, LEAD_SIGNEDBYTE };
enum RestKind : uint8_t { REST_WORD, REST_BYTE, REST_SIGNEDBYTE, REST_HALF };

struct OperandLayout {
  OperandShapeKind kind = SHAPE_NONE;
  uint8_t size = 0;  // bytes after the pcode; VARIABLE_SIZE when not a fixed shape
  LeadKind lead = LEAD_NONE;
  RestKind rest = REST_WORD;
  uint8_t restcount = 0;
};

constexpr uint8_t VARIABLE_SIZE = 0xFF;

// The layout of `shape` where byte-class indexes are `indexwidth` bytes (4 in
// the big encoding, 1 in the small one) and the byte pushes' operands
// `pushwidth` bytes.
constexpr OperandLayout LayoutOf(OperandShape shape, int indexwidth, int pushwidth, bool signedbytes) {
  OperandLayout layout;
  layout.kind = shape.kind;
  const RestKind bytes = signedbytes ? REST_SIGNEDBYTE : REST_BYTE;
  const LeadKind lead = signedbytes ? LEAD_SIGNEDBYTE : LEAD_BYTE;
  const int count = shape.count;
  int n = 0;  // rest values
  switch (shape.kind) {
    case SHAPE_NONE:
    case SHAPE_END: break;
    case SHAPE_WORDS: n = count; break;
    case SHAPE_JUMP: n = 1; break;
    case SHAPE_CASEJUMP: n = 2; break;  // the case value, the target
    case SHAPE_INDEX:
      n = 1;
      if (indexwidth == 1) layout.rest = bytes;
      break;
    case SHAPE_LSPECDIRECT:  // the special's number is unsigned
      n = count;
      if (indexwidth == 4) n++;
      else layout.lead = LEAD_BYTE;
      break;
    case SHAPE_BYTES:
      n = count;
      if (pushwidth == 1) layout.rest = bytes;
      break;
    case SHAPE_LSPECDIRECTB:  // the special's number is unsigned
      n = count;
      if (pushwidth == 4) {
        n++;
      } else {
        layout.lead = LEAD_BYTE;
        layout.rest = bytes;
      }
      break;
    case SHAPE_CALLFUNC:  // the argument count, the function index
      if (indexwidth == 4) {
        n = 2;
      } else {
        layout.lead = lead;
        layout.rest = REST_HALF;
        n = 1;
      }
      break;
    case SHAPE_PUSHBYTES:
    case SHAPE_CASETABLE:
      layout.size = VARIABLE_SIZE;
      return layout;
  }
  const int width = layout.rest == REST_WORD ? 4 : layout.rest == REST_HALF ? 2 : 1;
  layout.restcount = static_cast<uint8_t>(n);
  layout.size = static_cast<uint8_t>((layout.lead == LEAD_NONE ? 0 : 1) + n * width);
  return layout;
}

// Reads the operands of a fixed layout into `operands`, in stream order;
// returns how many.
template <class Reads>
inline int ReadOperands(Reads& reads, const OperandLayout& layout, int32_t* operands) {
  int n = 0;
  if (layout.lead != LEAD_NONE) {
    const uint8_t b = reads.U8();
    operands[n++] = layout.lead == LEAD_SIGNEDBYTE ? static_cast<int8_t>(b) : b;
  }
  const int count = layout.restcount;
  switch (layout.rest) {
    case REST_WORD:
      for (int i = 0; i < count; i++) operands[n++] = reads.I32();
      break;
    case REST_BYTE:
      for (int i = 0; i < count; i++) operands[n++] = reads.U8();
      break;
    case REST_SIGNEDBYTE:
      for (int i = 0; i < count; i++) operands[n++] = static_cast<int8_t>(reads.U8());
      break;
    case REST_HALF:
      for (int i = 0; i < count; i++) operands[n++] = reads.I16();
      break;
  }
  return n;
}

// The layout of every pcode in one encoding and dialect, made at compile
// time; the pcodes outside the dialect's table are VARIABLE_SIZE too.
template <CodeEncoding encoding, const Dialect& dialect>
inline constexpr std::array<OperandLayout, NUM_PCODES> operandlayouts = [] {
  std::array<OperandLayout, NUM_PCODES> layouts{};
  for (int pcode = 0; pcode < NUM_PCODES; pcode++) {
    OperandLayout& layout = layouts[static_cast<size_t>(pcode)];
    layout = LayoutOf(pcode_shapes[pcode], encoding == ENCODING_BIG ? 4 : 1,
                      encoding == ENCODING_BIG ? dialect.bigbytewidth : 1, dialect.signedbytes);
    if (pcode >= dialect.pcodecount) layout.size = VARIABLE_SIZE;
  }
  return layouts;
}();

// DecodeInstruction for one encoding and one of the two named dialects,
// inline: an instruction of fixed size whose bytes all lie in the window is
// read with one bounds check, `end` exact; anything else goes to the checked
// form from the cursor's position, which has not moved. Same result as
// DecodeInstruction(cursor, encoding, dialect, out).
template <CodeEncoding encoding, const Dialect& dialect>
inline void DecodeInstructionIn(Cursor& cursor, Instruction* out) {
  static_assert(dialect == skarveldialect || dialect == viewerdialect);
  const uint8_t* p = cursor.next;
  const ptrdiff_t left = cursor.limit - p;
  uint32_t pcode;
  int pcodesize;
  if constexpr (encoding == ENCODING_BIG) {
    if (left < 4) return DecodeInstruction(cursor, encoding, dialect, out);
    pcode = static_cast<uint32_t>(LoadInt32(p));
    pcodesize = 4;
  } else {
    if (left < 2) return DecodeInstruction(cursor, encoding, dialect, out);
    pcode = p[0];
    pcodesize = 1;
    if (pcode >= COMPACT_PCODE_ESCAPE) {
      if constexpr (dialect.escape == ESCAPE_ADDED) {
        pcode += p[1];
      } else {
        pcode = COMPACT_PCODE_ESCAPE + (pcode - COMPACT_PCODE_ESCAPE) * 256 + p[1];
      }
      pcodesize = 2;
    }
  }
  if (pcode >= static_cast<uint32_t>(NUM_PCODES)) return DecodeInstruction(cursor, encoding, dialect, out);
  const OperandLayout& layout = operandlayouts<encoding, dialect>[pcode];
  const int size = layout.size;
  if (size == VARIABLE_SIZE || left - pcodesize < size) return DecodeInstruction(cursor, encoding, dialect, out);
  Instruction& inst = *out;
  inst.offset = Position(cursor);
  inst.pcode = static_cast<int32_t>(pcode);
  inst.known = true;
  inst.shape = layout.kind;
  WindowReads reads{p + pcodesize};
  inst.operandcount = ReadOperands(reads, layout, inst.operands);
  cursor.next = p + pcodesize + size;
  inst.end = inst.offset + pcodesize + size;
}

inline int32_t ReadPushedValue(Cursor& cursor, const Instruction& instruction) {
  CursorReads reads{cursor};
  return ByteClassOperand(reads, instruction.valuewidth, instruction.valuesigned);
}
