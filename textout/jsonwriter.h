// A streaming JSON writer over a TextOut stream: values go out as they are
// written, nothing is kept but the nesting and one partial UTF-8 sequence, so
// a document of any size takes the same memory.
//
// The writer places the commas and the colons: a caller opens containers,
// writes keys and values in order and closes the containers, e.g.
//
//   JsonWriter json{&out};
//   JsonBeginObject(json);
//   JsonKey(json, "version");
//   JsonInt(json, 1);
//   JsonKey(json, "name");
//   JsonString(json, bytes, length);
//   JsonEndObject(json);            // {"version":1,"name":"..."}
//
// The output is compact (no blanks or line breaks), so one document is one
// line and a run of documents is JSON Lines.
//
// Strings are bytes from the file, in no declared encoding. Each byte run
// that is valid UTF-8 (shortest form, no UTF-16 surrogates, at most U+10FFFF)
// passes through unchanged; every byte that is not part of such a sequence is
// written as \u00XX, its Latin-1 reading, so nothing is dropped or replaced
// and most text of the old 8-bit code pages reads right. A parser then gives
// U+00XX for both the byte XX and a valid UTF-8 encoding of U+00XX; callers
// that need the exact bytes of such a string write them as well (JsonHexPiece;
// JsonEndString tells them when). Escapes: the quote and the backslash by a
// backslash; line feed, tab, carriage return, backspace and form feed as \n,
// \t, \r, \b, \f; every other byte below 20 hex and 7F as \u00XX.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textout/textout.h"

namespace acs {

// How deep containers may nest: the documents of the tools need a handful of
// levels, and a fixed bound keeps the state a plain value.
constexpr int JSON_MAX_DEPTH = 32;

struct JsonWriter {
  TextOut* out = nullptr;
  int depth = 0;                       // open containers
  uint32_t has_items = 0;               // bit d: the container at depth d has an item (a comma goes before the next)
  bool after_key = false;               // a key was written and waits for its value
  // The string being written (between JsonBeginString and JsonEndString).
  uint8_t pending[4] = {};             // a UTF-8 sequence begun but not complete
  uint8_t pending_count = 0;            // bytes in `pending`
  uint8_t pending_need = 0;             // continuation bytes still to come
  uint8_t next_low = 0x80;              // the range the next continuation byte must lie in
  uint8_t next_high = 0xBF;
  bool string_valid = true;             // every byte of the string so far was valid UTF-8
};

void JsonBeginObject(JsonWriter& json);
void JsonEndObject(JsonWriter& json);
void JsonBeginArray(JsonWriter& json);
void JsonEndArray(JsonWriter& json);

// A key of the program's own (a literal of letters), written as it stands.
void JsonKeyText(JsonWriter& json, const char* key, size_t n);
template <size_t N> inline void JsonKey(JsonWriter& json, const char (&key)[N]) {
  JsonKeyText(json, key, N - 1);
}

void JsonInt(JsonWriter& json, int64_t value);
void JsonBool(JsonWriter& json, bool value);
void JsonNull(JsonWriter& json);

// A string value written in pieces: bytes of the string may come in any
// split, a UTF-8 sequence cut between two pieces included. JsonEndString
// returns whether every byte was valid UTF-8.
void JsonBeginString(JsonWriter& json);
void JsonStringPiece(JsonWriter& json, const void* bytes, size_t n);
// Two lower-case hex digits per byte, into the string being written.
void JsonHexPiece(JsonWriter& json, const void* bytes, size_t n);
bool JsonEndString(JsonWriter& json);

// A whole string value; returns whether it was valid UTF-8.
inline bool JsonString(JsonWriter& json, const void* bytes, size_t n) {
  JsonBeginString(json);
  JsonStringPiece(json, bytes, n);
  return JsonEndString(json);
}
template <size_t N> inline void JsonLiteral(JsonWriter& json, const char (&text)[N]) {
  JsonString(json, text, N - 1);
}

}  // namespace acs
