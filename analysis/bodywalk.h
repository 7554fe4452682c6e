// Where a body ends, instruction by instruction: the one walk that every view
// of a body decodes it with (the plain listing's hot loop included, so the
// rule is inline and made for each encoding at compile time).
#pragma once

#include <cstdint>

#include "analysis/module.h"
#include "reader/bytecursor.h"
#include "reader/decode.h"

namespace acs {

// Where the end-of-body rule stands in a body being decoded: the body ends
// after the first terminator or jump that leaves the input beyond every
// jump target met in it.
struct BodyEnd {
  int64_t furthest_label = -1;  // the furthest jump target so far
};

// DecodeBodyInstruction in one encoding, inline for the hot loops.
template <CodeEncoding encoding>
inline bool DecodeBodyInstructionIn(Cursor& cursor, BodyEnd& end, Instruction* inst) {
  DecodeInstructionIn<encoding, skarveldialect>(cursor, inst);
  if (Failed(cursor)) return true;
  bool may_end = false;
  switch (inst->shape) {
    case SHAPE_END: may_end = true; break;
    case SHAPE_JUMP:
    case SHAPE_CASEJUMP: {
      const int32_t target = inst->operands[inst->shape == SHAPE_JUMP ? 0 : 1];
      if (target > end.furthest_label) end.furthest_label = target;
      may_end = true;
      break;
    }
    default: break;
  }
  // The body ends once the input lies beyond every jump target met so far:
  // no branch can lead past this point.
  return may_end && inst->end > end.furthest_label;
}

// Decodes the instruction at the cursor into *inst; true when the body ends
// after it (or the cursor has failed: check Failed, a failure means the body
// runs into the end of the file).
inline bool DecodeBodyInstruction(Cursor& cursor, CodeEncoding encoding, BodyEnd& end, Instruction* inst) {
  if (encoding == ENCODING_BIG) return DecodeBodyInstructionIn<ENCODING_BIG>(cursor, end, inst);
  return DecodeBodyInstructionIn<ENCODING_SMALL>(cursor, end, inst);
}

// A body walked whole, one instruction at a time.
struct BodyWalk {
  BodyEnd end;
  bool ended = false;
};

// Seeks the cursor to the body's start and begins its walk.
inline BodyWalk StartBodyWalk(Cursor& cursor, const BodyRef& body) {
  Seek(cursor, body.extent.start);
  return BodyWalk{};
}

// Decodes the next instruction of the body into *inst. False when the body
// has ended or the cursor has failed (check Failed).
inline bool NextBodyInstruction(Cursor& cursor, CodeEncoding encoding, BodyWalk& walk, Instruction* inst) {
  if (walk.ended || Failed(cursor)) return false;
  walk.ended = DecodeBodyInstruction(cursor, encoding, walk.end, inst);
  return !Failed(cursor);
}

}  // namespace acs
