#include "decode.h"

int32_t ReadPcode(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect) {
  if (encoding == ENCODING_BIG) return ReadI32(cursor);
  const int32_t first = ReadU8(cursor);
  if (first < COMPACT_PCODE_ESCAPE) return first;
  const int32_t second = ReadU8(cursor);
  if (dialect.escape == ESCAPE_ADDED) return first + second;
  return COMPACT_PCODE_ESCAPE + (first - COMPACT_PCODE_ESCAPE) * 256 + second;
}

void DecodeInstruction(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect, Instruction* out) {
  Instruction& inst = *out;
  inst.known = false;
  inst.shape = SHAPE_NONE;
  inst.operandcount = 0;
  inst.offset = Position(cursor);
  inst.pcode = ReadPcode(cursor, encoding, dialect);
  const auto pcode = static_cast<uint32_t>(inst.pcode);
  if (pcode < static_cast<uint32_t>(dialect.pcodecount) && !Failed(cursor)) {
    inst.known = true;
    const OperandShape shape = pcode_shapes[pcode];
    inst.shape = shape.kind;
    const int indexwidth = encoding == ENCODING_BIG ? 4 : 1;
    const int pushwidth = encoding == ENCODING_BIG ? dialect.bigbytewidth : 1;
    CursorReads reads{cursor};
    switch (shape.kind) {
      case SHAPE_PUSHBYTES:
        inst.valuecount = ByteClassOperand(reads, pushwidth, false);
        inst.valueoffset = Position(cursor);
        inst.valuewidth = static_cast<uint8_t>(pushwidth);
        inst.valuesigned = pushwidth == 1 && dialect.signedbytes;
        // Passed over as that many reads would, failing where they would.
        PassOver(cursor, inst.valuecount, pushwidth);
        break;
      case SHAPE_CASETABLE: {
        const int64_t misalignment = Position(cursor) % CASE_TABLE_ALIGNMENT;
        if (misalignment != 0) Skip(cursor, CASE_TABLE_ALIGNMENT - misalignment);
        inst.casetable = Position(cursor);
        inst.casecount = ReadI32(cursor);
        // Many bodies may share one large table: passing over it costs the
        // same whatever its size.
        if (dialect.passcasetable) PassOver(cursor, 2 * int64_t{inst.casecount}, 4);
        break;
      }
      default:
        ReadFixedOperands(reads, shape, indexwidth, pushwidth, dialect.signedbytes, inst.operands);
        inst.operandcount = FixedOperandCount(shape);
        break;
    }
  }
  inst.end = Position(cursor);
}
