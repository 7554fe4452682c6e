// A small writer of ACS object files, used by the tests, the examples, the
// benchmarks and the fuzz seed corpus. It writes exactly the bytes it is
// told to: nothing is checked, so broken files are as easy to make as good
// ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/container.h"

namespace acs {

// Little-endian pieces.
std::string Le32(int64_t value);  // low 32 bits
std::string Le16(int value);      // low 16 bits
std::string Byte(int value);      // low 8 bits
std::string Cstr(const std::string& text);  // text and a zero byte

// Code in one of the two encodings. Offsets are file offsets: the code area
// starts right after the 8-byte header.
struct CodeWriter {
  bool compact = false;
  std::string bytes;
};

int Here(const CodeWriter& code);  // file offset of the next byte
// A pcode: 4 bytes in the big encoding; in the small one a byte below 240,
// else F0 and pcode - 240.
void EmitPcode(CodeWriter& code, int pcode);
void EmitByte(CodeWriter& code, int value);
void EmitShort(CodeWriter& code, int value);
void EmitInt(CodeWriter& code, int64_t value);
void EmitRaw(CodeWriter& code, const std::string& bytes);
// Zero bytes up to the next multiple of 4 (the case table alignment).
void EmitAlign(CodeWriter& code);
// Big encoding shorthand: the pcode and each operand as 4 bytes.
void EmitWords(CodeWriter& code, int pcode, const std::vector<int64_t>& operands);

// The container forms (ObjectForm, FORM_*) are the format's own.

struct ChunkLayout {
  std::string id;
  std::string data;
  bool size_set = false;  // write `size` instead of the data's length
  int64_t size = 0;
};

ChunkLayout Chunk(const std::string& id, const std::string& data);
ChunkLayout ChunkWithSize(const std::string& id, const std::string& data, int64_t size);

struct ObjectLayout {
  ObjectForm form = FORM_INDIRECT;
  bool compact = false;  // "ACSe" instead of "ACSE"
  std::string code;      // the code area, from file offset 8
  std::vector<ChunkLayout> chunks;
};

// The whole file. The indirect form puts the first-chunk offset and the
// marker right after the last chunk; FORM_HEXEN puts a zero word and then a
// script count of 0 after the code, and no string table (BuildHexenObject
// below writes the whole directory).
std::string BuildObject(const ObjectLayout& layout);

// The Hexen form: no chunks, and at the header offset D a script directory,
// then the string table:
//
//   D                 int32 script count
//   D + 4 + 12 i      int32 stored number (number + 1000 * type), int32 code
//                     offset, int32 parameter count of script i
//   after the scripts int32 string count, then an int32 file offset per string
//
// The strings (zero-terminated) lie between the code and the directory, as
// compilers of this form place them. With no strings, the last four bytes of
// the code lie just before D, where a marker would make the file read as the
// indirect form.
struct HexenScript {
  int64_t number = 0;
  int64_t type = 0;  // 0 closed, 1 open, ...
  int64_t code_offset = 0;
  int64_t param_count = 0;
};

struct HexenLayout {
  std::string code;  // the code area, from file offset 8
  std::vector<HexenScript> scripts;
  std::vector<std::string> strings;
  bool script_count_set = false;  // write `script_count` instead of the number of scripts
  int64_t script_count = 0;
  bool string_count_set = false;  // write `string_count` instead of the number of strings
  int64_t string_count = 0;
};

std::string BuildHexenObject(const HexenLayout& layout);
std::string BuildHexenObject(const std::string& code, const std::vector<HexenScript>& scripts,
                             const std::vector<std::string>& strings);

// Chunk contents.
std::string FuncEntry(int params, int locals, int has_return, int64_t code_offset);
std::string ScriptEntry8(int number, int type, int params, int64_t code_offset);
std::string ScriptEntry12(int number, int type, int params, int64_t code_offset);
// count, offsets, then the zero-terminated names (FNAM, SNAM, MEXP).
std::string NameList(const std::vector<std::string>& names);
// STRL/STRE layout: three int32 (the count in the middle), offsets, strings.
std::string StringTableBytes(const std::vector<std::string>& strings, bool scrambled);
// The STRE scrambling of one string stored at `offset`, its zero included.
std::string ScrambleString(const std::string& text, int32_t offset);

}  // namespace acs
