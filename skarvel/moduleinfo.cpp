#include "skarvel/moduleinfo.h"

#include <algorithm>

namespace acs {

namespace {

// Entries of `entry_size` bytes that lie wholly inside a chunk from `from`
// (an offset into its data) on.
int64_t EntriesFrom(const KeptChunk& chunk, int64_t from, int64_t entry_size) {
  if (!chunk.present || chunk.size <= from) return 0;
  return (chunk.size - from) / entry_size;
}

// The slots of a count-prefixed list that lie inside the chunk and the file:
// a count larger than they hold is cut to what they hold, so that a lookup
// never reads beyond them.
int64_t SlotsInside(const Cursor& text, const KeptChunk& chunk, int64_t first, int32_t count) {
  if (count <= 0) return 0;
  const int64_t in_file = std::max<int64_t>(BytesLeft(text, chunk.offset + first), 0) / 4;
  return std::min({int64_t{count}, EntriesFrom(chunk, first, 4), in_file});
}

// The script whose number is `number`: the entries of SFLG and SVCT name
// scripts by number. `order` holds the script positions sorted by number.
template <typename Apply>
void ForScriptsNumbered(const Program& program, const std::vector<uint32_t>& order, int32_t number,
                        Apply&& apply) {
  auto at = std::lower_bound(order.begin(), order.end(), number, [&](uint32_t i, int32_t n) {
    return program.scripts[i].number < n;
  });
  for (; at != order.end() && program.scripts[*at].number == number; ++at) apply(*at);
}

void ReadScriptTables(const Program& program, Cursor& text, ModuleInfo& info) {
  info.scripts.resize(program.scripts.size());
  for (size_t i = 0; i < program.scripts.size(); ++i) info.scripts[i].type = program.scripts[i].type;
  if (!program.sflg.present && !program.svct.present) return;
  std::vector<uint32_t> order(program.scripts.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return program.scripts[a].number < program.scripts[b].number;
  });
  // SFLG: int16 number, uint16 flags. SVCT: int16 number, int16 count.
  for (const bool flags : {true, false}) {
    const KeptChunk& chunk = flags ? program.sflg : program.svct;
    const int64_t n = EntriesFrom(chunk, 0, 4);
    if (n == 0) continue;
    Seek(text, chunk.offset);
    for (int64_t i = 0; i < n && !Failed(text); ++i) {
      const int32_t number = ReadI16(text);
      const int32_t value = flags ? static_cast<uint16_t>(ReadI16(text)) : ReadI16(text);
      ForScriptsNumbered(program, order, number, [&](uint32_t s) {
        if (flags) {
          info.scripts[s].has_flags = true;
          info.scripts[s].flags = value;
        } else {
          info.scripts[s].has_var_count = true;
          info.scripts[s].var_count = value;
        }
      });
    }
  }
}

// The position of the zero byte that ends the text at the cursor, or `end`
// when none comes before it (the text is then cut there).
int64_t TextEnd(Cursor& text, int64_t end) {
  int64_t at = Position(text);
  while (at < end) {
    const uint8_t* bytes = nullptr;
    const size_t n = ReadPiece(text, end - at, &bytes);
    if (n == 0) return at;
    const void* zero = std::memchr(bytes, 0, n);
    if (zero != nullptr) {
      const int64_t stop = at + (static_cast<const uint8_t*>(zero) - bytes);
      Seek(text, stop + 1);
      return stop;
    }
    at += static_cast<int64_t>(n);
  }
  return end;
}

void ReadImports(const Program& program, Cursor& text, ModuleInfo& info) {
  // MIMP: int32 index, zero-terminated name, packed to the end of the chunk.
  if (program.mimp.present && program.mimp.size > 0) {
    const int64_t end = program.mimp.offset + program.mimp.size;
    Seek(text, program.mimp.offset);
    while (!Failed(text) && end - Position(text) >= 4) {
      NumberedName entry;
      entry.index = ReadI32(text);
      const int64_t start = Position(text);
      const int64_t stop = TextEnd(text, end);
      entry.name = {start, stop - start};
      info.imported_variables.push_back(entry);
      if (stop >= end) break;
    }
    std::stable_sort(info.imported_variables.begin(), info.imported_variables.end(),
                     [](const NumberedName& a, const NumberedName& b) { return a.index < b.index; });
  }
  // ARAY: int32 index, int32 size.
  const int64_t arrays = EntriesFrom(program.aray, 0, 8);
  if (arrays > 0) {
    Seek(text, program.aray.offset);
    for (int64_t i = 0; i < arrays && !Failed(text); ++i) {
      ArrayInfo entry;
      entry.index = ReadI32(text);
      entry.size = ReadI32(text);
      info.arrays.push_back(entry);
    }
  }
  // AIMP: int32 count, then int32 index, int32 size, zero-terminated name.
  if (program.aimp.present && program.aimp.size >= 4) {
    const int64_t end = program.aimp.offset + program.aimp.size;
    Seek(text, program.aimp.offset);
    const int32_t count = ReadI32(text);
    for (int32_t i = 0; i < count && !Failed(text) && end - Position(text) >= 8; ++i) {
      ArrayInfo entry;
      entry.imported = true;
      entry.index = ReadI32(text);
      entry.size = ReadI32(text);
      const int64_t start = Position(text);
      const int64_t stop = TextEnd(text, end);
      entry.name = {start, stop - start};
      info.arrays.push_back(entry);
      if (stop >= end) break;
    }
  }
  std::stable_sort(info.arrays.begin(), info.arrays.end(),
                   [](const ArrayInfo& a, const ArrayInfo& b) { return a.index < b.index; });
}

}  // namespace

ModuleInfo ReadModuleInfo(const Program& program, Cursor& text) {
  ModuleInfo info;
  // The string table: STRL or STRE, the later one in the file when both are there.
  const bool uses_stre =
      program.stre.present && (!program.strl.present || program.stre.offset > program.strl.offset);
  const KeptChunk& table = uses_stre ? program.stre : program.strl;
  if (program.form == FORM_HEXEN) {
    // The directory's table: file offsets, each string checked by the loader.
    const HexenStrings& hexen = program.hexen_strings;
    info.strings.present = hexen.count > 0;
    info.strings.hexen = info.strings.present;
    info.strings.slots = hexen.slots;
    info.strings.origin = 0;
    info.strings.stored_count = hexen.count;
    info.strings.count =
        std::min<int64_t>(hexen.count, std::max<int64_t>(BytesLeft(text, hexen.slots), 0) / 4);
  } else if (table.present) {
    info.strings.present = true;
    info.strings.scrambled = uses_stre;
    info.strings.slots = table.offset + 12;
    info.strings.origin = table.offset;
    if (table.size >= 8) {
      Seek(text, table.offset + 4);
      info.strings.stored_count = ReadI32(text);
      info.strings.count = SlotsInside(text, table, 12, info.strings.stored_count);
    }
  }
  if (program.mexp.present && program.mexp.size >= 4) {
    info.mexp = program.mexp;
    Seek(text, program.mexp.offset);
    info.export_count = SlotsInside(text, program.mexp, 4, ReadI32(text));
  }
  info.load = program.load;
  ReadScriptTables(program, text, info);
  ReadImports(program, text, info);
  return info;
}

bool FindTableString(const ModuleInfo& info, Cursor& slots, Cursor& texts, int64_t index,
                     TextPieces* found) {
  if (!info.strings.present || index < 0 || index >= info.strings.count) return false;
  Seek(slots, StringSlotPosition(info.strings, index));
  const int32_t offset = ReadI32(slots);
  if (Failed(slots) || offset < 0) return false;
  const int64_t position = info.strings.origin + offset;
  if (BytesLeft(texts, position) <= 0) return false;
  *found = {&texts, position, info.strings.scrambled, offset};
  return true;
}

bool FindExportName(const ModuleInfo& info, Cursor& text, int64_t index, TextRef* name) {
  if (index < 0 || index >= info.export_count) return false;
  Seek(text, info.mexp.offset + 4 + 4 * index);
  const int32_t offset = ReadI32(text);
  if (Failed(text) || offset < 0) return false;
  const int64_t position = info.mexp.offset + offset;
  if (BytesLeft(text, position) <= 0) return false;
  Seek(text, position);
  const int64_t stop = TextEnd(text, position + BytesLeft(text, position));
  *name = {position, stop - position};
  return !Failed(text);
}

const NumberedName* FindImportedVariable(const ModuleInfo& info, int32_t index) {
  const auto at = std::lower_bound(
      info.imported_variables.begin(), info.imported_variables.end(), index,
      [](const NumberedName& entry, int32_t i) { return entry.index < i; });
  return at != info.imported_variables.end() && at->index == index ? &*at : nullptr;
}

const ArrayInfo* FindArray(const ModuleInfo& info, int32_t index) {
  const auto at = std::lower_bound(info.arrays.begin(), info.arrays.end(), index,
                                   [](const ArrayInfo& entry, int32_t i) { return entry.index < i; });
  return at != info.arrays.end() && at->index == index ? &*at : nullptr;
}

bool NextLibrary(const ModuleInfo& info, Cursor& text, int64_t* at, TextRef* name) {
  if (!info.load.present || info.load.size <= 0) return false;
  const int64_t end = info.load.offset + info.load.size;
  if (*at < info.load.offset) *at = info.load.offset;
  Seek(text, *at);
  // Zero bytes before a name carry no meaning.
  while (*at < end) {
    const uint8_t b = ReadU8(text);
    if (Failed(text)) return false;
    if (b != 0) break;
    ++*at;
  }
  if (*at >= end) return false;
  Seek(text, *at);
  const int64_t stop = TextEnd(text, end);
  *name = {*at, stop - *at};
  *at = stop + 1;
  return !Failed(text);
}

}  // namespace acs
