#include "stringtable.h"

#include <cstring>

#include "container.h"
#include "output.h"

namespace {

// Bytes printed per Reserve; each may become two characters.
constexpr size_t STRING_PIECE = 32768;

// Writes one byte of a string, escaping the quote, carriage return and line
// feed; everything else, the backslash included, goes out as it is.
inline char* FormatStringByte(char* p, unsigned char byte) {
  switch (byte) {
    case '"':
      *p++ = '\\';
      *p++ = '"';
      break;
    case '\r':
      *p++ = '\\';
      *p++ = 'r';
      break;
    case '\n':
      *p++ = '\\';
      *p++ = 'n';
      break;
    default:
      *p++ = static_cast<char>(byte);
      break;
  }
  return p;
}

// Length of the string stored at data offset `offset` of a STRE chunk:
// the count of bytes before the first one that unscrambles to zero, or -1
// when none does before the end of the image.
int64_t ScrambledLength(const ObjectImage& image, int64_t at, int32_t offset) {
  if (!InImage(image, at, 1)) return -1;
  const unsigned char* s = image.filedata + at;
  const int64_t room = image.filesize - at;
  for (int64_t k = 0; k < room; k++) {
    if ((s[k] ^ StreMask(offset, static_cast<uint32_t>(k))) == 0) return k;
  }
  return -1;
}

void PrintPlainString(const unsigned char* s, int64_t length) {
  for (int64_t done = 0; done < length;) {
    const int64_t piece = length - done < int64_t{STRING_PIECE} ? length - done : int64_t{STRING_PIECE};
    char* p = Reserve(2 * STRING_PIECE);
    for (int64_t k = done; k < done + piece; k++) p = FormatStringByte(p, s[k]);
    Commit(p);
    done += piece;
  }
}

void PrintScrambledString(const unsigned char* s, int64_t length, int32_t offset) {
  for (int64_t done = 0; done < length;) {
    const int64_t piece = length - done < int64_t{STRING_PIECE} ? length - done : int64_t{STRING_PIECE};
    char* p = Reserve(2 * STRING_PIECE);
    for (int64_t k = done; k < done + piece; k++) {
      p = FormatStringByte(p, s[k] ^ StreMask(offset, static_cast<uint32_t>(k)));
    }
    Commit(p);
    done += piece;
  }
}

}  // namespace

void DumpStringTable(const ObjectImage& image, const ChunkView& view, bool scrambled) {
  const int64_t base = DataOffset(image, view);
  if (!InImage(image, base + 4, 4)) {
    PrintCut(base + 4);
    return;
  }
  const int32_t count = LoadInt32(image.filedata + base + 4);
  char* p = Reserve(OUTPUT_LINE_ROOM);
  p = FormatLiteral(p, "table-size=");
  p = FormatInt(p, count);
  *p++ = '\n';
  Commit(p);
  for (int64_t i = 0; i < count; i++) {
    const int64_t slot = base + 12 + 4 * i;
    if (!InImage(image, slot, 4)) {
      PrintCut(slot);
      return;
    }
    const int32_t offset = LoadInt32(image.filedata + slot);
    const int64_t at = base + offset;
    const int64_t length =
        scrambled ? ScrambledLength(image, at, offset) : StringLength(image, at);
    if (length < 0) {
      PrintCut(slot);
      return;
    }
    p = Reserve(OUTPUT_LINE_ROOM);
    *p++ = '[';
    p = FormatInt(p, i);
    p = FormatLiteral(p, "] offset=");
    p = FormatInt(p, offset);
    *p++ = ' ';
    *p++ = '"';
    Commit(p);
    if (scrambled) {
      PrintScrambledString(image.filedata + at, length, offset);
    } else {
      PrintPlainString(image.filedata + at, length);
    }
    p = Reserve(2);
    *p++ = '"';
    *p++ = '\n';
    Commit(p);
  }
}
