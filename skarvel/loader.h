// The loader: the format line and the chunk list on standard output as the
// walk meets the chunks, then the scripts, the functions and their names.
#pragma once

#include "reader/bytecursor.h"
#include "reader/chunkwalk.h"
#include "skarvel/model.h"
#include "textout/textout.h"

namespace acs {

// Loads the file at the cursor (position 0). A failure is the cursor's error
// when this returns; what was written to `standard` until then stays.
Program LoadProgram(Cursor& cursor, TextOut& standard);

// String `index` (0 to strings.count - 1) of a Hexen module's string table.
// A failure is the cursor's.
TextRef ReadHexenString(Cursor& cursor, const HexenStrings& strings, int32_t index);

// The chunks the loader lists, in file order, each handed to each(header):
// the direct form's walk runs to the end of the file and passes over ids
// that are not four letters or digits; the indirect form's ends at such an
// id. Either ends after a chunk of negative size. A failure is the cursor's.
template <typename Each>
void ForEachListedChunk(Cursor& cursor, ObjectForm form, int64_t chunk_start, Each&& each) {
  const bool direct = form == FORM_DIRECT;
  ChunkWalk walk = StartChunkWalk(chunk_start, direct ? WALK_TO_END_OF_FILE : WALK_UNTIL_NONALNUM);
  ChunkHeader header;
  while (NextChunk(cursor, &walk, &header)) {
    if (IsAlphanumericId(header.id)) each(header);
    if (header.size < 0) break;
  }
}

}  // namespace acs
