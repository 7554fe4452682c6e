/*
 * Turns a buffer into the ObjectImage the viewer walks: recognition supplies the chunk bounds,
 * then a walk within them finds where script code ends. The image points into the caller's buffer,
 * which must outlive it.
 */
#include "chunkview/image.h"

#include <cstring>

#include "reader/chunkwalk.h"
#include "reader/recognize.h"

namespace acs {

ObjectImage RecognizeImage(const unsigned char* data, int32_t size) {
  ObjectImage image;
  image.file_data = data;
  // A negative size counts as empty; cast to size_t below, it would become huge.
  image.file_size = size < 0 ? 0 : size;
  image.bytes = OpenCursor(MemorySource(data, static_cast<size_t>(image.file_size)));
  const Container container = RecognizeInsideFile(image.bytes);
  if (!container.recognised) return image;
  image.recognised = true;
  image.encoding = container.encoding;
  image.chunk_start = static_cast<int32_t>(container.chunk_start);
  image.indirect = container.form == FORM_INDIRECT;
  // The indirect form's chunks end where its wrapper begins: the first-chunk
  // offset and the marker before the script directory are not a chunk.
  image.chunk_end = image.indirect ? container.header_offset - INDIRECT_WRAPPER_SIZE : image.file_size;
  // Set last, since the search reads bytes, chunk_start and chunk_end from the image.
  image.script_end = FirstFunctionCodeOffset(image);
  return image;
}

int32_t FirstFunctionCodeOffset(const ObjectImage& image) {
  Cursor cursor = OpenCursor(image.bytes.source);
  ChunkWalk walk = StartChunkWalk(image.chunk_start, WALK_TO_END_OF_FILE, image.chunk_end);
  ChunkHeader header;
  while (NextChunk(cursor, &walk, &header)) {
    if (std::memcmp(header.id, "FUNC", 4) != 0 || header.size == 0) continue;
    if (header.size < 0) break;
    // The code offset is each entry's second word: data at 100 with size 16 reads 104 and 112.
    for (int64_t e = 0; e < header.size; e += 8) {
      int32_t code_offset = 0;
      if (!PeekI32(cursor, header.data_offset + e + 4, &code_offset)) break;
      if (code_offset != 0) return code_offset;
    }
    break;
  }
  // Also reached when every entry read holds a zero offset.
  return image.chunk_start;
}

}  // namespace acs
