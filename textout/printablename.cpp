#include "textout/printablename.h"

#include <cstdint>
#include <cstring>

namespace acs {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
// The longest escape: "\xHH".
constexpr size_t ESCAPE_TEXT = 4;

bool NeedsEscape(unsigned char byte, bool quoted) {
  return byte < 32 || byte == 127 || byte == '\\' || (quoted && byte == '"');
}

// The escape of a byte that needs one, at p; returns its end.
char* FormatEscape(char* p, unsigned char byte) {
  *p++ = '\\';
  switch (byte) {
    case '\n': *p++ = 'n'; break;
    case '\t': *p++ = 't'; break;
    case '\r': *p++ = 'r'; break;
    case '\\': *p++ = '\\'; break;
    case '"': *p++ = '"'; break;
    default:
      *p++ = 'x';
      *p++ = HEX_DIGITS[byte >> 4];
      *p++ = HEX_DIGITS[byte & 15];
  }
  return p;
}

// Whether any of the eight bytes in `word` needs an escape: the usual
// test for a zero byte, on the word itself for the bytes below 32 and on
// the word xor the byte repeated for each byte that is one.
bool AnyNeedsEscape(uint64_t word, bool quoted) {
  constexpr uint64_t ONES = 0x0101010101010101;
  constexpr uint64_t HIGHS = 0x8080808080808080;
  const auto zero_in = [](uint64_t x) { return (x - ONES) & ~x & HIGHS; };
  uint64_t found = (word - ONES * 32) & ~word & HIGHS;  // a byte below 32
  found |= zero_in(word ^ (ONES * 127)) | zero_in(word ^ (ONES * '\\'));
  if (quoted) found |= zero_in(word ^ (ONES * '"'));
  return found != 0;
}

// The position of the first byte at or after `i` that needs an escape; n
// when none does. Names can be gigabytes long, so the bytes are looked at
// eight at a time.
size_t NextEscape(const unsigned char* bytes, size_t n, size_t i, bool quoted) {
  for (; n - i >= 8; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    if (AnyNeedsEscape(word, quoted)) break;
  }
  while (i < n && !NeedsEscape(bytes[i], quoted)) ++i;
  return i;
}

// Calls plain(bytes, n) for each run of bytes written as they are and
// escape(byte) for each byte between them, in order.
template <class Plain, class Escape>
void ForEachNamePart(const unsigned char* bytes, size_t n, bool quoted, Plain plain, Escape escape) {
  size_t run = 0;
  for (size_t i = NextEscape(bytes, n, 0, quoted); i < n; i = NextEscape(bytes, n, i + 1, quoted)) {
    if (i > run) plain(bytes + run, i - run);
    escape(bytes[i]);
    run = i + 1;
  }
  if (n > run) plain(bytes + run, n - run);
}

void AppendName(std::string& out, std::string_view name, bool quoted) {
  ForEachNamePart(
      reinterpret_cast<const unsigned char*>(name.data()), name.size(), quoted,
      [&](const unsigned char* plain, size_t k) { out.append(reinterpret_cast<const char*>(plain), k); },
      [&](unsigned char byte) {
        char escape[ESCAPE_TEXT];
        out.append(escape, static_cast<size_t>(FormatEscape(escape, byte) - escape));
      });
}

void WriteName(TextOut& out, const void* bytes, size_t n, bool quoted) {
  ForEachNamePart(
      static_cast<const unsigned char*>(bytes), n, quoted,
      [&](const unsigned char* plain, size_t k) { WriteText(out, plain, k); },
      [&](unsigned char byte) {
        char* p = Reserve(out, ESCAPE_TEXT);
        Commit(out, FormatEscape(p, byte));
      });
}

}  // namespace

std::string PrintableName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  AppendName(text, name, false);
  return text;
}

void AppendPrintableName(std::string& out, std::string_view name) { AppendName(out, name, false); }

void WritePrintableName(TextOut& out, const void* bytes, size_t n) { WriteName(out, bytes, n, false); }

void WritePrintableNameInQuotes(TextOut& out, const void* bytes, size_t n) { WriteName(out, bytes, n, true); }

}  // namespace acs
