// Moving a piece of code into the expression that uses it, for the
// structurer: the changes that let a test joined into && or || take the
// statement the code runs between its two halves, and a value made by
// jumps (a && b left on the stack) be written where it is used.
//
// A piece of code may move only where nothing evaluated before its new
// place sees or changes what it reads and does: the checks are made on
// what each expression touches (Builder::touches).
#pragma once

#include <cstdint>
#include <vector>

#include "decompile/builder.h"

namespace acs {

// The deepest expression a fold makes: the printer and the interpreters
// recurse on expressions, and the builder keeps its own below 97.
constexpr uint32_t MAX_FOLDED_DEPTH = 96;

// Evaluating `moved` after `before` gives the same values and events as
// evaluating it before `before`.
bool Independent(const Touch& moved, const Touch& before);

// `x++;` or `x--;` (statement `stmt`, on a plain variable) taken into the
// condition `*cond` evaluated right after it, as `++x` / `--x` in place of
// the condition's first read of x. A step that came before the whole
// condition (`step_first`) goes only where nothing but constants and
// temporaries is evaluated before that read, as a step written before the
// condition is not moved into its middle; one that came in its middle goes
// where nothing evaluated before the read sees or changes x. False, and
// nothing changed, when the read is not there or lies in a part that && or
// || may skip.
bool FoldStepIntoCondition(Builder& b, NodeId stmt, NodeId* cond, bool step_first);

// `value` in place of the one read of temporary `temp` in the expressions
// `roots` (evaluated in that order), where nothing evaluated before that
// read could disturb `value` or be disturbed by it. False, and nothing
// changed, otherwise. The pointers are not kept.
bool SubstituteTemp(Builder& b, const std::vector<NodeId*>& roots, int32_t temp, NodeId value);

// How often `*root` reads temporary `temp`, counting up to 2.
int CountTempReads(const Builder& b, NodeId root, int32_t temp);

// A value that is always 0 or 1: a comparison, a logical operator or `!`.
bool IsTruthValue(const Builder& b, NodeId e);

}  // namespace acs
