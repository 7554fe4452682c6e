#include "tables.h"

#include "decode.h"

namespace {

int32_t EntryByte(Cursor& cursor, const Dialect& dialect) {
  const uint8_t b = ReadU8(cursor);
  return dialect.signedentrybytes ? static_cast<int8_t>(b) : b;
}

}  // namespace

ScriptEntry ReadScriptEntry(Cursor& cursor, int entrysize, const Dialect& dialect) {
  ScriptEntry entry;
  entry.number = ReadI16(cursor);
  if (entrysize == SCRIPT_ENTRY_SIZE_DIRECT) {
    entry.type = ReadI16(cursor);
    entry.codeoffset = ReadI32(cursor);
    entry.paramcount = ReadI32(cursor);
    return entry;
  }
  entry.type = EntryByte(cursor, dialect);
  entry.paramcount = EntryByte(cursor, dialect);
  entry.codeoffset = ReadI32(cursor);
  return entry;
}

FunctionEntry ReadFunctionEntry(Cursor& cursor, const Dialect& dialect) {
  FunctionEntry entry;
  entry.paramcount = EntryByte(cursor, dialect);
  entry.localcount = EntryByte(cursor, dialect);
  entry.hasreturn = EntryByte(cursor, dialect);
  ReadU8(cursor);  // read by neither tool
  entry.codeoffset = ReadI32(cursor);
  return entry;
}

int64_t EntryCount(int32_t chunksize, int entrysize) {
  return chunksize > 0 ? chunksize / entrysize : 0;
}

TextRef FindString(Cursor& cursor, StringEnds& ends, int64_t start) {
  TextRef text{start, 0};
  auto next = ends.runs.lower_bound(start);
  if (next != ends.runs.end() && next->second <= start) {
    text.length = next->first - start;
    return text;
  }
  const int64_t stop = next != ends.runs.end() ? next->second : -1;
  Seek(cursor, start);
  const int64_t end = ScanToZero(cursor, stop);
  if (Failed(cursor)) return text;
  if (next != ends.runs.end() && end == stop) {
    next->second = start;
    text.length = next->first - start;
    return text;
  }
  ends.runs.emplace(end, start);
  text.length = end - start;
  return text;
}
