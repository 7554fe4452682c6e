#include "image.h"

#include "code.h"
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
