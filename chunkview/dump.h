// The dumps of chunkview: one per chunk kind, each printing what the
// chunk's bytes say, line by line, through the run's output stream.
#pragma once

#include <cstdint>

#include "chunkview/chunkheader.h"
#include "chunkview/cutnotice.h"
#include "chunkview/image.h"
#include "reader/stringsearch.h"
#include "textout/textout.h"

namespace acs {

// One run of chunkview over one image: what the dumps read, where they
// write, and what the string searches have learned so far (with the cursor
// they read through, over the image's bytes).
struct ViewRun {
  const ObjectImage& image;
  TextOut& out;
  Cursor& text;
  StringSearch& strings;
};

// Prints the dump of one chunk by its kind.
void DumpChunk(ViewRun& run, const ChunkView& view);

// Table dumps (tabledump.cpp).
void DumpArrays(ViewRun& run, const ChunkView& view);         // ARAY
void DumpArrayInit(ViewRun& run, const ChunkView& view);      // AINI
void DumpArrayImports(ViewRun& run, const ChunkView& view);   // AIMP
void DumpTagged(ViewRun& run, const ChunkView& view);         // ASTR, MSTR
void DumpLoads(ViewRun& run, const ChunkView& view);          // LOAD
void DumpFunctionNames(ViewRun& run, const ChunkView& view);  // FNAM
void DumpMapInit(ViewRun& run, const ChunkView& view);        // MINI
void DumpMapImports(ViewRun& run, const ChunkView& view);     // MIMP
void DumpExports(ViewRun& run, const ChunkView& view);        // MEXP
void DumpScriptNames(ViewRun& run, const ChunkView& view);    // SNAM, laid out as FNAM
void DumpScriptFlags(ViewRun& run, const ChunkView& view);    // SFLG
void DumpScriptSizes(ViewRun& run, const ChunkView& view);    // SVCT

// Code dumps (code.cpp): each entry's line, then the instructions of its
// body up to the next entry's code (an instruction that starts inside is
// printed whole); a body ends early at a pcode chunkview does not know, and
// at an instruction that does not fit in the file (with the cut notice).
void DumpFunctions(ViewRun& run, const ChunkView& view);  // FUNC
void DumpScripts(ViewRun& run, const ChunkView& view);    // SPTR

// String tables (stringtable.cpp): STRL plain, STRE scrambled.
void DumpStringTable(ViewRun& run, const ChunkView& view, bool scrambled);

}  // namespace acs
