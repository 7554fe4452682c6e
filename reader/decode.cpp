/*
 * Decodes one instruction through checked cursor reads: the pcode first, then the operands that
 * its pcode_shapes entry calls for. Failures stay in the cursor, so callers test it after the
 * call.
 */
#include "reader/decode.h"

namespace acs {

int32_t ReadPcode(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect) {
  if (encoding == ENCODING_BIG) return ReadI32(cursor);
  const int32_t first = ReadU8(cursor);
  if (first < COMPACT_PCODE_ESCAPE) return first;
  const int32_t second = ReadU8(cursor);
  if (dialect.escape == ESCAPE_ADDED) return first + second;
  // Bytes FF FF give 240 + 15 * 256 + 255 = 4335 here, but 510 when added.
  return COMPACT_PCODE_ESCAPE + (first - COMPACT_PCODE_ESCAPE) * 256 + second;
}

void DecodeInstruction(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect, Instruction* out) {
  Instruction& inst = *out;
  // Reset before any read, so a reused record shows no stale operands if the pcode is unknown or
  // cut off.
  inst.known = false;
  inst.shape = SHAPE_NONE;
  inst.operand_count = 0;
  inst.offset = Position(cursor);
  inst.pcode = ReadPcode(cursor, encoding, dialect);
  // As unsigned, a negative pcode becomes huge and fails the one range test below. Failed is
  // tested too because a cut-off F0 decodes as 240, inside the table.
  const auto pcode = static_cast<uint32_t>(inst.pcode);
  if (pcode < static_cast<uint32_t>(dialect.pcode_count) && !Failed(cursor)) {
    inst.known = true;
    const OperandShape shape = pcode_shapes[pcode];
    inst.shape = shape.kind;
    const int index_width = encoding == ENCODING_BIG ? 4 : 1;
    const int push_width = encoding == ENCODING_BIG ? dialect.big_byte_width : 1;
    CursorReads reads{cursor};
    switch (shape.kind) {
      case SHAPE_PUSHBYTES:
        inst.value_count = ByteClassOperand(reads, push_width);
        inst.value_offset = Position(cursor);
        inst.value_width = static_cast<uint8_t>(push_width);
        // Passed over as that many reads would, failing where they would.
        PassOver(cursor, inst.value_count, push_width);
        break;
      case SHAPE_CASETABLE: {
        const int64_t misalignment = Position(cursor) % CASE_TABLE_ALIGNMENT;
        // Alignment counts from the start of the file, not from the instruction.
        if (misalignment != 0) Skip(cursor, CASE_TABLE_ALIGNMENT - misalignment);
        inst.case_table = Position(cursor);
        inst.case_count = ReadI32(cursor);
        // Many bodies may share one large table: passing over it costs the
        // same whatever its size.
        if (dialect.pass_case_table) PassOver(cursor, 2 * int64_t{inst.case_count}, 4);
        break;
      }
      default:
        ReadFixedOperands(reads, shape, index_width, push_width, inst.operands);
        inst.operand_count = ShapeOperandCount(shape);
        break;
    }
  }
  // For an unknown pcode this is just after the pcode.
  inst.end = Position(cursor);
}

}  // namespace acs
