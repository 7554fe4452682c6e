// The code dumper: function and script entries with the pcodes of their
// bodies, one instruction a line after its file offset.
#pragma once

#include <cstdint>

#include "chunkdump.h"
#include "image.h"

// Prints the instructions from file offset `start` up to start + length
// (nothing when length <= 0). An instruction that starts inside the range
// is printed whole. The range ends early at a pcode the viewer does not
// know, and at an instruction that does not fit in the file (with the cut
// notice).
void DumpCode(const ObjectImage& image, int32_t start, int64_t length);

void DumpFunctions(const ObjectImage& image, const ChunkView& view);  // FUNC
void DumpScripts(const ObjectImage& image, const ChunkView& view);    // SPTR

// Where the body of a script ends when no later script entry gives the end:
// the code offset of the first function with code in the first FUNC chunk
// of nonzero size, else `chunkstart`. The search walks the chunks like the
// viewer's walk and stops where that walk would stop; it never looks
// outside the image.
int32_t FirstFunctionCodeOffset(const ObjectImage& image);
