/*
 * Decodes script and function table entries field by field at the cursor, and counts how many
 * whole entries a chunk holds. The dialect decides whether one-byte fields carry a sign.
 */
#include "reader/tables.h"


#include "reader/decode.h"

namespace acs {

namespace {

int32_t EntryByte(Cursor& cursor, const Dialect& dialect) {
  const uint8_t b = ReadU8(cursor);
  // Byte 0xFF becomes -1 in a signed dialect and 255 otherwise.
  return dialect.signed_entry_bytes ? static_cast<int8_t>(b) : b;
}

}  // namespace

ScriptEntry ReadScriptEntry(Cursor& cursor, int entry_size, const Dialect& dialect) {
  ScriptEntry entry;
  entry.number = ReadI16(cursor);
  if (entry_size == SCRIPT_ENTRY_SIZE_DIRECT) {
    entry.type = ReadI16(cursor);
    entry.code_offset = ReadI32(cursor);
    entry.param_count = ReadI32(cursor);
    return entry;
  }
  entry.type = EntryByte(cursor, dialect);
  entry.param_count = EntryByte(cursor, dialect);
  entry.code_offset = ReadI32(cursor);
  return entry;
}

FunctionEntry ReadFunctionEntry(Cursor& cursor, const Dialect& dialect) {
  FunctionEntry entry;
  entry.param_count = EntryByte(cursor, dialect);
  entry.local_count = EntryByte(cursor, dialect);
  entry.has_return = EntryByte(cursor, dialect);
  ReadU8(cursor);  // read by neither tool
  entry.code_offset = ReadI32(cursor);
  return entry;
}

int64_t EntryCount(int32_t chunk_size, int entry_size) {
  // A 20-byte chunk of 8-byte entries gives 2; the 4 bytes left over are not counted.
  return chunk_size > 0 ? chunk_size / entry_size : 0;
}

}  // namespace acs
