// A test-only interpreter of a decompiled body's statement tree
// (decompile/tree.h), in the recorded world of world.h: the same events,
// variables and endings as the bytecode interpreter gives the code the tree
// stands for, when the tree is right.
//
// Expressions are evaluated in the stack machine's order (children first to
// last; an assignment's subscript before its value, the old value read when
// the value is stored). Dispatcher loops and temporaries are ordinary loops,
// switches and variables here; comments and unreachable blocks run as
// nothing; a fallback block's instructions run on the bytecode
// interpreter's machine, from its first instruction until control leaves
// the block, and so do a far-jump unwind check's: its test reads the flag
// from the world, and while a far jump unwinds, the jump to the saved
// address ends the run as the code's run ends (an address no instruction
// of the body has) or leaves the tree's meaning (one it has).
#pragma once

#include <cstdint>
#include <string>

#include "decompile/code.h"
#include "decompile/tree.h"
#include "tests/equivalence/world.h"

namespace acs {

RunOutcome RunTree(const BodyTree& tree, const BodyContext& body, uint64_t seed, RunLimits limits = {});

// "" when the two runs agree: the same trace, ending, changed variables and
// result. A run that reached its step bound is compared with the other only
// up to the shorter trace, since the two interpreters count steps
// differently. Otherwise, what differs first.
std::string CompareRuns(const RunOutcome& code, const RunOutcome& tree);

}  // namespace acs
