// The compile-time checks of pcodes.def: a slip in a row fails the build
// instead of a listing.
#include "format/pcodes.h"

namespace acs {

namespace {

// The rows come in pcode order.
constexpr bool RowsInOrder() {
  for (int i = 0; i < NUM_PCODES; i++) {
    if (pcode_info[i].number != i) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "pcodes.def rows must be numbered 0, 1, 2, ... in order");

// Exactly the first 364 rows carry a chunkview name.
constexpr bool ChunkviewNamesEndAt363() {
  for (int i = 0; i < NUM_PCODES; i++) {
    if ((pcode_info[i].chunkview_name != nullptr) != (i < NUM_CHUNKVIEW_PCODES)) return false;
  }
  return true;
}
static_assert(ChunkviewNamesEndAt363(), "chunkview names must cover exactly pcodes 0 to 363");

// Only the counted kinds carry a count, and they carry at least one value;
// only a pcode with one index operand names a variable.
constexpr int FirstShapeMismatch() {
  for (int i = 0; i < NUM_PCODES; i++) {
    const OperandShape shape = pcode_info[i].shape;
    const bool counted = shape.kind == SHAPE_WORDS || shape.kind == SHAPE_BYTES ||
                         shape.kind == SHAPE_LSPECDIRECT || shape.kind == SHAPE_LSPECDIRECTB;
    if (counted ? shape.count < 1 : shape.count != 0) return i;
    if (pcode_info[i].scope != SCOPE_NONE && shape.kind != SHAPE_INDEX) return i;
    if (pcode_info[i].array && pcode_info[i].scope == SCOPE_NONE) return i;
  }
  return -1;
}
static_assert(FirstShapeMismatch() == -1, "a pcodes.def row's operand shape or scope does not fit its kind");

}  // namespace

}  // namespace acs
