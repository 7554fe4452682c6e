// The compile-time checks of pcodes.def: a slip in a row fails the build
// instead of a listing.
#include "format/pcodes.h"

#include "format/pcodesource.h"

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

// A push (by its source role) that takes nothing and whose operands are
// values: 4-byte words, bytes, or PUSHBYTES' counted bytes. The variable and
// function pushes carry an index instead, the array pushes take one.
constexpr auto constant_pushes = [] {
  std::array<bool, NUM_PCODES> pushes{};
  for (int i = 0; i < NUM_PCODES; i++) {
    const PcodeSource& row = PcodeSourceOf(i);
    const OperandShapeKind shape = pcode_info[i].shape.kind;
    pushes[static_cast<std::size_t>(i)] =
        row.role == ROLE_PUSH && row.pops == 0 &&
        (shape == SHAPE_WORDS || shape == SHAPE_BYTES || shape == SHAPE_PUSHBYTES);
  }
  return pushes;
}();

// A constant push leaves exactly its operands: one value per operand, or
// the count its first operand gives (PUSHBYTES).
constexpr bool ConstantPushesLeaveTheirOperands() {
  for (int i = 0; i < NUM_PCODES; i++) {
    if (!constant_pushes[static_cast<std::size_t>(i)]) continue;
    const PcodeSource& row = PcodeSourceOf(i);
    if (row.push_rule == STACK_FIXED ? row.pushes != pcode_info[i].operand_count : row.push_rule != STACK_OPERAND) {
      return false;
    }
  }
  return constant_pushes[PCD_PUSHNUMBER] && constant_pushes[PCD_PUSHBYTES];
}
static_assert(ConstantPushesLeaveTheirOperands(), "a constant push must leave its operands and nothing else");

}  // namespace

bool PushesConstants(int32_t pcode) {
  return pcode >= 0 && pcode < NUM_PCODES && constant_pushes[static_cast<std::size_t>(pcode)];
}

}  // namespace acs
