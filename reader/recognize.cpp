#include "reader/recognize.h"

namespace acs {

namespace {

bool MarkerEncoding(const uint8_t marker[4], CodeEncoding* encoding) {
  if (MagicEquals(marker, MAGIC_BIG)) {
    *encoding = ENCODING_BIG;
    return true;
  }
  if (MagicEquals(marker, MAGIC_SMALL)) {
    *encoding = ENCODING_SMALL;
    return true;
  }
  return false;
}

}  // namespace

Container RecognizeInsideFile(Cursor& cursor) {
  Container container;
  if (!Fits(cursor, 0, HEADER_SIZE)) return container;
  Seek(cursor, 0);
  uint8_t magic[MAGIC_SIZE];
  ReadBytes(cursor, magic, MAGIC_SIZE);
  std::memcpy(container.magic, magic, MAGIC_SIZE);
  const int32_t header_offset = ReadI32(cursor);
  container.header_offset = header_offset;
  if (MarkerEncoding(magic, &container.encoding)) {
    container.recognised = true;
    container.form = FORM_DIRECT;
    container.chunk_start = header_offset;
    return container;
  }
  if (!MagicEquals(magic, MAGIC_HEXEN)) return container;
  // Indirect form: the int32 first-chunk offset and the marker lie just
  // before the header offset.
  const int64_t pair = int64_t{header_offset} - INDIRECT_WRAPPER_SIZE;
  if (!Fits(cursor, pair, 8)) return container;
  Seek(cursor, pair);
  const int32_t chunk_start = ReadI32(cursor);
  uint8_t marker[MAGIC_SIZE];
  ReadBytes(cursor, marker, MAGIC_SIZE);
  if (MarkerEncoding(marker, &container.encoding)) {
    container.recognised = true;
    container.form = FORM_INDIRECT;
    container.chunk_start = chunk_start;
  }
  return container;
}

Container RecognizeByMarker(Cursor& cursor) {
  Container container;
  uint8_t magic[MAGIC_SIZE];
  ReadBytes(cursor, magic, MAGIC_SIZE);
  if (Failed(cursor) || std::memcmp(magic, MAGIC_HEXEN, 3) != 0) return container;
  std::memcpy(container.magic, magic, MAGIC_SIZE);
  // The header offset is an int32 like every offset of the format; the
  // positions before it are exact, so an offset below 4 (or 8) is a seek to
  // a negative position.
  const int64_t header_offset = ReadI32(cursor);
  if (Failed(cursor)) return container;
  container.header_offset = header_offset;
  container.recognised = true;
  // The magic decides first: a direct file's chunks start at its header
  // offset, whatever the four bytes before that offset hold.
  if (MarkerEncoding(magic, &container.encoding)) {
    container.form = FORM_DIRECT;
    container.chunk_start = header_offset;
    return container;
  }
  Seek(cursor, header_offset - INDIRECT_MARKER_BACK);
  uint8_t marker[MAGIC_SIZE];
  ReadBytes(cursor, marker, MAGIC_SIZE);
  if (Failed(cursor)) {
    container.recognised = false;
    return container;
  }
  if (!MarkerEncoding(marker, &container.encoding)) {
    container.form = FORM_HEXEN;
    return container;
  }
  container.form = FORM_INDIRECT;
  Seek(cursor, header_offset - INDIRECT_WRAPPER_SIZE);
  container.chunk_start = ReadI32(cursor);
  return container;
}

}  // namespace acs
