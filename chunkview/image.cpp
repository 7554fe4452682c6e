#include "image.h"

#include <cstring>

#include "chunkwalk.h"
#include "recognize.h"

ObjectImage RecognizeImage(const unsigned char* data, int32_t size) {
  ObjectImage image;
  image.filedata = data;
  image.filesize = size < 0 ? 0 : size;
  image.bytes = OpenCursor(MemorySource(data, static_cast<size_t>(image.filesize)));
  const Container container = RecognizeContainer(image.bytes, viewerrecognition);
  if (!container.recognised) return image;
  image.recognised = true;
  image.encoding = container.encoding;
  image.chunkstart = static_cast<int32_t>(container.chunkstart);
  image.indirect = container.form == FORM_INDIRECT;
  image.scriptend = FirstFunctionCodeOffset(image);
  return image;
}

int32_t FirstFunctionCodeOffset(const ObjectImage& image) {
  Cursor cursor = OpenCursor(image.bytes.source);
  ChunkWalk walk = StartChunkWalk(image.chunkstart, WALK_TO_END_OF_FILE);
  ChunkHeader header;
  while (NextChunk(cursor, &walk, &header)) {
    if (std::memcmp(header.id, "FUNC", 4) != 0 || header.size == 0) continue;
    if (header.size < 0) break;
    for (int64_t e = 0; e < header.size; e += 8) {
      const int64_t at = header.dataoffset + e + 4;
      if (!Fits(cursor, at, 4)) break;
      const int32_t codeoffset = LoadInt32(image.filedata + at);
      if (codeoffset != 0) return codeoffset;
    }
    break;
  }
  return image.chunkstart;
}
