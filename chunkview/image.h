// The object file as the viewer reads it: the bytes in memory, a cursor over
// them whose Fits() is the bounds check of every read, and what recognition
// found out. The dumps read through this and print through textout.
#pragma once

#include <cstdint>

#include "bytecursor.h"
#include "container.h"

struct ObjectImage {
  const unsigned char* filedata = nullptr;  // the whole file, one buffer
  int32_t filesize = 0;
  Cursor bytes;              // over filedata; the dumps ask Fits(bytes, ...) before each read
  bool recognised = false;   // false: no form the viewer reads
  CodeEncoding encoding = ENCODING_BIG;
  int32_t chunkstart = 0;    // first-chunk offset: start of the walk, end of the code area
  bool indirect = false;     // indirect form: 8-byte SPTR entries
  int32_t scriptend = 0;     // FirstFunctionCodeOffset of this image, found once
};

// Recognises the container form of `size` bytes at `data` by the viewer's
// rules: not recognised are the Hexen form, a file shorter than its header
// and an indirect header whose marker lies outside the file.
ObjectImage RecognizeImage(const unsigned char* data, int32_t size);

// Where the body of a script ends when no later script entry gives the end:
// the code offset of the first function with code in the first FUNC chunk
// of nonzero size, else `chunkstart`. The search walks the chunks like the
// viewer's walk and stops where that walk would stop; it never looks
// outside the image.
int32_t FirstFunctionCodeOffset(const ObjectImage& image);
