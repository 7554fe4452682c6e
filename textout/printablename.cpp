#include "textout/printablename.h"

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

// Calls plain(bytes, n) for each run of bytes written as they are and
// escape(byte) for each byte between them, in order.
template <class Plain, class Escape>
void ForEachNamePart(const unsigned char* bytes, size_t n, bool quoted, Plain plain, Escape escape) {
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!NeedsEscape(bytes[i], quoted)) continue;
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
