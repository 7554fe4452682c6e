#include "reader/chunkwalk.h"

#include <cstring>

#include "format/container.h"

namespace acs {

namespace {

bool IsLetterOrDigit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool End(ChunkWalk* walk, WalkEnd end) {
  walk->end = end;
  return false;
}

}  // namespace

bool IsAlphanumericId(const char id[4]) {
  return IsLetterOrDigit(static_cast<unsigned char>(id[0])) &&
         IsLetterOrDigit(static_cast<unsigned char>(id[1])) &&
         IsLetterOrDigit(static_cast<unsigned char>(id[2])) &&
         IsLetterOrDigit(static_cast<unsigned char>(id[3]));
}

ChunkWalk StartChunkWalk(int64_t chunk_start, WalkRule rule, int64_t section_end) {
  ChunkWalk walk;
  walk.rule = rule;
  walk.next = chunk_start;
  walk.section_end = section_end;
  return walk;
}

bool NextChunk(Cursor& cursor, ChunkWalk* walk, ChunkHeader* header) {
  if (walk->end != WALK_GOING) return false;
  const int64_t p = walk->next;
  if (walk->last_step) return End(walk, walk->rule == WALK_TO_END_OF_FILE ? WALK_STALLED : WALK_DONE);
  if (walk->rule == WALK_TO_END_OF_FILE) {
    if (p >= cursor.source.size || p >= walk->section_end) return End(walk, WALK_DONE);
    if (!Fits(cursor, p, CHUNK_HEADER_SIZE)) {
      walk->end_position = p;
      return End(walk, WALK_CUT);
    }
  }
  Seek(cursor, p);
  ReadBytes(cursor, header->id, 4);
  if (walk->rule == WALK_UNTIL_NONALNUM) {
    if (Failed(cursor)) return End(walk, WALK_FAILED);
    if (!IsAlphanumericId(header->id)) return End(walk, WALK_DONE);
  }
  header->size = ReadI32(cursor);
  if (Failed(cursor)) return End(walk, WALK_FAILED);
  header->position = p;
  header->data_offset = p + CHUNK_HEADER_SIZE;
  walk->next = header->data_offset + header->size;
  if (walk->rule == WALK_UNTIL_NONALNUM) {
    // A negative size would move the walk back, possibly for ever.
    walk->last_step = header->size < 0;
  } else {
    walk->last_step = walk->next <= p;
    walk->end_position = p;
    walk->end_size = header->size;
  }
  return true;
}

}  // namespace acs
