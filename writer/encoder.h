// One instruction encoder for every program that writes code: the tests,
// the examples, the benchmark files and the fuzz seeds. What follows each
// pcode comes from the operand shapes of pcode_info (format/pcodes.h); this
// file adds only the widths the writer gives each operand class, for either
// tool's reading (OperandReading). How each tool reads those classes back is
// the reader's dialects (reader/decode.h), which the tests hold to these.
//
// Like the rest of the writer it writes what it is told: the operands are
// not checked against the shape, so a count that disagrees with the values
// after it, or a value too wide for its slot, is as easy to write as good
// code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/objwriter.h"

namespace acs {

// How wide a byte-class operand is in the big encoding. The two tools read
// the byte pushes (SHAPE_BYTES), the byte line specials (SHAPE_LSPECDIRECTB)
// and PUSHBYTES differently there, so code of those pcodes in the big
// encoding is written for one tool's reading. In the small encoding the two
// readings agree: byte-class 1 byte, 16-bit-class 2 bytes.
enum OperandReading : uint8_t {
  READING_SKARVEL,    // every byte-class operand takes 4 bytes in the big encoding
  READING_CHUNKVIEW,  // the byte pushes, the byte line specials and PUSHBYTES take 1 byte
                      // per value in the big encoding too; other byte-class operands 4
};

// Operands are numbered in stream order from 0: for PUSHBYTES the count is
// operand 0 and the values follow; for CASEGOTOSORTED the case count is
// operand 0, then value and target of each case (1 and 2, 3 and 4, ...).
// Operands beyond a pcode's shape, and every operand of a number outside the
// pcode set, are 4 bytes wide.

// The width in bytes of operand `index` of `pcode`.
int OperandWidth(bool compact, int pcode, int64_t index, OperandReading reading);

// Where operand `index` of `pcode` begins, as an index into the code's
// bytes, when its operand 0 begins at `first`.
size_t OperandAt(bool compact, int pcode, size_t first, int64_t index, OperandReading reading);

// The pcode, then (after the alignment of a case table) the operands in
// their widths, each cut to its low bytes. Returns the index into the code's
// bytes at which operand 0 begins.
size_t EmitInstruction(CodeWriter& code, int pcode, const std::vector<int64_t>& operands,
                       OperandReading reading);

// One more operand of the instruction last begun, for an instruction whose
// operands are too many to pass at once (a large PUSHBYTES or case table).
void EmitOperand(CodeWriter& code, int pcode, int64_t index, int64_t value, OperandReading reading);

// An operand written now and filled in later, such as the target of a
// forward jump.
struct OperandSlot {
  size_t at;  // index into the code's bytes
  int width;
};

OperandSlot SlotOf(const CodeWriter& code, int pcode, size_t first, int64_t index,
                   OperandReading reading);
void FillSlot(CodeWriter& code, OperandSlot slot, int64_t value);

}  // namespace acs
