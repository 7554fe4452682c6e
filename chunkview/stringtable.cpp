// The string tables STRL (plain) and STRE (scrambled): one line per string
// with its index, its offset and its text in double quotes.
#include <cstring>

#include "format/container.h"
#include "reader/tables.h"
#include "chunkview/dump.h"

namespace acs {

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

void PrintPlainString(TextOut& out, const unsigned char* s, int64_t length) {
  for (int64_t done = 0; done < length;) {
    const int64_t piece = length - done < int64_t{STRING_PIECE} ? length - done : int64_t{STRING_PIECE};
    char* p = Reserve(out, LineRoom(2 * STRING_PIECE));
    for (int64_t k = done; k < done + piece; k++) p = FormatStringByte(p, s[k]);
    Commit(out, p);
    done += piece;
  }
}

void PrintScrambledString(TextOut& out, const unsigned char* s, int64_t length, int32_t offset) {
  for (int64_t done = 0; done < length;) {
    const int64_t piece = length - done < int64_t{STRING_PIECE} ? length - done : int64_t{STRING_PIECE};
    char* p = Reserve(out, LineRoom(2 * STRING_PIECE));
    for (int64_t k = done; k < done + piece; k++) {
      p = FormatStringByte(p, s[k] ^ StreMask(offset, static_cast<uint32_t>(k)));
    }
    Commit(out, p);
    done += piece;
  }
}

}  // namespace

void DumpStringTable(ViewRun& run, const ChunkView& view, bool scrambled) {
  const ObjectImage& image = run.image;
  TextOut& out = run.out;
  const int64_t base = view.data_offset;
  int32_t count = 0;
  if (!PeekI32(image.bytes, StringCountSlot(base), &count)) {
    PrintCut(out, StringCountSlot(base));
    return;
  }
  WriteLine(out, "table-size=", count, '\n');
  for (int64_t i = 0; i < count; i++) {
    const int64_t slot = StringSlot(base, i);
    int32_t offset = 0;
    if (!PeekI32(image.bytes, slot, &offset)) {
      PrintCut(out, slot);
      return;
    }
    const int64_t at = base + offset;
    const int64_t length = scrambled ? ScrambledStringLength(run.text, run.strings, at, offset)
                                     : PlainStringLength(run.text, run.strings, at);
    if (length < 0) {
      PrintCut(out, slot);
      return;
    }
    WriteLine(out, '[', i, "] offset=", offset, " \"");
    if (scrambled) {
      PrintScrambledString(out, image.file_data + at, length, offset);
    } else {
      PrintPlainString(out, image.file_data + at, length);
    }
    WriteLiteral(out, "\"\n");
  }
}

}  // namespace acs
