// Chunk headers as the viewer sees them and their classification.
#pragma once

#include <cstdint>

#include "chunks.h"
#include "image.h"

struct ChunkView {
  char id[5];                        // the four id bytes as stored, then a zero byte
  const unsigned char* chunkdata;    // first data byte, 8 bytes after the header
  int32_t chunksize;                 // the size field as stored
  ChunkKind kind;
};

// `header` points at 8 bytes of a chunk header inside the image.
void ReadChunkView(ChunkView* view, const unsigned char* header);

// Classifies a chunk id or a requested chunk name by its first four
// characters (fewer when it is shorter), upper-cased.
ChunkKind LookupChunkKind(const char* name);

// File offset of the view's first data byte.
inline int64_t DataOffset(const ObjectImage& image, const ChunkView& view) {
  return view.chunkdata - image.filedata;
}
