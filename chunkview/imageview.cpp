#include "chunkview/imageview.h"

#include "chunkview/dump.h"
#include "format/chunks.h"
#include "format/container.h"

namespace acs {

namespace {

// "-- %s (%d)\n": the id prints up to its first zero byte.
void PrintChunkLine(TextOut& out, const ChunkView& view) {
  WriteLine(out, "-- ", ChunkIdText{view.id}, " (", view.chunk_size, ")\n");
}

}  // namespace

int ViewImage(const unsigned char* data, int32_t size, const ChunkviewOptions& options, TextOut& out) {
  const ObjectImage image = RecognizeImage(data, size);
  if (!image.recognised) {
    WriteLiteral(out, "error: unsupported format\n");
    return 1;
  }
  if (image.encoding == ENCODING_BIG) {
    WriteLiteral(out, "format: ACSE");
  } else {
    WriteLiteral(out, "format: ACSe");
  }
  if (image.indirect) WriteLiteral(out, " (indirect)");
  WriteLiteral(out, "\n");
  // -l wins over -c, whatever their order; the name is then not looked up.
  ChunkKind wanted = CHUNK_UNSUPPORTED;
  if (!options.list && options.chunk_name != nullptr) {
    wanted = LookupChunkKind(options.chunk_name);
    if (wanted == CHUNK_UNSUPPORTED) {
      WriteMessage(out, "error: unsupported chunk: ", options.chunk_name, "\n");
      return 1;
    }
  }
  Cursor text = OpenCursor(image.bytes.source);
  StringSearch strings;
  ViewRun run{image, out, text, strings};
  bool dumped = false;
  // The walk ends only at the end of the file, at a header that does not
  // fit in it, or after a size that would not move it forward.
  Cursor cursor = OpenCursor(image.bytes.source);
  ChunkWalk walk = StartChunkWalk(image.chunk_start, WALK_TO_END_OF_FILE, image.chunk_end);
  ChunkHeader header;
  while (NextChunk(cursor, &walk, &header)) {
    const ChunkView view = ViewChunk(header);
    if (options.list) {
      PrintChunkLine(out, view);
    } else if (wanted == CHUNK_UNSUPPORTED || view.kind == wanted) {
      PrintChunkLine(out, view);
      DumpChunk(run, view);
      dumped = true;
    }
  }
  if (walk.end == WALK_CUT) PrintCut(out, walk.end_position);
  if (walk.end == WALK_STALLED) PrintStalledWalk(out, walk.end_position, walk.end_size);
  if (wanted != CHUNK_UNSUPPORTED && !dumped) {
    WriteMessage(out, "error: `", options.chunk_name, "` chunk not found\n");
    return 1;
  }
  return 0;
}

}  // namespace acs
