// The loader: the format line and the chunk list on standard output as the
// walk meets the chunks, then the scripts, the functions and their names.
#pragma once

#include <string>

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

// "chunk ID" with the id's bytes as printable text (`\xHH` for the others),
// for the message about a chunk that runs past the end of the file.
std::string ChunkPartName(const char id[4]);

// Whether the bytes from `position` to the end of the file, fewer than a
// chunk header, are a header cut short: any of them not zero. Zero bytes
// there are padding, as zero ids elsewhere in a direct file are passed over;
// a position below 0 is the walk's own end, no cut.
bool IsCutHeader(Cursor& cursor, int64_t position);

// The chunks the loader lists, in file order, each handed to each(header):
// the direct form's walk runs to the end of the file and passes over ids
// that are not four letters or digits; the indirect form's ends at such an
// id. Either ends after a chunk of negative size, and after a chunk (listed
// or not) whose data runs past the end of the file, or at a header that does
// not fit in it (IsCutHeader): that cut is returned, as is a direct file whose chunks
// begin past its end. A failure is the cursor's.
template <typename Each>
CutPart ForEachListedChunk(Cursor& cursor, ObjectForm form, int64_t chunk_start, Each&& each) {
  const bool direct = form == FORM_DIRECT;
  const int64_t file_size = cursor.source.size;
  // A direct file cut before its chunks begin has lost all of them.
  if (direct && file_size >= 0 && chunk_start > file_size) {
    return {true, "the chunks", chunk_start, "they begin", file_size};
  }
  ChunkWalk walk = StartChunkWalk(chunk_start, direct ? WALK_TO_END_OF_FILE : WALK_UNTIL_NONALNUM);
  ChunkHeader header;
  while (NextChunk(cursor, &walk, &header)) {
    if (IsAlphanumericId(header.id)) each(header);
    if (header.size < 0) break;
    // A size of known file is checked by subtraction: no sum can overflow.
    if (file_size >= 0 && !Fits(cursor, header.data_offset, header.size)) {
      return {true, ChunkPartName(header.id), header.position,
              "its " + std::to_string(header.size) + " bytes of data run", file_size};
    }
  }
  if (walk.end == WALK_CUT && IsCutHeader(cursor, walk.end_position)) {
    return {true, "a chunk header", walk.end_position, "its 8 bytes run", file_size};
  }
  return {};
}

}  // namespace acs
