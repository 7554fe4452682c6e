#include "decode.h"

namespace {

// A byte-class operand that is an index, a special number or CALLFUNC's
// argument count: 4 bytes in the big encoding for both tools, one byte in
// the small one.
int32_t IndexOperand(Cursor& cursor, CodeEncoding encoding, bool issigned) {
  if (encoding == ENCODING_BIG) return ReadI32(cursor);
  const uint8_t b = ReadU8(cursor);
  return issigned ? static_cast<int8_t>(b) : b;
}

// A byte-class operand of the byte pushes and direct-byte pcodes: its width
// in the big encoding is the dialect's.
int32_t PushOperand(Cursor& cursor, int width, bool issigned) {
  if (width == 4) return ReadI32(cursor);
  const uint8_t b = ReadU8(cursor);
  return issigned ? static_cast<int8_t>(b) : b;
}

}  // namespace

int32_t ReadPcode(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect) {
  if (encoding == ENCODING_BIG) return ReadI32(cursor);
  const int32_t first = ReadU8(cursor);
  if (first < COMPACT_PCODE_ESCAPE) return first;
  const int32_t second = ReadU8(cursor);
  if (dialect.escape == ESCAPE_ADDED) return first + second;
  return COMPACT_PCODE_ESCAPE + (first - COMPACT_PCODE_ESCAPE) * 256 + second;
}

void DecodeInstruction(Cursor& cursor, CodeEncoding encoding, const Dialect& dialect, Instruction* out) {
  // Every field that this pcode's shape does not set is cleared one by one:
  // a whole-record clear costs more than the decoding itself.
  Instruction& inst = *out;
  inst.known = false;
  inst.shape = SHAPE_NONE;
  inst.operandcount = 0;
  inst.valuecount = 0;
  inst.valueoffset = 0;
  inst.valuewidth = 0;
  inst.valuesigned = false;
  inst.casetable = 0;
  inst.casecount = 0;
  inst.offset = Position(cursor);
  inst.pcode = ReadPcode(cursor, encoding, dialect);
  const auto pcode = static_cast<uint32_t>(inst.pcode);
  if (pcode < static_cast<uint32_t>(dialect.pcodecount) && !Failed(cursor)) {
    inst.known = true;
    const OperandShape shape = pcode_shapes[pcode];
    inst.shape = shape.kind;
    const int pushwidth = encoding == ENCODING_BIG ? dialect.bigbytewidth : 1;
    const bool signedbyte = dialect.signedbytes;
    int n = 0;
    switch (shape.kind) {
      case SHAPE_NONE:
      case SHAPE_END:
        break;
      case SHAPE_WORDS:
        for (; n < shape.count; n++) inst.operands[n] = ReadI32(cursor);
        break;
      case SHAPE_CASEJUMP:
        inst.operands[n++] = ReadI32(cursor);  // the case value
        [[fallthrough]];
      case SHAPE_JUMP:
        inst.operands[n++] = ReadI32(cursor);  // the target
        break;
      case SHAPE_INDEX:
        inst.operands[n++] = IndexOperand(cursor, encoding, signedbyte);
        break;
      case SHAPE_LSPECDIRECT:
        inst.operands[n++] = IndexOperand(cursor, encoding, false);
        for (int i = 0; i < shape.count; i++) inst.operands[n++] = ReadI32(cursor);
        break;
      case SHAPE_BYTES:
        for (; n < shape.count; n++) inst.operands[n] = PushOperand(cursor, pushwidth, signedbyte);
        break;
      case SHAPE_LSPECDIRECTB:
        inst.operands[n++] = PushOperand(cursor, pushwidth, false);
        for (int i = 0; i < shape.count; i++) inst.operands[n++] = PushOperand(cursor, pushwidth, signedbyte);
        break;
      case SHAPE_CALLFUNC:
        inst.operands[n++] = IndexOperand(cursor, encoding, signedbyte);
        inst.operands[n++] = encoding == ENCODING_BIG ? ReadI32(cursor) : ReadI16(cursor);
        break;
      case SHAPE_PUSHBYTES:
        inst.valuecount = PushOperand(cursor, pushwidth, false);
        inst.valueoffset = Position(cursor);
        inst.valuewidth = static_cast<uint8_t>(pushwidth);
        inst.valuesigned = pushwidth == 1 && signedbyte;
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
    }
    inst.operandcount = n;
  }
  inst.end = Position(cursor);
}

int32_t ReadPushedValue(Cursor& cursor, const Instruction& instruction) {
  return PushOperand(cursor, instruction.valuewidth, instruction.valuesigned);
}

CaseEntry ReadCaseEntry(Cursor& cursor) {
  CaseEntry entry;
  entry.value = ReadI32(cursor);
  entry.target = ReadI32(cursor);
  return entry;
}
