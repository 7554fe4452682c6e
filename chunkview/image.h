// The object file as chunkview reads it: the bytes in memory, a cursor over
// them whose checked reads at a position (PeekI32) read every value, and what recognition
// found out. The dumps read through this and print through textout.
#pragma once

#include <cstdint>

#include "reader/bytecursor.h"
#include "format/container.h"

namespace acs {

struct ObjectImage {
  const unsigned char* file_data = nullptr;  // the whole file, one buffer
  int32_t file_size = 0;
  Cursor bytes;              // over file_data; the dumps read each value by PeekI32(bytes, at, ...)
  bool recognised = false;   // false: no form chunkview reads
  CodeEncoding encoding = ENCODING_BIG;
  int32_t chunk_start = 0;    // first-chunk offset: start of the walk, end of the code area
  int64_t chunk_end = 0;      // end of the walk: the file's end; in the indirect form the
                              // first-chunk offset word before the marker
  bool indirect = false;     // indirect form: 8-byte SPTR entries
  int32_t script_end = 0;     // FirstFunctionCodeOffset of this image, found once
};

// Recognises the container form of `size` bytes at `data` by chunkview's
// rules: not recognised are the Hexen form, a file shorter than its header
// and an indirect header whose marker lies outside the file.
ObjectImage RecognizeImage(const unsigned char* data, int32_t size);

// Where the body of a script ends when no later script entry gives the end:
// the code offset of the first function with code in the first FUNC chunk
// of nonzero size, else `chunk_start`. The search walks the chunks like the
// chunkview's walk and stops where that walk would stop; it never looks
// outside the image.
int32_t FirstFunctionCodeOffset(const ObjectImage& image);

}  // namespace acs
