// The object file as the viewer reads it: the bytes in memory and what
// recognition found out about them. This is the reading side of the viewer;
// the dumps (tables, code, string tables) read through it and print through
// textout.
#pragma once

#include <cstdint>

#include "stringsearch.h"

struct ObjectImage {
  const unsigned char* filedata = nullptr;  // the whole file, one buffer
  int32_t filesize = 0;
  int format = 0;           // FORMAT_ZDOOMBIG or FORMAT_ZDOOMSMALL; 0 while not recognised
  int32_t chunkstart = 0;   // first-chunk offset: start of the walk, end of the code area
  bool indirect = false;    // indirect form: 8-byte SPTR entries
  bool compact = false;     // "ACSe": the small code encoding
  int32_t scriptend = 0;    // FirstFunctionCodeOffset of this image, found once
};

// Do `count` bytes at file offset `offset` lie inside the image? Every read
// of the viewer asks this first. Offsets come from the file and may be
// anything, so the test subtracts instead of adding.
inline bool InImage(const ObjectImage& image, int64_t offset, int64_t count) {
  return offset >= 0 && count >= 0 && offset <= image.filesize &&
         count <= image.filesize - offset;
}

// Recognises the container form of `size` bytes at `data`. The result's
// `format` is 0 when the bytes are in no form the viewer reads (the Hexen
// form, a file shorter than its header, a marker outside the file).
ObjectImage RecognizeImage(const unsigned char* data, int32_t size);

// Where the body of a script ends when no later script entry gives the end:
// the code offset of the first function with code in the first FUNC chunk
// of nonzero size, else `chunkstart`. The search walks the chunks like the
// viewer's walk and stops where that walk would stop; it never looks
// outside the image.
int32_t FirstFunctionCodeOffset(const ObjectImage& image);
