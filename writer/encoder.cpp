/*
 * Turns a pcode and its operands into bytes whose widths depend on the encoding and the reading.
 * ClassesOf maps the pcode's shape to operand classes, ClassWidth maps a class to bytes, and
 * OperandWidth joins the two. Writing an operand and finding it again both go through
 * OperandWidth, so a slot from SlotOf covers just the bytes EmitOperand wrote, given the same
 * encoding and reading.
 */
#include "writer/encoder.h"

#include "format/pcodes.h"

namespace acs {

namespace {

enum OperandClass : uint8_t {
  CLASS_WORD,   // 4 bytes in both encodings
  CLASS_INDEX,  // byte-class that both tools read as 4 bytes in the big encoding
  CLASS_VALUE,  // byte-class that chunkview reads as 1 byte in the big encoding
  CLASS_SHORT,  // 16-bit-class
};

// Every shape has at most three kinds of slot: operand 0, operand 1, and
// all operands after them.
struct SlotClasses {
  OperandClass first;
  OperandClass second;
  OperandClass rest;
};

SlotClasses ClassesOf(int pcode) {
  // The range check must come before the lookup, since pcode indexes the pcode_shapes table
  // directly.
  if (pcode < 0 || pcode >= NUM_PCODES) return {CLASS_WORD, CLASS_WORD, CLASS_WORD};
  switch (pcode_shapes[pcode].kind) {
    case SHAPE_INDEX:
    case SHAPE_LSPECDIRECT: return {CLASS_INDEX, CLASS_WORD, CLASS_WORD};
    case SHAPE_BYTES:
    case SHAPE_LSPECDIRECTB:
    case SHAPE_PUSHBYTES: return {CLASS_VALUE, CLASS_VALUE, CLASS_VALUE};
    // Argument count, then function number: 1 + 2 bytes in the small encoding, 4 + 4 in the big
    // one.
    case SHAPE_CALLFUNC: return {CLASS_INDEX, CLASS_SHORT, CLASS_WORD};
    case SHAPE_NONE:
    case SHAPE_END:
    case SHAPE_WORDS:
    case SHAPE_JUMP:
    case SHAPE_CASEJUMP:
    case SHAPE_CASETABLE: break;
  }
  return {CLASS_WORD, CLASS_WORD, CLASS_WORD};
}

int ClassWidth(OperandClass operand_class, bool compact, OperandReading reading) {
  switch (operand_class) {
    case CLASS_WORD: return 4;
    case CLASS_INDEX: return compact ? 1 : 4;
    case CLASS_VALUE: return compact || reading == READING_CHUNKVIEW ? 1 : 4;
    case CLASS_SHORT: return compact ? 2 : 4;
  }
  return 4;
}

void AppendLow(std::string& bytes, int64_t value, int width) {
  // Unsigned shifts give two's complement bytes for negative values: -2 in width 2 becomes FE FF.
  const auto v = static_cast<uint64_t>(value);
  for (int i = 0; i < width; i++) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

int OperandWidth(bool compact, int pcode, int64_t index, OperandReading reading) {
  const SlotClasses classes = ClassesOf(pcode);
  const OperandClass operand_class =
      index == 0 ? classes.first : index == 1 ? classes.second : classes.rest;
  return ClassWidth(operand_class, compact, reading);
}

size_t OperandAt(bool compact, int pcode, size_t first, int64_t index, OperandReading reading) {
  size_t at = first;
  if (index > 0) at += static_cast<size_t>(OperandWidth(compact, pcode, 0, reading));
  if (index > 1) at += static_cast<size_t>(OperandWidth(compact, pcode, 1, reading));
  if (index > 2) {
    // Operands from 2 on share one width, so they are skipped by multiplication. With 4-byte
    // operands and first = 10, operand 4 begins at 10 + 4 + 4 + 2 * 4 = 26.
    at += static_cast<size_t>(index - 2) * static_cast<size_t>(OperandWidth(compact, pcode, 2, reading));
  }
  return at;
}

size_t EmitInstruction(CodeWriter& code, int pcode, const std::vector<int64_t>& operands,
                       OperandReading reading) {
  EmitPcode(code, pcode);
  // The padding goes between pcode and operands, so first is taken after it. If the pcode ends at
  // file offset 10, two zero bytes follow and first is index 4, which is file offset 12.
  if (pcode == PCD_CASEGOTOSORTED) EmitAlign(code);
  const size_t first = code.bytes.size();
  for (size_t i = 0; i < operands.size(); i++) {
    EmitOperand(code, pcode, static_cast<int64_t>(i), operands[i], reading);
  }
  return first;
}

void EmitOperand(CodeWriter& code, int pcode, int64_t index, int64_t value, OperandReading reading) {
  AppendLow(code.bytes, value, OperandWidth(code.compact, pcode, index, reading));
}

OperandSlot SlotOf(const CodeWriter& code, int pcode, size_t first, int64_t index,
                   OperandReading reading) {
  return {OperandAt(code.compact, pcode, first, index, reading),
          OperandWidth(code.compact, pcode, index, reading)};
}

void FillSlot(CodeWriter& code, OperandSlot slot, int64_t value) {
  std::string bytes;
  AppendLow(bytes, value, slot.width);
  // Replaces exactly as many bytes as it removes, so offsets already handed out stay valid.
  code.bytes.replace(slot.at, static_cast<size_t>(slot.width), bytes);
}

}  // namespace acs
