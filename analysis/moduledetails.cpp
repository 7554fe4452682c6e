// ReadModuleDetails and the lookups by number: the string table, the script
// flags and variable counts, map variable names, arrays and libraries.
//
// Strings and names stay in the file: a lookup reads the offset slot and the
// bytes again as they are written, so the memory does not grow with the
// tables. Only what is looked up by number for every instruction is kept
// (array sizes and imported variables, sorted by number).
#include <algorithm>
#include <memory>

#include "analysis/module.h"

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

// SFLG and SVCT name scripts by their int16 number, and a later entry for a
// number replaces an earlier one. One pass over each chunk fills a table
// indexed by the number; then each script looks its number up once. So the
// work is the entries plus the scripts, however many scripts share a number.
struct NumberTable {
  std::unique_ptr<int32_t[]> value;  // by number + 32768
  std::unique_ptr<bool[]> present;
};

constexpr int INT16_NUMBERS = 65536;

bool ReadNumberTable(Cursor& text, const KeptChunk& chunk, bool unsigned_values, NumberTable& table) {
  const int64_t n = EntriesFrom(chunk, 0, 4);
  if (n == 0) return false;
  table.value = std::make_unique<int32_t[]>(INT16_NUMBERS);
  table.present = std::make_unique<bool[]>(INT16_NUMBERS);
  Seek(text, chunk.offset);
  for (int64_t i = 0; i < n && !Failed(text); ++i) {
    const int32_t number = ReadI16(text);
    const int16_t raw = ReadI16(text);
    if (Failed(text)) break;
    const auto at = static_cast<size_t>(int64_t{number} + 32768);
    table.value[at] = unsigned_values ? static_cast<uint16_t>(raw) : raw;
    table.present[at] = true;
  }
  return true;
}

// SFLG: int16 number, uint16 flags. SVCT: int16 number, int16 count.
void ReadScriptTables(Module& module, Cursor& text) {
  NumberTable flags;
  NumberTable counts;
  const bool has_flags = ReadNumberTable(text, module.sflg, true, flags);
  const bool has_counts = !Failed(text) && ReadNumberTable(text, module.svct, false, counts);
  for (Script& script : module.scripts) {
    if (script.number < -32768 || script.number > 32767) continue;
    const auto at = static_cast<size_t>(int64_t{script.number} + 32768);
    if (has_flags && flags.present[at]) {
      script.has_flags = true;
      script.flags = static_cast<uint16_t>(flags.value[at]);
    }
    if (has_counts && counts.present[at]) {
      script.has_var_count = true;
      script.var_count = static_cast<int16_t>(counts.value[at]);
    }
  }
}

// MIMP: int32 index, zero-terminated name, packed to the end of the chunk.
void ReadImportedVariables(Module& module, Cursor& text) {
  if (!module.mimp.present || module.mimp.size <= 0) return;
  const int64_t end = module.mimp.offset + module.mimp.size;
  Seek(text, module.mimp.offset);
  while (!Failed(text) && end - Position(text) >= 4) {
    NumberedName entry;
    entry.index = ReadI32(text);
    const int64_t start = Position(text);
    const int64_t stop = ZeroBefore(text, end);
    entry.name = {start, stop - start};
    module.imported_variables.push_back(entry);
    if (stop >= end) break;
  }
  std::stable_sort(module.imported_variables.begin(), module.imported_variables.end(),
                   [](const NumberedName& a, const NumberedName& b) { return a.index < b.index; });
}

void ReadArrays(Module& module, Cursor& text) {
  // ARAY: int32 index, int32 size.
  const int64_t arrays = EntriesFrom(module.aray, 0, 8);
  if (arrays > 0) {
    Seek(text, module.aray.offset);
    for (int64_t i = 0; i < arrays && !Failed(text); ++i) {
      ArrayInfo entry;
      entry.index = ReadI32(text);
      entry.size = ReadI32(text);
      module.arrays.push_back(entry);
    }
  }
  // AIMP: int32 count, then int32 index, int32 size, zero-terminated name.
  if (module.aimp.present && module.aimp.size >= 4) {
    const int64_t end = module.aimp.offset + module.aimp.size;
    Seek(text, module.aimp.offset);
    const int32_t count = ReadI32(text);
    for (int32_t i = 0; i < count && !Failed(text) && end - Position(text) >= 8; ++i) {
      ArrayInfo entry;
      entry.imported = true;
      entry.index = ReadI32(text);
      entry.size = ReadI32(text);
      const int64_t start = Position(text);
      const int64_t stop = ZeroBefore(text, end);
      entry.name = {start, stop - start};
      module.arrays.push_back(entry);
      if (stop >= end) break;
    }
  }
  std::stable_sort(module.arrays.begin(), module.arrays.end(),
                   [](const ArrayInfo& a, const ArrayInfo& b) { return a.index < b.index; });
}

// AINI: int32 index, then the values up to the end of the chunk.
void ReadArrayValues(Module& module, Cursor& text) {
  module.array_values.reserve(module.aini.size());
  for (const KeptChunk& chunk : module.aini) {
    Seek(text, chunk.offset);
    const int32_t index = ReadI32(text);
    if (Failed(text)) return;
    module.array_values.push_back({index, chunk.offset + 4, (int64_t{chunk.size} - 4) / 4});
  }
  std::stable_sort(module.array_values.begin(), module.array_values.end(),
                   [](const ArrayValues& a, const ArrayValues& b) { return a.index < b.index; });
}

void ReadStringTable(Module& module, Cursor& text) {
  // STRL or STRE, the later one in the file when both are there.
  const bool use_stre =
      module.stre.present && (!module.strl.present || module.stre.offset > module.strl.offset);
  const KeptChunk& table = use_stre ? module.stre : module.strl;
  StringTable& strings = module.strings;
  if (module.form == FORM_HEXEN) {
    // The directory's table: file offsets, each string checked by the loader.
    const HexenStrings& hexen = module.hexen_strings;
    strings.present = hexen.count > 0;
    strings.hexen = strings.present;
    strings.slots = hexen.slots;
    strings.origin = 0;
    strings.stored_count = hexen.count;
    strings.count = std::min<int64_t>(hexen.count, std::max<int64_t>(BytesLeft(text, hexen.slots), 0) / 4);
  } else if (table.present) {
    strings.present = true;
    strings.scrambled = use_stre;
    strings.slots = table.offset + 12;
    strings.origin = table.offset;
    if (table.size >= 8) {
      Seek(text, table.offset + 4);
      strings.stored_count = ReadI32(text);
      strings.count = SlotsInside(text, table, 12, strings.stored_count);
    }
  }
}

}  // namespace

void ReadModuleDetails(Module& module, Cursor& text) {
  ReadStringTable(module, text);
  if (module.mexp.present && module.mexp.size >= 4) {
    Seek(text, module.mexp.offset);
    module.export_count = SlotsInside(text, module.mexp, 4, ReadI32(text));
  }
  ReadScriptTables(module, text);
  ReadImportedVariables(module, text);
  ReadArrays(module, text);
  ReadArrayValues(module, text);
}

bool FindTableString(const Module& module, Cursor& slots, Cursor& texts, int64_t index,
                     TextPieces* found) {
  const StringTable& strings = module.strings;
  if (!strings.present || index < 0 || index >= strings.count) return false;
  Seek(slots, StringSlotPosition(strings, index));
  const int32_t offset = ReadI32(slots);
  if (Failed(slots) || offset < 0) return false;
  const int64_t position = strings.origin + offset;
  if (BytesLeft(texts, position) <= 0) return false;
  *found = {&texts, position, strings.scrambled, offset};
  return true;
}

bool FindExportName(const Module& module, Cursor& text, int64_t index, TextRef* name) {
  if (index < 0 || index >= module.export_count) return false;
  Seek(text, module.mexp.offset + 4 + 4 * index);
  const int32_t offset = ReadI32(text);
  if (Failed(text) || offset < 0) return false;
  const int64_t position = module.mexp.offset + offset;
  if (BytesLeft(text, position) <= 0) return false;
  Seek(text, position);
  const int64_t stop = ZeroBefore(text, position + BytesLeft(text, position));
  *name = {position, stop - position};
  return !Failed(text);
}

const NumberedName* FindImportedVariable(const Module& module, int32_t index) {
  const auto at = std::lower_bound(module.imported_variables.begin(), module.imported_variables.end(), index,
                                   [](const NumberedName& entry, int32_t i) { return entry.index < i; });
  return at != module.imported_variables.end() && at->index == index ? &*at : nullptr;
}

const ArrayInfo* FindArray(const Module& module, int32_t index) {
  const auto at = std::lower_bound(module.arrays.begin(), module.arrays.end(), index,
                                   [](const ArrayInfo& entry, int32_t i) { return entry.index < i; });
  return at != module.arrays.end() && at->index == index ? &*at : nullptr;
}

const ArrayValues* FindArrayValues(const Module& module, int32_t index) {
  // The last of the entries for `index`: the one just before the first
  // entry past it.
  const auto after = std::upper_bound(module.array_values.begin(), module.array_values.end(), index,
                                      [](int32_t i, const ArrayValues& entry) { return i < entry.index; });
  return after != module.array_values.begin() && (after - 1)->index == index ? &*(after - 1) : nullptr;
}

int32_t ReadArrayValue(Cursor& text, const ArrayValues& values, int64_t i) {
  Seek(text, values.values + 4 * i);
  return ReadI32(text);
}

bool NextLibrary(const Module& module, Cursor& text, int64_t* at, TextRef* name) {
  const KeptChunk& load = module.load;
  if (!load.present || load.size <= 0) return false;
  const int64_t end = load.offset + load.size;
  if (*at < load.offset) *at = load.offset;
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
  const int64_t stop = ZeroBefore(text, end);
  *name = {*at, stop - *at};
  *at = stop + 1;
  return !Failed(text);
}

}  // namespace acs
