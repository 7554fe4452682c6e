// The dispatch from a chunk's kind to its dump, and the notices that the
// dumps and the walk print when they stop early.
#include "chunkview/dump.h"

namespace acs {

void DumpChunk(ViewRun& run, const ChunkView& view) {
  switch (view.kind) {
    case CHUNK_ARAY: DumpArrays(run, view); break;
    case CHUNK_AINI: DumpArrayInit(run, view); break;
    case CHUNK_AIMP: DumpArrayImports(run, view); break;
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
    default: WriteLiteral(run.out, "chunk not supported\n"); break;
  }
}

void PrintCut(TextOut& out, int64_t offset) {
  static constexpr char before[] = "** cut: the item at file offset ";
  static constexpr char after[] = " does not fit in the file\n";
  char* p = Reserve(out, LineRoom(LiteralSize(before) + INT64_TEXT + LiteralSize(after)));
  p = FormatLiteral(p, before);
  p = FormatInt(p, offset);
  p = FormatLiteral(p, after);
  Commit(out, p);
}

void PrintStalledWalk(TextOut& out, int64_t offset, int32_t size) {
  static constexpr char before[] = "** cut: the chunk at file offset ";
  static constexpr char middle[] = " has size ";
  static constexpr char after[] = ", which does not move the walk forward\n";
  char* p = Reserve(out, LineRoom(LiteralSize(before) + INT64_TEXT + LiteralSize(middle) +
                                  INT32_TEXT + LiteralSize(after)));
  p = FormatLiteral(p, before);
  p = FormatInt(p, offset);
  p = FormatLiteral(p, middle);
  p = FormatInt(p, size);
  p = FormatLiteral(p, after);
  Commit(out, p);
}

}  // namespace acs
