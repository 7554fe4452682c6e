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

#include "reader/bytecursor.h"
#include "format/container.h"
#include "format/pcodes.h"

namespace acs {

// How small-encoding pcodes with a first byte of 240 or more are read.
enum EscapeRule : uint8_t {
  ESCAPE_PAGED,  // 240 + (b - 240) * 256 + c: F0 05 is 245, F1 05 is 501
  ESCAPE_ADDED,  // b + c: F0 05 is 245, F1 05 is 246
};

// One tool's reading of the bytes. Every field is a difference between the
// two tools that shows in their output; skarvel_dialect and chunkview_dialect
// below are the only values.
struct Dialect {
  // Width, in the big encoding, of the byte operands of the byte pushes and
  // direct-byte pcodes (SHAPE_BYTES, SHAPE_LSPECDIRECTB, SHAPE_PUSHBYTES: the
  // count and the values). skarvel 4: PUSHBYTE 7 is 8 bytes, as every
  // byte-class operand of the big encoding. Chunkview 1: those bytes are single
  // bytes in both encodings. Every other byte-class operand is 4 bytes in the
  // big encoding for both.
  int big_byte_width;
  // The rule for small-encoding pcodes of 240 and above.
  EscapeRule escape;
  // The type and parameter bytes of 8-byte SPTR entries and the three count
  // bytes of FUNC entries read signed (chunkview: the byte 0x80 is -128) or
  // unsigned (skarvel: 128).
  bool signed_entry_bytes;
  // Pcodes below this number are known and have their operands read; the
  // others are decoded with no operands (skarvel 381: UNKNOWN lines, then on;
  // chunkview 364: "unknown pcode", the range ends).
  int pcode_count;
  // CASEGOTOSORTED: the cursor passes over the table's pairs (skarvel: it
  // prints none, and many bodies may share one large table), failing where
  // they would run past the end of the file; or it stops after the count
  // (chunkview: it prints every pair that fits, then a cut notice).
  bool pass_case_table;

  friend constexpr bool operator==(const Dialect&, const Dialect&) = default;
};

inline constexpr Dialect skarvel_dialect{
    .big_byte_width = 4,
    .escape = ESCAPE_PAGED,
    .signed_entry_bytes = false,
    .pcode_count = NUM_PCODES,
    .pass_case_table = true,
};

inline constexpr Dialect chunkview_dialect{
    .big_byte_width = 1,
    .escape = ESCAPE_ADDED,
    .signed_entry_bytes = true,
    .pcode_count = NUM_CHUNKVIEW_PCODES,
    .pass_case_table = false,
};

// The most operands one instruction has (LSPEC5DIRECT, SPAWNDIRECT,
// LSPEC5DIRECTB).
constexpr int MAX_OPERANDS = 6;

// One decoded instruction. Positions are exact; `end` is where the next
// instruction begins. The decoder sets offset, end, pcode, known, shape and
// operand_count, and the fields of the instruction's own shape; the others
// keep what they held (a caller reuses one record for many instructions,
// and clearing it each time costs more than the decoding).
struct Instruction {
  int64_t offset = 0;  // file position of the pcode's first byte
  int64_t end = 0;     // position after its last byte: after the pushed values; for a case
                       // table after its pairs (pass_case_table) or after its count
  int32_t pcode = 0;   // as decoded, also outside the dialect's table
  bool known = false;  // pcode within the dialect's table: its operands were read
  OperandShapeKind shape = SHAPE_NONE;  // SHAPE_NONE when not known
  int operand_count = 0;                 // operands read and stored (not PUSHBYTES' values)
  int32_t operands[MAX_OPERANDS] = {};  // in stream order, as the dialect reads them; the
                                        // ones from operand_count on are left as they were
  // PUSHBYTES (set for it only): the values are passed over, not kept (a
  // push may hold millions); ReadPushedValue reads them again from
  // `value_offset`.
  int32_t value_count = 0;    // as read; a negative count (big encoding, skarvel) pushes none
  int64_t value_offset = 0;   // position of the first value
  uint8_t value_width = 0;    // bytes per value
  // CASEGOTOSORTED (set for it only): the aligned table.
  int64_t case_table = 0;     // position of its int32 count
  int32_t case_count = 0;     // the count as stored
};

// Decodes the instruction at the cursor into *out (see Instruction for the
// fields it sets), every read checked. When the cursor fails on the way (the
// instruction does not fit in the file), the result holds what was read up
// to there, `offset` included; check Failed(cursor). Works for any dialect;
// for skarvel_dialect and chunkview_dialect the hot loops call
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
// value_offset first; the values follow one another).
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

// A byte-class operand: 4 bytes when `width` is 4, else one byte, 0 to 255,
// as the engine reads it (PUSHBYTES' count and values too).
template <class Reads> constexpr int32_t ByteClassOperand(Reads& reads, int width) {
  if (width == 4) return reads.I32();
  return reads.U8();
}

// `count` values (0 to MAX_OPERANDS) by `read` into `values`, written out
// rather than as a loop: compilers turn such a loop into vector code whose
// set-up costs more than the handful of values it reads.
template <class Read> constexpr void ReadValues(int count, int32_t* values, Read read) {
  if (count > 0) {
    values[0] = read();
    if (count > 1) {
      values[1] = read();
      if (count > 2) {
        values[2] = read();
        if (count > 3) {
          values[3] = read();
          if (count > 4) {
            values[4] = read();
            if (count > 5) values[5] = read();
          }
        }
      }
    }
  }
}

// The operands of a shape of fixed size (every one but SHAPE_PUSHBYTES and
// SHAPE_CASETABLE) into `operands`, in stream order. Index operands, special
// numbers and CALLFUNC's argument count are `index_width` bytes: 4 in the big
// encoding for both tools, 1 in the small one. The operands of the byte
// pushes and direct-byte pcodes are `push_width` bytes: the dialect's
// big_byte_width in the big encoding, 1 in the small one. A one-byte operand
// is 0 to 255.
// Inline, so that the widths fold away where they are constants.
template <class Reads>
[[gnu::always_inline]] constexpr void ReadFixedOperands(Reads& reads, OperandShape shape, int index_width,
                                                        int push_width, int32_t* operands) {
  const auto word = [&] { return reads.I32(); };
  const auto pushed = [&] { return ByteClassOperand(reads, push_width); };
  switch (shape.kind) {
    case SHAPE_WORDS: ReadValues(shape.count, operands, word); break;
    case SHAPE_JUMP: operands[0] = reads.I32(); break;  // the target
    case SHAPE_CASEJUMP:
      operands[0] = reads.I32();  // the case value
      operands[1] = reads.I32();  // the target
      break;
    case SHAPE_INDEX: operands[0] = ByteClassOperand(reads, index_width); break;
    case SHAPE_LSPECDIRECT:
      operands[0] = ByteClassOperand(reads, index_width);
      ReadValues(shape.count, operands + 1, word);
      break;
    case SHAPE_BYTES: ReadValues(shape.count, operands, pushed); break;
    case SHAPE_LSPECDIRECTB:
      operands[0] = ByteClassOperand(reads, push_width);
      ReadValues(shape.count, operands + 1, pushed);
      break;
    case SHAPE_CALLFUNC:
      operands[0] = ByteClassOperand(reads, index_width);
      operands[1] = index_width == 4 ? reads.I32() : reads.I16();
      break;
    case SHAPE_NONE:
    case SHAPE_END:
    case SHAPE_PUSHBYTES:  // not fixed shapes: the checked form reads them
    case SHAPE_CASETABLE:
      break;
  }
}

// What the inline form needs of each pcode in one encoding and dialect: the
// bytes the window must hold, 4 more than the whole instruction with its
// pcode (NOT_FIXED for PUSHBYTES,
// the case table and the pcodes outside the dialect's table, which the
// checked form reads), and where each operand lies. Operand j is the
// little-endian word at `at[j]` after the pcode, masked by `mask[j]` to its
// width (a word, a half, a byte) and sign-extended from `signbit[j]` (0 for
// a word and an unsigned byte): ((w & mask) ^ signbit) - signbit. So the
// operands are read without a branch on the shape. A word read for a byte or
// a half, or for an unused slot (at 0), may look up to 4 bytes past the
// instruction, hence the 4 more.
constexpr int64_t NOT_FIXED = INT64_MAX - 4;

// 64 bytes, aligned: a row is one cache line, found by a shift. The length
// is not kept apart (it is need - 4).
struct alignas(64) FixedInstruction {
  int64_t need = NOT_FIXED;  // the instruction's length + 4
  uint32_t mask[MAX_OPERANDS] = {};
  uint32_t signbit[MAX_OPERANDS] = {};
  OperandShapeKind kind = SHAPE_NONE;
  uint8_t operand_count = 0;
  uint8_t at[MAX_OPERANDS] = {};
};
static_assert(sizeof(FixedInstruction) == 64);

// A Reads that reads nothing: it notes where ReadFixedOperands reads each
// operand, to make the table above from the one description of the shapes.
struct PlaceRecorder {
  FixedInstruction* fixed;
  int at = 0;
  int n = 0;
  constexpr int32_t Note(int width, bool is_signed) {
    fixed->at[n] = static_cast<uint8_t>(at);
    fixed->mask[n] = width == 4 ? 0xFFFFFFFFu : (1u << 8 * width) - 1;
    fixed->signbit[n] = width == 4 || !is_signed ? 0 : 1u << (8 * width - 1);
    n++;
    at += width;
    return 0;
  }
  constexpr uint8_t U8() { return static_cast<uint8_t>(Note(1, false)); }
  constexpr int16_t I16() { return static_cast<int16_t>(Note(2, true)); }
  constexpr int32_t I32() { return Note(4, true); }
};

template <CodeEncoding encoding, const Dialect& dialect>
inline constexpr std::array<FixedInstruction, NUM_PCODES> fixed_instructions = [] {
  constexpr int index_width = encoding == ENCODING_BIG ? 4 : 1;
  constexpr int push_width = encoding == ENCODING_BIG ? dialect.big_byte_width : 1;
  std::array<FixedInstruction, NUM_PCODES> table{};
  for (int pcode = 0; pcode < dialect.pcode_count; pcode++) {
    const OperandShape shape = pcode_shapes[pcode];
    FixedInstruction& fixed = table[static_cast<size_t>(pcode)];
    fixed.kind = shape.kind;
    if (shape.kind == SHAPE_PUSHBYTES || shape.kind == SHAPE_CASETABLE) continue;
    PlaceRecorder recorder{&fixed};
    int32_t operands[MAX_OPERANDS] = {};
    ReadFixedOperands(recorder, shape, index_width, push_width, operands);
    // A small-encoding pcode below the escape is one byte; every one above
    // it, under both escape rules, two.
    const int pcode_bytes = encoding == ENCODING_BIG ? 4 : pcode < COMPACT_PCODE_ESCAPE ? 1 : 2;
    fixed.need = pcode_bytes + recorder.at + 4;
    fixed.operand_count = static_cast<uint8_t>(recorder.n);
    if (recorder.n != ShapeOperandCount(shape)) throw "ReadFixedOperands and ShapeOperandCount disagree";
  }
  return table;
}();

// The fast half of DecodeInstruction for one encoding and one of the two
// named dialects, inline: an instruction of a fixed shape within the
// dialect's table whose bytes all lie in the window is decoded with one
// bounds check, `end` exact, as DecodeInstruction would; then the result is
// true (and the instruction known, of a fixed shape, the cursor not failed).
// Anything else returns false at once, the cursor and *out untouched: the
// caller hands it to DecodeInstruction.
template <CodeEncoding encoding, const Dialect& dialect>
[[gnu::always_inline]] inline bool DecodeFixedInstruction(Cursor& cursor, Instruction* out) {
  static_assert(dialect == skarvel_dialect || dialect == chunkview_dialect);
  constexpr int pcode_bytes = encoding == ENCODING_BIG ? 4 : 1;  // before any escape
  const uint8_t* p = cursor.next;
  const ptrdiff_t left = cursor.limit - p;
  // Two bytes in the small encoding: the second is read only after an escape
  // byte, and the length check below covers it.
  if (left < (encoding == ENCODING_BIG ? 4 : 2)) return false;
  uint32_t pcode;
  const uint8_t* operands = p + pcode_bytes;
  if constexpr (encoding == ENCODING_BIG) {
    pcode = static_cast<uint32_t>(LoadInt32(p));
  } else {
    pcode = p[0];
    if (pcode >= COMPACT_PCODE_ESCAPE) {
      if constexpr (dialect.escape == ESCAPE_ADDED) {
        pcode += p[1];
      } else {
        pcode = COMPACT_PCODE_ESCAPE + (pcode - COMPACT_PCODE_ESCAPE) * 256 + p[1];
      }
      operands++;
    }
  }
  if (pcode >= static_cast<uint32_t>(NUM_PCODES)) return false;
  const FixedInstruction& fixed = fixed_instructions<encoding, dialect>[pcode];
  if (left < fixed.need) return false;
  Instruction& inst = *out;
  inst.offset = Position(cursor);
  inst.pcode = static_cast<int32_t>(pcode);
  inst.known = true;
  inst.shape = fixed.kind;
  const int count = fixed.operand_count;
  inst.operand_count = count;
  // The first two operands are read whether the pcode has them or not (an
  // unused slot reads the word at 0 and is left meaningless), which takes
  // the branch on the count out of the common instructions.
  const auto operand = [&](int j) {
    const uint32_t word = static_cast<uint32_t>(LoadInt32(operands + fixed.at[j])) & fixed.mask[j];
    return static_cast<int32_t>((word ^ fixed.signbit[j]) - fixed.signbit[j]);
  };
  inst.operands[0] = operand(0);
  inst.operands[1] = operand(1);
  if (count > 2) {
    for (int j = 2; j < count; j++) inst.operands[j] = operand(j);
  }
  const int64_t length = fixed.need - 4;
  cursor.next = p + length;
  inst.end = inst.offset + length;
  return true;
}

// DecodeInstruction for one encoding and one of the two named dialects, with
// its fast half inline. Same result as DecodeInstruction(cursor, encoding,
// dialect, out).
template <CodeEncoding encoding, const Dialect& dialect>
inline void DecodeInstructionIn(Cursor& cursor, Instruction* out) {
  if (!DecodeFixedInstruction<encoding, dialect>(cursor, out)) DecodeInstruction(cursor, encoding, dialect, out);
}

inline int32_t ReadPushedValue(Cursor& cursor, const Instruction& instruction) {
  CursorReads reads{cursor};
  return ByteClassOperand(reads, instruction.value_width);
}

}  // namespace acs
