// Classes of pcodes that the views share, worked out once from the two
// tables of pcode facts (pcodes.h and pcodesource.h) rather than listed by
// hand in each view. Kept apart from pcodesource.h, whose unscoped
// enumerators (ROLE_OTHER, ...) clash with names of the views that use this.
#pragma once

#include <cstdint>

namespace acs {

// A pcode whose pushed values are its own operands (PUSHNUMBER, PUSHBYTE,
// PUSH2BYTES to PUSH5BYTES, PUSHBYTES): a push that takes nothing and whose
// operands are values, not an index. The views that follow a constant to
// where it is used (a string argument, a GOTOSTACK address, a compared
// value) start from these. Worked out from the shape (pcodes.h) and the
// stack effect (pcodesource.h) of each pcode; false outside the table.
bool PushesConstants(int32_t pcode);

}  // namespace acs
