// The chunk walk: chunk headers one after another from the first-chunk
// offset, each followed by its data. Where the walk ends is each tool's rule
// (WalkRule); the walk itself is one piece of code.
#pragma once

#include <cstdint>

#include "reader/bytecursor.h"

namespace acs {

enum WalkRule : uint8_t {
  // skarvel: the walk ends at a header whose four id bytes are not all ASCII
  // letters or digits (that header is not returned), and after a chunk of
  // negative size (that chunk is returned). A header past the end of the
  // file is the cursor's read failure; a next header position outside 0 to
  // MAX_POSITION is its seek failure.
  WALK_UNTIL_NONALNUM,
  // chunkview: the walk reads a header at every position below the end of
  // the chunk section (the end of the file, or in the indirect form the
  // first-chunk offset word before the marker: what follows is no chunk).
  // It ends there (WALK_DONE), at a header that does not fit
  // in the file (WALK_CUT, end_position = where it begins), or after a chunk
  // whose size does not move it forward, size <= -8 (WALK_STALLED, after that
  // chunk has been returned; end_position and end_size name it). Needs a
  // source of known size.
  WALK_TO_END_OF_FILE,
};

enum WalkEnd : uint8_t {
  WALK_GOING,
  WALK_DONE,     // the rule's normal end
  WALK_CUT,      // WALK_TO_END_OF_FILE: a header that does not fit
  WALK_STALLED,  // WALK_TO_END_OF_FILE: a size that does not move the walk forward
  WALK_FAILED,   // WALK_UNTIL_NONALNUM: the cursor failed
};

struct ChunkHeader {
  char id[4] = {};         // as stored
  int32_t size = 0;        // the size field as stored
  int64_t position = 0;    // file position of the header
  int64_t data_offset = 0;  // position + 8: the first data byte
};

struct ChunkWalk {
  WalkRule rule = WALK_UNTIL_NONALNUM;
  WalkEnd end = WALK_GOING;
  int64_t next = 0;         // position of the next header
  int64_t section_end = 0;  // WALK_TO_END_OF_FILE: no header begins at or after this
  bool last_step = false;    // the chunk just returned ends the walk
  int64_t end_position = 0;  // WALK_CUT, WALK_STALLED: the header's position
  int32_t end_size = 0;      // WALK_STALLED: its size
  // WALK_TO_END_OF_FILE: after a header of eight zero bytes (a chunk of no
  // size whose id is no name), the walk moves at once over the run of such
  // headers that follows it, as stepping eight bytes at a time would. Only
  // walks whose callers pass over such chunks set it: a hole of 2 GiB in a
  // direct file is 2^28 of them.
  bool pass_zero_runs = false;
};

// A walk from `chunk_start`; under WALK_TO_END_OF_FILE it stops at
// `section_end` or at the end of the file, whichever comes first.
ChunkWalk StartChunkWalk(int64_t chunk_start, WalkRule rule, int64_t section_end = INT64_MAX);

// The next chunk of the walk into *header; false once the walk has ended
// (walk->end says why). The cursor is left just after the header.
bool NextChunk(Cursor& cursor, ChunkWalk* walk, ChunkHeader* header);

// All four id bytes are ASCII letters or digits.
bool IsAlphanumericId(const char id[4]);

}  // namespace acs
