// Chunk headers as chunkview sees them and their classification.
#pragma once

#include <cstdint>

#include "format/chunks.h"
#include "reader/chunkwalk.h"

namespace acs {

struct ChunkView {
  char id[5];          // the four id bytes as stored, then a zero byte
  int64_t data_offset;  // file offset of the first data byte, 8 bytes after the header
  int32_t chunk_size;   // the size field as stored
  ChunkKind kind;
};

ChunkView ViewChunk(const ChunkHeader& header);

// Classifies a chunk id or a requested chunk name by its first four
// characters (fewer when it is shorter), upper-cased.
ChunkKind LookupChunkKind(const char* name);

}  // namespace acs
