#include "format/pcodeclasses.h"

#include <array>
#include <cstddef>

#include "format/pcodes.h"
#include "format/pcodesource.h"

namespace acs {

namespace {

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
