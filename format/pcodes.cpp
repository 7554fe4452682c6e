#include "format/pcodes.h"

#include <array>

namespace acs {

namespace {

// The columns that the checks and chunkview's table below read; the
// mnemonics go straight into pcode_names.
struct PcodeRow {
  const char* chunkview_name;
  int operand_count;
};

constexpr PcodeRow pcode_rows[NUM_PCODES] = {
#define PCODE(number, enum_name, mnemonic, chunkview_name, operand_count, shape_kind, shape_count) \
  {chunkview_name, operand_count},
#include "format/pcodes.def"
#undef PCODE
};

// The rows must come in pcode order, and exactly the first 364 rows carry a
// chunkview name: a slip in pcodes.def fails the build instead of a listing.
constexpr bool RowsInOrder() {
  int expected = 0;
#define PCODE(number, enum_name, mnemonic, chunkview_name, operand_count, shape_kind, shape_count) \
  if ((number) != expected++) return false;
#include "format/pcodes.def"
#undef PCODE
  return expected == NUM_PCODES;
}
static_assert(RowsInOrder(), "pcodes.def rows must be numbered 0, 1, 2, ... in order");

constexpr bool ChunkviewNamesEndAt363() {
  for (int i = 0; i < NUM_PCODES; i++) {
    if ((pcode_rows[i].chunkview_name != nullptr) != (i < NUM_CHUNKVIEW_PCODES)) return false;
  }
  return true;
}
static_assert(ChunkviewNamesEndAt363(), "chunkview names must cover exactly pcodes 0 to 363");

// The operand count that a shape implies; -1 where the operands carry their
// own length.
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
  return -2;  // no kind: never equal to a count
}

// Only the counted kinds carry a count, and they carry at least one value.
constexpr bool ShapeCountFits(OperandShape shape) {
  const bool counted = shape.kind == SHAPE_WORDS || shape.kind == SHAPE_BYTES ||
                       shape.kind == SHAPE_LSPECDIRECT || shape.kind == SHAPE_LSPECDIRECTB;
  return counted ? shape.count >= 1 : shape.count == 0;
}

// The two columns state one fact twice (how many operands follow); each row
// must agree with itself. The result is the first row that does not, or -1.
constexpr int FirstShapeMismatch() {
  for (int i = 0; i < NUM_PCODES; i++) {
    if (!ShapeCountFits(pcode_shapes[i])) return i;
    if (ShapeOperandCount(pcode_shapes[i]) != pcode_rows[i].operand_count) return i;
  }
  return -1;
}
static_assert(FirstShapeMismatch() == -1,
              "a pcodes.def row's operand shape disagrees with its operand count");

}  // namespace

const char* const pcode_names[NUM_PCODES] = {
#define PCODE(number, enum_name, mnemonic, chunkview_name, operand_count, shape_kind, shape_count) mnemonic,
#include "format/pcodes.def"
#undef PCODE
};

const int pcode_operand_counts[NUM_PCODES] = {
#define PCODE(number, enum_name, mnemonic, chunkview_name, operand_count, shape_kind, shape_count) \
  operand_count,
#include "format/pcodes.def"
#undef PCODE
};

namespace {

constexpr std::array<PcodeInfo, NUM_CHUNKVIEW_PCODES> MakeChunkviewTable() {
  std::array<PcodeInfo, NUM_CHUNKVIEW_PCODES> table{};
  for (int i = 0; i < NUM_CHUNKVIEW_PCODES; i++) {
    table[i] = {pcode_rows[i].chunkview_name, pcode_rows[i].operand_count};
  }
  return table;
}

}  // namespace

const std::array<PcodeInfo, NUM_CHUNKVIEW_PCODES> chunkview_pcodes = MakeChunkviewTable();

}  // namespace acs
