#include "reader/chunkwalk.h"

#include <algorithm>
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

// The first position p + 8k (k >= 0) from which the eight bytes are not all
// zero or do not fit before `end`: the end of a run of zero headers. The
// bytes are compared a block at a time, so that a long run costs a read of
// its bytes and no step per header.
int64_t PassZeroHeaders(Cursor& cursor, int64_t p, int64_t end) {
  static constexpr uint8_t ZEROS[4096] = {};
  Seek(cursor, p);
  int64_t at = p;
  while (at < end && !Failed(cursor)) {
    const uint8_t* piece = nullptr;
    const size_t n = ReadPiece(cursor, std::min<int64_t>(end - at, sizeof ZEROS), &piece);
    if (n == 0) break;
    if (std::memcmp(piece, ZEROS, n) != 0) {
      size_t i = 0;
      while (piece[i] == 0) ++i;
      at += static_cast<int64_t>(i);
      break;
    }
    at += static_cast<int64_t>(n);
  }
  // A read that failed leaves the rest to the walk, which meets the failure
  // at the next header as it would have.
  return p + (at - p) / CHUNK_HEADER_SIZE * CHUNK_HEADER_SIZE;
}

bool IsZeroHeader(const ChunkHeader& header) {
  return header.size == 0 && header.id[0] == 0 && header.id[1] == 0 && header.id[2] == 0 && header.id[3] == 0;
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
    if (walk->pass_zero_runs && IsZeroHeader(*header)) {
      const int64_t end = std::min(cursor.source.size, walk->section_end);
      walk->next = PassZeroHeaders(cursor, walk->next, end);
      Seek(cursor, header->data_offset);
    }
  }
  return true;
}

}  // namespace acs
