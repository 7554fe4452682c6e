/*
 * Builds object files in memory as byte strings. The Emit functions append code to a CodeWriter,
 * the entry and table functions produce chunk contents, and BuildObject or BuildHexenObject joins
 * code and tables behind a header. Two kinds of offset occur: code, chunk and directory positions
 * count from the start of the file, while NameList and StringTableBytes count from the start of
 * their own data. The header is built last, because it holds an offset known only once the body
 * before it is laid out.
 */
#include "writer/objwriter.h"

#include "format/chunks.h"
#include "format/container.h"

#include <algorithm>

namespace acs {

std::string Le32(int64_t value) {
  // The conversion wraps modulo 2^32, so -1 becomes FF FF FF FF.
  auto v = static_cast<uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; i++) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

std::string Le16(int value) {
  auto v = static_cast<uint16_t>(value);
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// The zero needs an explicit length: appending the literal "\0" would add nothing, as it reads as
// an empty C string.
std::string Cstr(const std::string& text) { return text + std::string(1, '\0'); }

// The header is not part of bytes, so an empty writer already answers 8.
int Here(const CodeWriter& code) { return HEADER_SIZE + static_cast<int>(code.bytes.size()); }

void EmitPcode(CodeWriter& code, int pcode) {
  if (!code.compact) {
    code.bytes += Le32(pcode);
  } else if (pcode < COMPACT_PCODE_ESCAPE) {
    code.bytes += Byte(pcode);
  } else {
    // The escape value itself also needs two bytes: 240 becomes F0 00, and 300 becomes F0 3C.
    code.bytes += Byte(COMPACT_PCODE_ESCAPE);
    code.bytes += Byte(pcode - COMPACT_PCODE_ESCAPE);
  }
}

void EmitByte(CodeWriter& code, int value) { code.bytes += Byte(value); }
void EmitShort(CodeWriter& code, int value) { code.bytes += Le16(value); }
void EmitInt(CodeWriter& code, int64_t value) { code.bytes += Le32(value); }
void EmitRaw(CodeWriter& code, const std::string& bytes) { code.bytes += bytes; }

// Aligns the file offset: at 13 it adds three bytes, at 12 none.
void EmitAlign(CodeWriter& code) {
  while (Here(code) % CASE_TABLE_ALIGNMENT != 0) code.bytes += '\0';
}

// Ignores code.compact, so it suits only code in the big encoding.
void EmitWords(CodeWriter& code, int pcode, const std::vector<int64_t>& operands) {
  code.bytes += Le32(pcode);
  for (int64_t v : operands) code.bytes += Le32(v);
}

ChunkLayout Chunk(const std::string& id, const std::string& data) { return {id, data, false, 0}; }

ChunkLayout ChunkWithSize(const std::string& id, const std::string& data, int64_t size) {
  return {id, data, true, size};
}

std::string BuildObject(const ObjectLayout& layout) {
  // The marker array has no room for a terminating zero, which is why strings are made from it
  // with an explicit length.
  const char(&marker)[MAGIC_SIZE] = layout.compact ? MAGIC_SMALL : MAGIC_BIG;
  std::string body = layout.code;
  const int64_t chunk_start = HEADER_SIZE + static_cast<int64_t>(body.size());
  for (const ChunkLayout& chunk : layout.chunks) {
    body += chunk.id.substr(0, 4);
    // Pads a short id to four bytes. The min keeps the unsigned subtraction from wrapping when the
    // id is longer, since substr has already cut that one.
    body.append(4 - std::min<size_t>(chunk.id.size(), 4), '\0');
    body += Le32(chunk.size_set ? chunk.size : static_cast<int64_t>(chunk.data.size()));
    body += chunk.data;
  }
  std::string header;
  switch (layout.form) {
    case FORM_DIRECT:
      header = std::string(marker, MAGIC_SIZE) + Le32(chunk_start);
      return header + body;
    case FORM_INDIRECT: {
      body += Le32(chunk_start);
      body += std::string(marker, MAGIC_SIZE);
      // Measured after the two trailing words, so the marker lies at directory - 4 and the
      // first-chunk offset at directory - 8. With 20 bytes of code and one chunk of 4 data bytes,
      // they lie at 44 and 40, and directory is 48.
      const int64_t directory = HEADER_SIZE + static_cast<int64_t>(body.size());
      header = std::string(MAGIC_HEXEN, MAGIC_SIZE) + Le32(directory);
      return header + body;
    }
    case FORM_HEXEN:
      // The body is started afresh below, which drops the chunks appended above.
      break;
  }
  // Hexen: a directory holding a script count of 0 after the code. The four
  // bytes before it are the last bytes of the code (or the header), so keep
  // them from reading as a marker by putting a zero word in front.
  body = layout.code + Le32(0);
  // Taken after the guard word and before the count: with 20 bytes of code, the guard is at 28 and
  // the directory at 32.
  const int64_t directory = HEADER_SIZE + static_cast<int64_t>(body.size());
  body += Le32(0);
  header = std::string(MAGIC_HEXEN, MAGIC_SIZE) + Le32(directory);
  return header + body;
}

std::string BuildHexenObject(const HexenLayout& layout) {
  std::string body = layout.code;
  std::vector<int64_t> string_offsets;
  for (const std::string& text : layout.strings) {
    // Offsets are noted while the strings are written, because their table comes only after the
    // scripts. With 20 bytes of code, "Hi" and "No" get 28 and 31, and the directory begins at 34.
    string_offsets.push_back(HEADER_SIZE + static_cast<int64_t>(body.size()));
    body += Cstr(text);
  }
  const int64_t directory = HEADER_SIZE + static_cast<int64_t>(body.size());
  // A count set by the caller changes only this word; the entries of all scripts still follow.
  body += Le32(layout.script_count_set ? layout.script_count
                                     : static_cast<int64_t>(layout.scripts.size()));
  for (const HexenScript& script : layout.scripts) {
    // Script 5 of type 1 is stored as 1005.
    body += Le32(script.number + 1000 * script.type);
    body += Le32(script.code_offset);
    body += Le32(script.param_count);
  }
  body += Le32(layout.string_count_set ? layout.string_count
                                     : static_cast<int64_t>(layout.strings.size()));
  for (int64_t offset : string_offsets) body += Le32(offset);
  return std::string(MAGIC_HEXEN, MAGIC_SIZE) + Le32(directory) + body;
}

std::string BuildHexenObject(const std::string& code, const std::vector<HexenScript>& scripts,
                             const std::vector<std::string>& strings) {
  HexenLayout layout;
  layout.code = code;
  layout.scripts = scripts;
  layout.strings = strings;
  return BuildHexenObject(layout);
}

std::string FuncEntry(int params, int locals, int has_return, int64_t code_offset) {
  // The fixed zero byte fills the first word, so the code offset begins at byte 4 of an 8-byte
  // entry.
  return Byte(params) + Byte(locals) + Byte(has_return) + Byte(0) + Le32(code_offset);
}

std::string ScriptEntry8(int number, int type, int params, int64_t code_offset) {
  return Le16(number) + Byte(type) + Byte(params) + Le32(code_offset);
}

std::string ScriptEntry12(int number, int type, int params, int64_t code_offset) {
  // Unlike the 8-byte entry, the parameter count follows the code offset and takes a full word.
  return Le16(number) + Le16(type) + Le32(code_offset) + Le32(params);
}

std::string NameList(const std::vector<std::string>& names) {
  std::string table = Le32(static_cast<int64_t>(names.size()));
  std::string strings;
  // Names begin after the count and one offset each. For "ab" and "c" the offsets are 12 and 15.
  const int64_t first = 4 + 4 * static_cast<int64_t>(names.size());
  for (const std::string& name : names) {
    table += Le32(first + static_cast<int64_t>(strings.size()));
    strings += Cstr(name);
  }
  return table + strings;
}

std::string StringTableBytes(const std::vector<std::string>& strings, bool scrambled) {
  std::string table = Le32(0) + Le32(static_cast<int64_t>(strings.size())) + Le32(0);
  std::string data;
  const int64_t first = 12 + 4 * static_cast<int64_t>(strings.size());
  for (const std::string& text : strings) {
    const int64_t offset = first + static_cast<int64_t>(data.size());
    table += Le32(offset);
    // The scrambling must use the same offset as the table entry just written, as the mask is
    // computed from it.
    data += scrambled ? ScrambleString(text, static_cast<int32_t>(offset)) : Cstr(text);
  }
  return table + data;
}

std::string ScrambleString(const std::string& text, int32_t offset) {
  std::string out = Cstr(text);
  for (size_t k = 0; k < out.size(); k++) {
    out[k] = static_cast<char>(static_cast<unsigned char>(out[k]) ^ StreMask(offset, static_cast<uint32_t>(k)));
  }
  return out;
}

}  // namespace acs
