// skarvel --summary: what a module holds, one line per item, without its
// bodies: the question a mapper asks first ("which scripts does this map
// have, which one is OPEN"). `skarvel --summary mod.pk3` is the `unzip -l`
// of a mod's modules.
//
//   ACS Format: ZDoom Big
//   libraries loaded: "zcommon", "extra"
//   3 scripts, 2 functions (1 imported), 7 strings (STRE, scrambled)
//   script 1 open net: 0 parameters, 12 variables, code at 8, 48 instructions
//   script "Showcase" enter clientside flags=0x4: 1 parameter, code at 296, 5 instructions
//   function void Log: 1 parameter, imported
//   function int Pick: 1 parameter, code at 8, 12 instructions
//   map variable mapvar1: counter
//   map variable mapvar2: score (imported)
//   map array 2: table[4]
//   map array 3: shared[8] (imported)
//
// Scripts come first (the mapper's question), in the order of the script
// table, then the functions in the order of FUNC. A script's type is always
// named (closed too, a number for a type without a name), its flags follow;
// "N variables" is there when SVCT gives the count. A body's instructions
// are counted whole (as --full lists them). The map variables and arrays are
// the ones the module names (MEXP, MIMP, AIMP) or sizes (ARAY), ascending by
// number. Like JSON, the summary is the only text of its run: no format
// line and chunk list before it.
#pragma once

#include "skarvel/listing.h"

namespace acs {

// The summary of the module of `listing`, whose details (ReadModuleDetails)
// have been read. A failure is left in the listing's cursors.
void PrintModuleSummary(ListingRun& listing);

// --summary --json: the JSON document without the bodies' instructions,
// each body with code counting them in "instructioncount" instead.
void PrintSummaryJson(ListingRun& listing, const char* path);

// The instructions of a body with code, walked whole as --full lists them.
int64_t CountBodyInstructions(ListingRun& listing, const BodyRef& body);

}  // namespace acs
