// skarvel --cfg: the control-flow graph of every body as Graphviz DOT, one
// `digraph` per body (functions, then scripts, as the listing orders them),
// named after the body. A node is a basic block: its entry stack depth, its
// instructions as the listing writes them, and any stack conflict noted in
// it; an edge is labelled with what takes it (true, false, a case value,
// "no match", "computed"). Blocks that no path reaches are dashed.
#pragma once

#include <string>

#include "decompile/input.h"
#include "skarvel/listing.h"

namespace acs {

void PrintCfgDocument(ListingRun& run);

// How the listing names a body: "abs", "_func3", "script 1", "script \"Name\""
// (the quotes as they are; the printers escape them for their own syntax),
// the name in its printed form (control bytes and the backslash escaped);
// `lost_name` is the BodyRef's, for a script numbered -1 without a name.
std::string BodyTitle(ListingRun& run, bool is_function, size_t index, int32_t lost_name = 0);

// Gives the decompiler's input the listing's text of an instruction
// ("OFFSET: TEXT", no line feed), for the commented blocks of unreachable
// and fallback code and for the graph's nodes: the instruction is decoded
// again where it lies, through run.text (`run` outlives the input).
void GiveInstructionText(ListingRun& run, DecompileInput& input);

}  // namespace acs
