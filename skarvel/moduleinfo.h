// What the annotated listing and the JSON output show beyond the default
// listing: the string table, the script flags and variable counts, the names
// of map variables (exported and imported), array sizes and the libraries
// the module loads. Read from the chunks the loader found, only for those two
// outputs, so the default listing reads nothing more.
//
// Strings and names stay in the file: a lookup reads the offset slot and the
// bytes again as they are written, so the memory does not grow with the
// tables. Only what is looked up by number for every instruction is kept
// (array sizes and imported variables, sorted by number), and the flags and
// variable counts of the scripts the module has.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "reader/bytecursor.h"
#include "format/chunks.h"
#include "skarvel/model.h"
#include "reader/tables.h"

namespace acs {

// A table of int32 string offsets. STRL and STRE: the slots follow the
// count at the chunk's data offset 12, and each offset counts from the
// chunk's first data byte (the origin). The Hexen form's table holds file
// offsets (origin 0).
struct StringTable {
  bool present = false;
  bool hexen = false;       // the Hexen form's table
  bool scrambled = false;   // STRE
  int64_t slots = 0;        // position of the offset of string 0
  int64_t origin = 0;       // what the offsets count from
  int64_t count = 0;        // strings whose offset slot lies inside the table's chunk
  int32_t stored_count = 0;  // the count as stored
};

struct ScriptInfo {
  int32_t type = 0;
  bool has_flags = false;  // SFLG has an entry for the script
  int32_t flags = 0;      // bit 0 net, bit 1 clientside
  bool has_var_count = false;  // SVCT has an entry
  int32_t var_count = 0;
};

struct NumberedName {
  int32_t index = 0;
  TextRef name;
};

struct ArrayInfo {
  int32_t index = 0;
  int32_t size = 0;
  bool imported = false;  // from AIMP
  TextRef name;           // AIMP's name; length 0 for ARAY
};

struct ModuleInfo {
  StringTable strings;
  std::vector<ScriptInfo> scripts;          // parallel to Program::scripts
  KeptChunk mexp;                                // exported names: map variable i is name i
  int64_t export_count = 0;                   // names whose slot lies inside MEXP
  std::vector<NumberedName> imported_variables;  // MIMP, ascending by index
  std::vector<ArrayInfo> arrays;             // ARAY and AIMP, ascending by index
  KeptChunk load;                                // library names, walked when printed
};

// The file position of string i's offset slot.
inline int64_t StringSlotPosition(const StringTable& table, int64_t i) { return table.slots + 4 * i; }

// Reads the tables through `text`. A table entry beyond the end of the file
// is the cursor's failure, as for the loader's tables.
ModuleInfo ReadModuleInfo(const Program& program, Cursor& text);

// A zero-terminated run of bytes in the file: calls piece(bytes, n) for each
// piece up to the zero byte (not included) or the end of the file, whichever
// comes first; never fails. For STRE the bytes are unscrambled with the key
// of the string's stored offset.
struct TextPieces {
  Cursor* cursor = nullptr;
  int64_t position = 0;
  bool scrambled = false;
  int32_t stored_offset = 0;  // STRE: the offset the key is made from
};
template <typename Piece> void ForEachPiece(const TextPieces& text, Piece&& piece);

// The string with number `index`: false when there is none (no table, an
// index outside it, an offset outside the file). Its offset is read through
// `slots`, its bytes will be through `texts` (two cursors, as the two lie
// apart in the file). Never fails a cursor.
bool FindTableString(const ModuleInfo& info, Cursor& slots, Cursor& texts, int64_t index,
                     TextPieces* found);
// Name i of MEXP: map variable i's name. False when there is none.
bool FindExportName(const ModuleInfo& info, Cursor& text, int64_t index, TextRef* name);
const NumberedName* FindImportedVariable(const ModuleInfo& info, int32_t index);
const ArrayInfo* FindArray(const ModuleInfo& info, int32_t index);

// The names of LOAD one after another: the next name at or after *at (zero
// bytes before it skipped) into *name, *at moved past it. False when there
// is none left. A name that runs to the end of the chunk ends there.
bool NextLibrary(const ModuleInfo& info, Cursor& text, int64_t* at, TextRef* name);

// ---------------------------------------------------------------------------

template <typename Piece> void ForEachPiece(const TextPieces& text, Piece&& piece) {
  Cursor& cursor = *text.cursor;
  Seek(cursor, text.position);
  uint8_t unscrambled[4096];
  uint32_t k = 0;
  for (;;) {
    const int64_t left = BytesLeft(cursor, Position(cursor));
    if (left <= 0 || Failed(cursor)) return;
    const uint8_t* bytes = nullptr;
    const size_t n = ReadPiece(cursor, left < 4096 ? left : 4096, &bytes);
    if (n == 0) return;
    if (text.scrambled) {
      for (size_t i = 0; i < n; ++i, ++k) {
        unscrambled[i] = static_cast<uint8_t>(bytes[i] ^ StreMask(text.stored_offset, k));
      }
      bytes = unscrambled;
    }
    const void* zero = std::memchr(bytes, 0, n);
    if (zero != nullptr) {
      piece(bytes, static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes));
      return;
    }
    piece(bytes, n);
  }
}

}  // namespace acs
