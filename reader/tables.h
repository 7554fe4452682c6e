// Parsers of the table chunks into plain records: script and function
// entries, name lists and string tables. Names and strings are references
// into the file (position and length), never copies: a tool reads the bytes
// again when it prints them.
#pragma once

#include <cstdint>
#include <vector>

#include "reader/bytecursor.h"

namespace acs {

struct Dialect;

constexpr int FUNCTION_ENTRY_SIZE = 8;
constexpr int SCRIPT_ENTRY_SIZE_INDIRECT = 8;  // the indirect form
constexpr int SCRIPT_ENTRY_SIZE_DIRECT = 12;   // the direct form

// One SPTR entry.
//   8 bytes:  int16 number, uint8 type, uint8 parameter count, int32 code offset
//   12 bytes: int16 number, int16 type, int32 code offset, int32 parameter count
// The two bytes of the 8-byte form are read signed or unsigned by the
// dialect (signed_entry_bytes).
struct ScriptEntry {
  int32_t number = 0;
  int32_t type = 0;
  int32_t param_count = 0;
  int32_t code_offset = 0;
};

// One FUNC entry: uint8 parameter count, uint8 local count, uint8 has-return,
// one byte nobody reads, int32 code offset (0: imported, no code here).
struct FunctionEntry {
  int32_t param_count = 0;
  int32_t local_count = 0;
  int32_t has_return = 0;
  int32_t code_offset = 0;
};

// Read field by field from the cursor's position, so a cut entry fails with
// the size of the field that does not fit.
ScriptEntry ReadScriptEntry(Cursor& cursor, int entry_size, const Dialect& dialect);
FunctionEntry ReadFunctionEntry(Cursor& cursor, const Dialect& dialect);

// Entries of `entry_size` bytes in a chunk of `chunk_size` bytes: rounded
// toward zero, none for a negative size.
int64_t EntryCount(int32_t chunk_size, int entry_size);

// Name lists (FNAM, SNAM, MEXP): int32 count at the chunk's first data byte
// `base`, then the int32 offsets (from `base`) of the zero-terminated names.
inline int64_t NameSlot(int64_t base, int64_t i) { return base + 4 + 4 * i; }
// String tables (STRL, STRE): int32 count at base + 4, offsets from base + 12.
inline int64_t StringCountSlot(int64_t base) { return base + 4; }
inline int64_t StringSlot(int64_t base, int64_t i) { return base + 12 + 4 * i; }

}  // namespace acs
