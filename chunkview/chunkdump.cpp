// The dispatch from a chunk's kind to its dump.
#include "chunkview/dump.h"

namespace acs {

// Relies on `view.kind` alone, which ViewChunk derives from the upper-cased id, so an id stored in
// lower case reaches the same dump.
void DumpChunk(ViewRun& run, const ChunkView& view) {
  switch (view.kind) {
    case CHUNK_ARAY: DumpArrays(run, view); break;
    case CHUNK_AINI: DumpArrayInit(run, view); break;
    case CHUNK_AIMP: DumpArrayImports(run, view); break;
    // Both kinds share one dump, which gets the view and can still tell them apart by its kind.
    case CHUNK_ASTR:
    case CHUNK_MSTR: DumpTagged(run, view); break;
    case CHUNK_LOAD: DumpLoads(run, view); break;
    case CHUNK_FUNC: DumpFunctions(run, view); break;
    case CHUNK_FNAM: DumpFunctionNames(run, view); break;
    case CHUNK_MINI: DumpMapInit(run, view); break;
    case CHUNK_MIMP: DumpMapImports(run, view); break;
    case CHUNK_MEXP: DumpExports(run, view); break;
    case CHUNK_SPTR: DumpScripts(run, view); break;
    case CHUNK_SFLG: DumpScriptFlags(run, view); break;
    case CHUNK_SVCT: DumpScriptSizes(run, view); break;
    case CHUNK_STRL: DumpStringTable(run, view, false); break;
    case CHUNK_STRE: DumpStringTable(run, view, true); break;
    case CHUNK_SNAM: DumpScriptNames(run, view); break;
    // A chunk of any other kind still leaves a line in the output.
    default: WriteLiteral(run.out, "chunk not supported\n"); break;
  }
}
}  // namespace acs
