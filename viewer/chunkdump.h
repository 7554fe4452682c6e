// Chunk headers as the viewer sees them, their classification, and the
// dumps of the twelve table kinds.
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

// Prints the dump of one chunk by its kind.
void DumpChunk(const ObjectImage& image, const ChunkView& view);

// File offset of the view's first data byte.
inline int64_t DataOffset(const ObjectImage& image, const ChunkView& view) {
  return view.chunkdata - image.filedata;
}

// Length of the zero-terminated string at file offset `offset`, not
// counting its zero; -1 when the string does not end inside the image.
int64_t StringLength(const ObjectImage& image, int64_t offset);

void DumpArrays(const ObjectImage& image, const ChunkView& view);         // ARAY
void DumpArrayInit(const ObjectImage& image, const ChunkView& view);      // AINI
void DumpArrayImports(const ObjectImage& image, const ChunkView& view);   // AIMP
void DumpTagged(const ObjectImage& image, const ChunkView& view);         // ASTR, MSTR
void DumpLoads(const ObjectImage& image, const ChunkView& view);          // LOAD
void DumpFunctionNames(const ObjectImage& image, const ChunkView& view);  // FNAM
void DumpMapInit(const ObjectImage& image, const ChunkView& view);        // MINI
void DumpMapImports(const ObjectImage& image, const ChunkView& view);     // MIMP
void DumpExports(const ObjectImage& image, const ChunkView& view);        // MEXP
void DumpScriptFlags(const ObjectImage& image, const ChunkView& view);    // SFLG
void DumpScriptSizes(const ObjectImage& image, const ChunkView& view);    // SVCT
