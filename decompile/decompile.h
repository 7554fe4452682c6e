// Decompiling one body: its code into the statement tree (decompile/tree.h),
// and the tree into ACS source text.
//
// DecompileBody never fails: code that no statement expresses becomes a
// Fallback node (an unknown pcode, a stack conflict, a computed jump with no
// known address), code that no path reaches an Unreachable node, and flow
// that no nesting of the language's statements expresses a dispatcher loop
// over a state variable. Time n log n and memory in proportion to the
// body's instructions; no recursion deeper than a fixed bound.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decompile/cfg.h"
#include "decompile/code.h"
#include "decompile/tree.h"

namespace acs {

struct DecompileOptions {
  // Structure no flow: every body a dispatcher (for tests of the
  // dispatcher itself).
  bool dispatch_always = false;
};

BodyTree DecompileBody(const BodyContext& body, const DecompileOptions& options = {});

// The addresses of the body's computed jumps that the value flow finds
// (analysis/valueflow.h): code offsets pushed as constants and carried to
// the GOTOSTACK through the stack, variables or array elements, sorted by
// instruction. A jump whose addresses are not all known is left out (the
// graph's conflict, a fallback or a far-jump unwind check): the graph of a
// body is BuildCfg(body, ComputedJumpTargets(body)).
std::vector<ComputedTarget> ComputedJumpTargets(const BodyContext& body);
// The counts of its GOTOSTACKs that decompiling the body gives (resolved,
// recognised, unknown; the other counts 0), without the rest of the work:
// for a report that comes before the bodies.
TreeCounts ComputedJumpCounts(const BodyContext& body);

// The arrays that decompiling a body leaves for the next one, with their
// room: a caller that decompiles body after body passes one room to every
// call and hands each tree back (GiveBackTree) when it is done with it, so
// that no body allocates what the one before already had. The room holds
// at most the largest body's arrays.
struct Builder;
struct BuilderMark;
struct DecompileRoom {
  std::shared_ptr<Builder> builder;  // made by the first call
  std::shared_ptr<BuilderMark> mark;  // the builder as its blocks left it (made when first needed)
  Cfg cfg;
  BodyTree tree;  // the last tree given back
};
BodyTree DecompileBody(const BodyContext& body, const DecompileOptions& options, DecompileRoom& room);
void GiveBackTree(DecompileRoom& room, BodyTree&& tree);

// The body's statements as ACS source, each line indented by `indent`
// levels of two spaces and ended by a line feed: the declarations of its
// local variables and temporaries, then the statements. The braces and the
// heading are the caller's.
std::string BodySource(const BodyTree& tree, int indent = 1);
// The same, appended to `out` (a caller that prints body after body keeps
// one text).
void AppendBodySource(std::string& out, const BodyTree& tree, int indent = 1);

// An operator as ACS source spells it ("" for none): the printer and the
// JSON tree write the same text.
const char* OperatorText(Operator op);

// How the source names a variable of the body: "arg1", "var3" (or "arg" for
// the only parameter), made as the listing makes them.
std::string ScriptVariableName(int32_t index, int32_t param_count);
// The same name, appended to `text` (a heading names hundreds of them).
void AppendScriptVariableName(std::string& text, int32_t index, int32_t param_count);

// A 16.16 fixed-point value as the shortest decimal that compiles back to it
// ("1.5", "-0.25", "3.0").
std::string FixedText(int32_t value);

// A string literal with its quotes and escapes.
std::string StringLiteral(const std::string& text);
void AppendStringLiteral(std::string& out, std::string_view text);

}  // namespace acs
