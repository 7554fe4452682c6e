// Where a body ends, instruction by instruction: the one walk that every view
// of a body decodes it with (the plain listing's hot loop included, so the
// common path is inline and made for each encoding at compile time).
//
// A body is all of its code: every instruction from its start up to its
// extent's end (the next body's start or the end of the region of code that
// holds it, module.h). The zero bytes after its last unconditional transfer
// (an end, GOTO or GOTOSTACK) are alignment padding, not code, and are not
// part of it. An instruction that begins before the end and runs past it is
// the body's last.
//
// Where no end is known (a code offset outside every region of code), the
// end-of-body rule decides: the body ends after an end or a GOTO once the
// input lies beyond every jump target met so far, case-table targets
// included; a conditional jump never ends a body (what follows it is the
// path on which the condition fails).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "analysis/module.h"
#include "analysis/pcodefacts.h"
#include "reader/bytecursor.h"
#include "reader/decode.h"

namespace acs {

// The furthest target of each case table met, by the table's position:
// bodies may share one large table, which is then read once per run.
using CaseTableReach = std::unordered_map<int64_t, int64_t>;

struct BodyEnd {
  int64_t end = -1;             // the extent's end; -1: the end-of-body rule decides
  int64_t furthest_label = -1;  // the rule: the furthest jump target so far
  // The padding: the last byte before `end` that is not zero, once looked
  // for (NOT_LOOKED until then); every byte after it up to `end` is zero.
  static constexpr int64_t NOT_LOOKED = -2;
  int64_t last_nonzero = NOT_LOOKED;
  // Reads the padding's bytes and the rule's case tables, so that the code
  // cursor's window keeps running forward. Its reads stay inside the file.
  Cursor* aside = nullptr;
  CaseTableReach* reach = nullptr;  // may be null: each table is then read when met
};

// The end state of a body: `aside` (and `reach`) as above.
inline BodyEnd StartBodyEnd(const BodyRef& body, Cursor& aside, CaseTableReach* reach = nullptr) {
  BodyEnd end;
  end.end = body.extent.end;
  end.aside = &aside;
  end.reach = reach;
  return end;
}

// Whether every byte from `from` to the body's end is zero (the code cursor's
// window is looked at first, then `aside`).
bool OnlyPaddingFrom(const Cursor& code, BodyEnd& end, int64_t from);
// The rule's step for a case table: its targets count as jump targets.
void NoteCaseTableTargets(BodyEnd& end, const Instruction& inst);

// DecodeBodyInstruction in one encoding, inline for the hot loops.
// The rule's step: whether the body ends after `inst`.
inline bool RuleEndsAfter(BodyEnd& end, const Instruction& inst) {
  switch (inst.shape) {
    case SHAPE_END: break;
    case SHAPE_JUMP:
    case SHAPE_CASEJUMP: {
      const int32_t target = inst.operands[inst.shape == SHAPE_JUMP ? 0 : 1];
      if (target > end.furthest_label) end.furthest_label = target;
      // A conditional jump never ends a body: what follows it is the path
      // on which the condition fails.
      if (inst.pcode != PCD_GOTO) return false;
      break;
    }
    case SHAPE_CASETABLE: NoteCaseTableTargets(end, inst); return false;
    default: return false;
  }
  // The body ends once the input lies beyond every jump target met so far:
  // no branch can lead past this point.
  return inst.end > end.furthest_label;
}

// DecodeBodyInstruction in one encoding, inline for the hot loops. The
// shape, which the decoder has just set, sorts out the few instructions
// that may end a body, so the common one costs two compares.
// `ruled`: the body has no known end (end.end < 0), made a constant for the
// loops that decide it once per body.
template <CodeEncoding encoding, bool ruled>
inline bool DecodeBodyInstructionIn(Cursor& cursor, BodyEnd& end, Instruction* inst) {
  DecodeInstructionIn<encoding, skarvel_dialect>(cursor, inst);
  if (Failed(cursor)) return true;
  if constexpr (ruled) {
    return RuleEndsAfter(end, *inst);
  }
  if (inst->end >= end.end) return true;
  bool transfer = false;
  switch (inst->shape) {
    case SHAPE_END: transfer = true; break;
    case SHAPE_JUMP: transfer = inst->pcode == PCD_GOTO; break;
    case SHAPE_NONE: transfer = inst->pcode == PCD_GOTOSTACK; break;
    default: break;
  }
  return transfer && OnlyPaddingFrom(cursor, end, inst->end);
}

// Decodes the instruction at the cursor into *inst; true when the body ends
// after it (or the cursor has failed: check Failed, a failure means the body
// runs into the end of the file).
inline bool DecodeBodyInstruction(Cursor& cursor, CodeEncoding encoding, BodyEnd& end, Instruction* inst) {
  const bool ruled = end.end < 0;
  if (encoding == ENCODING_BIG) {
    return ruled ? DecodeBodyInstructionIn<ENCODING_BIG, true>(cursor, end, inst)
                 : DecodeBodyInstructionIn<ENCODING_BIG, false>(cursor, end, inst);
  }
  return ruled ? DecodeBodyInstructionIn<ENCODING_SMALL, true>(cursor, end, inst)
               : DecodeBodyInstructionIn<ENCODING_SMALL, false>(cursor, end, inst);
}

// A body walked whole, one instruction at a time.
struct BodyWalk {
  BodyEnd end;
  bool ended = false;
};

// Seeks the cursor to the body's start and begins its walk.
inline BodyWalk StartBodyWalk(Cursor& cursor, const BodyRef& body, Cursor& aside, CaseTableReach* reach = nullptr) {
  Seek(cursor, body.extent.start);
  return BodyWalk{StartBodyEnd(body, aside, reach), false};
}

// Decodes the next instruction of the body into *inst. False when the body
// has ended or the cursor has failed (check Failed).
inline bool NextBodyInstruction(Cursor& cursor, CodeEncoding encoding, BodyWalk& walk, Instruction* inst) {
  if (walk.ended || Failed(cursor)) return false;
  walk.ended = DecodeBodyInstruction(cursor, encoding, walk.end, inst);
  return !Failed(cursor);
}

}  // namespace acs
