#include "image.h"

#include <cstring>

#include "container.h"

ObjectImage RecognizeImage(const unsigned char* data, int32_t size) {
  ObjectImage image;
  image.filedata = data;
  image.filesize = size < 0 ? 0 : size;
  // Bytes outside the file never match a magic or a marker, so a file
  // shorter than the header, or an indirect header whose marker would lie
  // outside it, is simply not recognised.
  if (!InImage(image, 0, HEADER_SIZE)) return image;
  const int32_t headeroffset = LoadInt32(data + MAGIC_SIZE);
  image.chunkstart = headeroffset;
  if (MagicEquals(data, MAGIC_BIG)) {
    image.format = FORMAT_ZDOOMBIG;
  } else if (MagicEquals(data, MAGIC_SMALL)) {
    image.format = FORMAT_ZDOOMSMALL;
  } else if (MagicEquals(data, MAGIC_HEXEN)) {
    // Indirect form: the int32 first-chunk offset and the marker lie just
    // before the header offset.
    const int64_t pair = int64_t{headeroffset} - 8;
    if (InImage(image, pair, 8)) {
      const unsigned char* marker = data + pair + 4;
      if (MagicEquals(marker, MAGIC_BIG)) {
        image.format = FORMAT_ZDOOMBIG;
      } else if (MagicEquals(marker, MAGIC_SMALL)) {
        image.format = FORMAT_ZDOOMSMALL;
      }
      if (image.format != 0) {
        image.indirect = true;
        image.chunkstart = LoadInt32(data + pair);
      }
    }
  }
  if (image.format == 0) return image;
  image.compact = image.format == FORMAT_ZDOOMSMALL;
  image.scriptend = FirstFunctionCodeOffset(image);
  return image;
}

int32_t FirstFunctionCodeOffset(const ObjectImage& image) {
  const unsigned char* const data = image.filedata;
  int64_t p = image.chunkstart;
  while (p < image.filesize) {
    if (!InImage(image, p, CHUNK_HEADER_SIZE)) break;
    const int32_t size = LoadInt32(data + p + 4);
    if (std::memcmp(data + p, "FUNC", 4) == 0 && size != 0) {
      if (size < 0) break;
      const int64_t entries = p + CHUNK_HEADER_SIZE;
      for (int64_t e = 0; e < size; e += 8) {
        if (!InImage(image, entries + e + 4, 4)) break;
        const int32_t codeoffset = LoadInt32(data + entries + e + 4);
        if (codeoffset != 0) return codeoffset;
      }
      break;
    }
    const int64_t next = p + CHUNK_HEADER_SIZE + size;
    if (next <= p) break;
    p = next;
  }
  return image.chunkstart;
}
