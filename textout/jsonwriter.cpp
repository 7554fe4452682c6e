#include "textout/jsonwriter.h"

#include <cassert>

namespace acs {

namespace {

// What a byte outside a UTF-8 sequence needs: PLAIN goes out as it is,
// SHORT as a backslash and a letter, CONTROL as \u00XX, and HIGH starts (or
// fails to start) a multi-byte sequence.
enum ByteClass : uint8_t { PLAIN, SHORT, CONTROL, HIGH };

constexpr auto byte_table = [] {
  struct Table {
    ByteClass kind[256];
    char letter[256];  // of SHORT bytes
  } table{};
  for (int b = 0; b < 256; ++b) {
    table.kind[b] = b < 0x20 || b == 0x7F ? CONTROL : b >= 0x80 ? HIGH : PLAIN;
  }
  const struct {
    uint8_t byte;
    char letter;
  } shorts[] = {{'"', '"'}, {'\\', '\\'}, {'\n', 'n'}, {'\t', 't'},
                {'\r', 'r'}, {'\b', 'b'},   {'\f', 'f'}};
  for (const auto& s : shorts) {
    table.kind[s.byte] = SHORT;
    table.letter[s.byte] = s.letter;
  }
  return table;
}();

constexpr char hex_digits[] = "0123456789abcdef";

// The most one input byte turns into: \u00XX.
constexpr size_t ESCAPED_BYTE = 6;
// The most a string writes besides its bytes' share: the bytes of a sequence
// begun in an earlier piece, each escaped, and the closing quote.
constexpr size_t CARRIED_TEXT = 3 * ESCAPED_BYTE + 1;
// Input bytes escaped per reservation.
constexpr size_t STRING_SLICE = (MAX_RESERVE - CARRIED_TEXT) / ESCAPED_BYTE;

inline char* FormatEscapedByte(char* p, uint8_t b) {
  p = FormatLiteral(p, "\\u00");
  p[0] = hex_digits[b >> 4];
  p[1] = hex_digits[b & 15];
  return p + 2;
}

// The bytes of an unfinished sequence are not UTF-8: each goes out alone.
char* FormatPendingAsBytes(JsonWriter& json, char* p) {
  for (uint8_t i = 0; i < json.pending_count; ++i) p = FormatEscapedByte(p, json.pending[i]);
  if (json.pending_count > 0) json.string_valid = false;
  json.pending_count = 0;
  json.pending_need = 0;
  return p;
}

// A lead byte of a multi-byte sequence: how many continuation bytes follow
// and the range of the first one (the narrow ranges rule out overlong
// forms, surrogates and values beyond U+10FFFF). Returns false for a byte
// that leads no valid sequence (80-C1, F5-FF).
bool StartSequence(JsonWriter& json, uint8_t b) {
  uint8_t need = 0, low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) low = 0xA0;   // below: overlong
    if (b == 0xED) high = 0x9F;  // above: UTF-16 surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) low = 0x90;   // below: overlong
    if (b == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
  } else {
    return false;
  }
  json.pending[0] = b;
  json.pending_count = 1;
  json.pending_need = need;
  json.next_low = low;
  json.next_high = high;
  return true;
}

// Before a value: the comma after an earlier item, unless a key stands
// before it. Writes at p (room for one byte) and returns the end.
inline char* FormatSeparator(JsonWriter& json, char* p) {
  if (json.after_key) {
    json.after_key = false;
    return p;
  }
  if (json.depth == 0) return p;
  const uint32_t bit = uint32_t{1} << (json.depth - 1);
  if (json.has_items & bit) *p++ = ',';
  json.has_items |= bit;
  return p;
}

void BeginValue(JsonWriter& json) {
  char* p = Reserve(*json.out, 1);
  Commit(*json.out, FormatSeparator(json, p));
}

void Open(JsonWriter& json, char bracket) {
  assert(json.depth < JSON_MAX_DEPTH);
  char* p = Reserve(*json.out, 2);
  p = FormatSeparator(json, p);
  *p++ = bracket;
  Commit(*json.out, p);
  json.depth++;
  json.has_items &= ~(uint32_t{1} << (json.depth - 1));
}

void Close(JsonWriter& json, char bracket) {
  assert(json.depth > 0 && !json.after_key);
  json.depth--;
  char* p = Reserve(*json.out, 1);
  *p++ = bracket;
  Commit(*json.out, p);
}

}  // namespace

void JsonBeginObject(JsonWriter& json) { Open(json, '{'); }
void JsonEndObject(JsonWriter& json) { Close(json, '}'); }
void JsonBeginArray(JsonWriter& json) { Open(json, '['); }
void JsonEndArray(JsonWriter& json) { Close(json, ']'); }

void JsonKeyText(JsonWriter& json, const char* key, size_t n) {
  if (n > MAX_RESERVE - 4) {  // no key of the tools is near this long
    BeginValue(json);
    WriteLiteral(*json.out, "\"");
    WriteText(*json.out, key, n);
    WriteLiteral(*json.out, "\":");
    json.after_key = true;
    return;
  }
  char* p = Reserve(*json.out, n + 4);
  p = FormatSeparator(json, p);
  *p++ = '"';
  p = FormatText(p, key, n);
  p = FormatLiteral(p, "\":");
  Commit(*json.out, p);
  json.after_key = true;
}

void JsonInt(JsonWriter& json, int64_t value) {
  char* p = Reserve(*json.out, 1 + INT64_TEXT);
  p = FormatSeparator(json, p);
  Commit(*json.out, FormatInt(p, value));
}

void JsonBool(JsonWriter& json, bool value) {
  BeginValue(json);
  if (value) {
    WriteLiteral(*json.out, "true");
  } else {
    WriteLiteral(*json.out, "false");
  }
}

void JsonNull(JsonWriter& json) {
  BeginValue(json);
  WriteLiteral(*json.out, "null");
}

void JsonBeginString(JsonWriter& json) {
  json.pending_count = 0;
  json.pending_need = 0;
  json.string_valid = true;
  char* p = Reserve(*json.out, 2);
  p = FormatSeparator(json, p);
  *p++ = '"';
  Commit(*json.out, p);
}

void JsonStringPiece(JsonWriter& json, const void* bytes, size_t n) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  const uint8_t* const end = from + n;
  while (from != end) {
    const size_t slice = static_cast<size_t>(end - from) < STRING_SLICE
                             ? static_cast<size_t>(end - from)
                             : STRING_SLICE;
    const uint8_t* const slice_end = from + slice;
    char* p = Reserve(*json.out, slice * ESCAPED_BYTE + CARRIED_TEXT);
    while (from != slice_end) {
      const uint8_t b = *from;
      if (json.pending_need > 0) {
        if (b < json.next_low || b > json.next_high) {
          // The sequence breaks off: its bytes are single bytes, and this
          // one is looked at again on its own.
          p = FormatPendingAsBytes(json, p);
          continue;
        }
        json.pending[json.pending_count++] = b;
        json.next_low = 0x80;
        json.next_high = 0xBF;
        ++from;
        if (--json.pending_need == 0) {
          p = FormatText(p, reinterpret_cast<const char*>(json.pending), json.pending_count);
          json.pending_count = 0;
        }
        continue;
      }
      switch (byte_table.kind[b]) {
        case PLAIN: {
          const uint8_t* run = from + 1;
          while (run != slice_end && byte_table.kind[*run] == PLAIN) ++run;
          p = FormatText(p, reinterpret_cast<const char*>(from), static_cast<size_t>(run - from));
          from = run;
          continue;
        }
        case SHORT:
          p[0] = '\\';
          p[1] = byte_table.letter[b];
          p += 2;
          break;
        case CONTROL:
          p = FormatEscapedByte(p, b);
          break;
        case HIGH:
          if (!StartSequence(json, b)) {
            p = FormatEscapedByte(p, b);
            json.string_valid = false;
          }
          break;
      }
      ++from;
    }
    Commit(*json.out, p);
  }
}

void JsonHexPiece(JsonWriter& json, const void* bytes, size_t n) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    const size_t slice = n < MAX_RESERVE / 2 ? n : MAX_RESERVE / 2;
    char* p = Reserve(*json.out, slice * 2);
    for (size_t i = 0; i < slice; ++i) {
      p[0] = hex_digits[from[i] >> 4];
      p[1] = hex_digits[from[i] & 15];
      p += 2;
    }
    Commit(*json.out, p);
    from += slice;
    n -= slice;
  }
}

bool JsonEndString(JsonWriter& json) {
  char* p = Reserve(*json.out, CARRIED_TEXT);
  p = FormatPendingAsBytes(json, p);
  *p++ = '"';
  Commit(*json.out, p);
  return json.string_valid;
}

}  // namespace acs
