#include "reader/tables.h"

#include <algorithm>

#include "reader/decode.h"

namespace acs {

namespace {

int32_t EntryByte(Cursor& cursor, const Dialect& dialect) {
  const uint8_t b = ReadU8(cursor);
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
  return chunk_size > 0 ? chunk_size / entry_size : 0;
}

namespace {

// The known run whose zero is the first at or after `start`: its zero
// position and a pointer to its lowest start; zero == -1 when none is known.
struct KnownRun {
  int64_t zero = -1;
  int64_t* start = nullptr;
};

KnownRun NextKnownRun(StringEnds& ends, int64_t start) {
  KnownRun found;
  auto it = std::lower_bound(ends.in_order.begin(), ends.in_order.end(), start,
                             [](const StringEnds::Run& run, int64_t at) { return run.zero < at; });
  if (it != ends.in_order.end()) found = {it->zero, &it->start};
  auto other = ends.others.lower_bound(start);
  if (other != ends.others.end() && (found.zero < 0 || other->first < found.zero)) {
    found = {other->first, &other->second};
  }
  return found;
}

}  // namespace

TextRef FindString(Cursor& cursor, StringEnds& ends, int64_t start) {
  TextRef text{start, 0};
  const KnownRun next = NextKnownRun(ends, start);
  if (next.zero >= 0 && *next.start <= start) {
    text.length = next.zero - start;
    return text;
  }
  const int64_t stop = next.zero >= 0 ? *next.start : -1;
  Seek(cursor, start);
  const int64_t end = ScanToZero(cursor, stop);
  if (Failed(cursor)) return text;
  if (next.zero >= 0 && end == stop) {
    *next.start = start;
    text.length = next.zero - start;
    return text;
  }
  if (ends.in_order.empty() || end > ends.in_order.back().zero) {
    ends.in_order.push_back({end, start});
  } else {
    ends.others.emplace(end, start);
  }
  text.length = end - start;
  return text;
}

}  // namespace acs
