#include "analysis/module.h"

#include <algorithm>
#include <cstring>

#include "reader/decode.h"
#include "reader/recognize.h"
#include "reader/stringsearch.h"

namespace acs {

namespace {

// Where the model keeps a chunk of each kind it reads; nullptr for the
// others. A fixed set of kinds, so memory does not grow with the chunks a
// file lists (but for AINI, one chunk per array that has initial values,
// each kept).
KeptChunk* KeptChunkOf(Module& module, ChunkKind kind) {
  switch (kind) {
    case CHUNK_SPTR: return &module.sptr;
    case CHUNK_SNAM: return &module.snam;
    case CHUNK_FUNC: return &module.func;
    case CHUNK_FNAM: return &module.fnam;
    case CHUNK_STRL: return &module.strl;
    case CHUNK_STRE: return &module.stre;
    case CHUNK_SFLG: return &module.sflg;
    case CHUNK_SVCT: return &module.svct;
    case CHUNK_MEXP: return &module.mexp;
    case CHUNK_MIMP: return &module.mimp;
    case CHUNK_ARAY: return &module.aray;
    case CHUNK_AIMP: return &module.aimp;
    case CHUNK_LOAD: return &module.load;
    default: return nullptr;
  }
}

// Keeps the chunk if it is one the model reads (the id exactly one of the
// known ones).
void KeepChunk(Module& module, const ChunkHeader& header) {
  // ALIB holds nothing: the compilers write it, empty, into a library.
  if (std::memcmp(header.id, "ALIB", 4) == 0) module.library = true;
  const ChunkKind kind = ChunkKindOfId(header.id);
  if (kind == CHUNK_AINI) {
    // Fewer than 4 bytes hold no array index: nothing to initialise.
    if (header.size >= 4) module.aini.push_back({true, header.size, header.data_offset});
    return;
  }
  if (kind == CHUNK_MINI) {
    // Fewer than 4 bytes hold no first-variable number: no values.
    if (header.size >= 4) module.mini.push_back({true, header.size, header.data_offset});
    return;
  }
  if (KeptChunk* slot = KeptChunkOf(module, kind)) {
    *slot = {true, header.size, header.data_offset};
  }
}

// The indirect form's walk ends at the first id that is not letters and
// digits (its first-chunk offset and marker follow the last chunk). A direct
// file's chunks run to its end, so its walk is chunk after chunk while a
// header fits before the end of the file, a chunk that runs past the end
// being the last; an id that is not letters and digits (one compiler wraps
// its code in a chunk whose id is four zero bytes) is stepped over, neither
// told nor kept. In both, a negative size would move the walk back, so the
// walk ends after that chunk.
void ReadChunks(Cursor& cursor, const Container& container, Module& module, const LoadEvents& events) {
  const bool direct = container.form == FORM_DIRECT;
  // A walk to the end of the file needs its size: a source without one (a
  // pipe) fails here as the first seek of the indirect walk does.
  if (direct && cursor.source.size < 0) Seek(cursor, container.chunk_start);
  if (Failed(cursor)) return;
  module.cut = ForEachListedChunk(cursor, container.form, container.chunk_start, [&](const ChunkHeader& header) {
    if (events.chunk) events.chunk(header);
    KeepChunk(module, header);
  });
}

// Whether the `size` bytes of a table at `offset` run past the end of a file
// of known size; if so, *cut is that cut, named `what`, with `extent` saying
// what does not fit.
bool CutTable(const Cursor& cursor, const char* what, int64_t offset, int64_t size, const std::string& extent,
              CutPart* cut) {
  const int64_t file_size = cursor.source.size;
  if (file_size < 0 || Failed(cursor) || Fits(cursor, offset, size)) return false;
  *cut = {true, what, offset, extent, file_size};
  return true;
}

// How many entries of a table chunk to set aside room for: no more than
// the file can hold from the chunk on.
size_t EntriesToReserve(const Cursor& cursor, const KeptChunk& chunk, int entry_size) {
  const int64_t entries = EntryCount(chunk.size, entry_size);
  const int64_t left = BytesLeft(cursor, chunk.offset);
  if (left < 0) return 0;
  return static_cast<size_t>(std::min(entries, left / entry_size));
}

void ReadNumberedScripts(Cursor& cursor, Module& module) {
  if (!module.sptr.present) return;
  Seek(cursor, module.sptr.offset);
  const int entry_size = module.form == FORM_DIRECT ? SCRIPT_ENTRY_SIZE_DIRECT : SCRIPT_ENTRY_SIZE_INDIRECT;
  const int64_t count = EntryCount(module.sptr.size, entry_size);
  module.scripts.reserve(EntriesToReserve(cursor, module.sptr, entry_size));
  for (int64_t i = 0; i < count; i++) {
    const ScriptEntry entry = ReadScriptEntry(cursor, entry_size, skarvel_dialect);
    if (Failed(cursor)) return;
    Script script;
    script.number = entry.number;
    script.type = entry.type;
    script.param_count = entry.param_count;
    script.code_offset = entry.code_offset;
    module.scripts.push_back(script);
  }
}

// Reads a list of zero-terminated strings whose int32 count is at `count_at`
// and whose int32 offsets follow it, each counted from `origin`, and hands
// the first `keep` strings to `give(i, string)`. Name lists (FNAM, SNAM) have
// their count at the chunk's first data byte and count their offsets from
// there; the Hexen string table's offsets are file offsets. Every string is
// looked at (one that runs into the end of the file fails the load), in
// order, after the whole offset table; the ones not kept only need to end
// somewhere, which the file's last zero byte answers without a scan.
// Returns the count as stored. An offset table that runs past the end of the
// file is the cut `cut` names (`what` at `count_at`), and nothing of it is
// read.
template <typename Give>
int32_t ReadNameList(Cursor& cursor, int64_t count_at, int64_t origin, int64_t keep, Give give, const char* what,
                     CutPart* cut) {
  if (CutTable(cursor, what, count_at, 4, "its count runs", cut)) return 0;
  Seek(cursor, count_at);
  const int32_t count = ReadI32(cursor);
  if (CutTable(cursor, what, count_at, 4 + 4 * int64_t{std::max<int32_t>(count, 0)},
               "its " + std::to_string(count) + " offsets run", cut)) {
    return count;
  }
  // The whole offset table is read before any name, so a table that runs
  // into the end of the file fails before a name is looked at.
  PassOver(cursor, count, 4);
  StringSearch search;
  search.remember_ends = true;
  constexpr int BATCH = 1024;
  int32_t offsets[BATCH];
  for (int64_t first = 0; first < count && !Failed(cursor); first += BATCH) {
    const int n = static_cast<int>(std::min<int64_t>(BATCH, count - first));
    Seek(cursor, NameSlot(count_at, first));
    for (int j = 0; j < n; j++) offsets[j] = ReadI32(cursor);
    for (int j = 0; j < n && !Failed(cursor); j++) {
      const int64_t start = origin + offsets[j];
      const int64_t i = first + j;
      if (i < keep) {
        const TextRef name = ReadString(cursor, search, start);
        if (!Failed(cursor)) give(i, name);
        continue;
      }
      // A name nobody asked for must still end inside the file, as
      // reading it byte by byte would find.
      PassString(cursor, search, start);
    }
  }
  return count;
}

// Compilers number named scripts -1, -2, -3, ...: script -(k + 1) is name k
// of SNAM (so every script numbered -1 is names[0]). Only the names some
// script uses are kept: at most 32768, as script numbers are 16-bit.
void ReadNamedScripts(Cursor& cursor, Module& module) {
  if (!module.snam.present) return;
  int64_t used = 0;  // names 0 to used - 1 are some script's
  if (module.sptr.present) {
    for (const Script& script : module.scripts) {
      if (script.number < 0) used = std::max(used, -int64_t{script.number});
    }
  }
  std::vector<TextRef> names;
  ReadNameList(
      cursor, module.snam.offset, module.snam.offset, used, [&](int64_t, const TextRef& name) { names.push_back(name); },
      "the SNAM name list", &module.cut);
  if (Failed(cursor)) return;
  for (Script& script : module.scripts) {
    const int64_t k = -int64_t{script.number} - 1;
    if (k >= 0 && k < static_cast<int64_t>(names.size())) script.name = names[static_cast<size_t>(k)];
  }
}

void ReadFunctions(Cursor& cursor, Module& module) {
  if (!module.func.present) return;
  Seek(cursor, module.func.offset);
  const int64_t count = EntryCount(module.func.size, FUNCTION_ENTRY_SIZE);
  module.functions.reserve(EntriesToReserve(cursor, module.func, FUNCTION_ENTRY_SIZE));
  for (int64_t i = 0; i < count; i++) {
    const FunctionEntry entry = ReadFunctionEntry(cursor, skarvel_dialect);
    if (Failed(cursor)) return;
    Function function;
    function.code_offset = entry.code_offset;
    function.param_count = entry.param_count;
    function.local_count = entry.local_count;
    function.returns = entry.has_return != 0;
    function.imported = entry.code_offset == 0;
    module.functions.push_back(function);
  }
  if (!module.fnam.present) return;
  ReadNameList(
      cursor, module.fnam.offset, module.fnam.offset, static_cast<int64_t>(module.functions.size()),
      [&](int64_t i, const TextRef& name) { module.functions[static_cast<size_t>(i)].name = name; },
      "the FNAM name list", &module.cut);
}

// The Hexen form's script directory at the header offset: an int32 count,
// then per script the stored number (script number + 1000 x type, read as
// the engine reads it: the number is the remainder, the type the quotient),
// the code offset and the parameter count; then the string table, an int32
// count and an int32 file offset per string.
void ReadHexenDirectory(Cursor& cursor, int64_t directory, Module& module) {
  constexpr int ENTRY_SIZE = 12;
  if (CutTable(cursor, "the script directory", directory, 4, "its count runs", &module.cut)) return;
  Seek(cursor, directory);
  const int32_t count = ReadI32(cursor);
  if (Failed(cursor)) return;
  if (CutTable(cursor, "the script directory", directory, 4 + int64_t{ENTRY_SIZE} * std::max<int32_t>(count, 0),
               "its " + std::to_string(count) + " entries run", &module.cut)) {
    return;
  }
  const int64_t left = BytesLeft(cursor, directory + 4);
  if (count > 0 && left > 0) module.scripts.reserve(static_cast<size_t>(std::min<int64_t>(count, left / ENTRY_SIZE)));
  for (int32_t i = 0; i < count; i++) {
    const int32_t stored = ReadI32(cursor);
    const int32_t code_offset = ReadI32(cursor);
    const int32_t param_count = ReadI32(cursor);
    if (Failed(cursor)) return;
    Script script;
    script.number = stored % 1000;
    script.type = stored / 1000;
    script.param_count = param_count;
    script.code_offset = code_offset;
    module.scripts.push_back(script);
  }
  // The strings are checked here so that a table that does not fit fails as
  // reading it would, and found again by ReadHexenString when needed.
  const int64_t table = directory + 4 + int64_t{ENTRY_SIZE} * std::max<int32_t>(count, 0);
  const int32_t strings =
      ReadNameList(cursor, table, 0, 0, [](int64_t, const TextRef&) {}, "the string table", &module.cut);
  if (Failed(cursor) || module.cut.present) return;
  module.hexen_strings = {table + 4, std::max<int32_t>(strings, 0)};
}

// Reads the bytes that the used names of `items` span, when that is at most
// 8 MiB plus 48 bytes per item.
template <typename Item>
void ReadNameSpan(Cursor& cursor, const std::vector<Item>& items, NameSpan* span) {
  int64_t first = -1;
  int64_t end = -1;
  for (const Item& item : items) {
    if (item.name.length == 0) continue;
    if (first < 0 || item.name.offset < first) first = item.name.offset;
    end = std::max(end, item.name.offset + item.name.length);
  }
  const int64_t budget = (int64_t{8} << 20) + 48 * static_cast<int64_t>(items.size());
  if (first < 0 || end - first > budget) return;
  span->bytes.resize(static_cast<size_t>(end - first));
  Seek(cursor, first);
  ReadBytes(cursor, span->bytes.data(), span->bytes.size());
  span->offset = first;
}

// ---------------------------------------------------------------------------
// Body extents.

// The regions of code: from the end of the header to the first chunk (the
// chunked forms) or to the script directory (the Hexen form); in the direct
// form also the data of every chunk (one compiler wraps its code in a chunk
// of its own). Each start gets the end of the region that holds it. The
// starts are kept apart from their ends (4 bytes a body while they are
// sorted), so the plain listing's load costs little more per body.
struct BodyStarts {
  std::vector<int32_t> starts;  // ascending, each once
  std::vector<int64_t> ends;    // per start; -1 while no region holds it
};

size_t FirstStartFrom(const BodyStarts& b, int64_t from) {
  return static_cast<size_t>(std::lower_bound(b.starts.begin(), b.starts.end(), from,
                                              [](int32_t s, int64_t o) { return s < o; }) -
                             b.starts.begin());
}

void EndRegion(BodyStarts& b, int64_t from, int64_t end) {
  for (size_t i = FirstStartFrom(b, from); i < b.starts.size() && b.starts[i] < end; ++i) {
    if (b.ends[i] < 0 || end < b.ends[i]) b.ends[i] = end;
  }
}

// The Hexen form keeps its strings between the code and the directory: a
// body ends at the first string after its start, as at the next body's. One
// pass over the string offsets (checked by the loader), each placed by a
// search among the starts.
void EndAtStrings(Cursor& cursor, const Module& module, BodyStarts& b) {
  const HexenStrings& strings = module.hexen_strings;
  if (strings.count <= 0 || b.starts.empty()) return;
  Cursor slots = OpenCursor(cursor.source);
  Seek(slots, strings.slots);
  for (int32_t i = 0; i < strings.count; ++i) {
    const int64_t offset = ReadI32(slots);
    if (Failed(slots)) return;
    const size_t at = FirstStartFrom(b, offset);
    if (at == 0) continue;
    int64_t& end = b.ends[at - 1];  // of the last start before the string
    if (end >= 0 && offset < end) end = offset;
  }
}

void FindRegionEnds(Cursor& cursor, const Module& module, BodyStarts& b) {
  const int64_t code_end = module.form == FORM_HEXEN ? module.header_offset : module.chunk_start;
  EndRegion(b, HEADER_SIZE, code_end);
  if (module.form == FORM_HEXEN) EndAtStrings(cursor, module, b);
  if (module.form != FORM_DIRECT || cursor.source.size < 0) return;
  // The direct form's chunks, ascending and apart (a chunk of positive size
  // moves the walk past its data), on a cursor of their own: the walk was
  // read whole once, so nothing here can fail the load.
  Cursor walker = OpenCursor(cursor.source);
  ChunkWalk walk = StartChunkWalk(module.chunk_start, WALK_TO_END_OF_FILE);
  walk.pass_zero_runs = true;
  ChunkHeader header;
  while (NextChunk(walker, &walk, &header)) {
    if (header.size > 0) EndRegion(b, header.data_offset, header.data_offset + header.size);
    if (header.size < 0) break;
  }
}

// The bodies' starts, ascending and each once. Compilers place the bodies
// in the order of their entries, mostly: the functions' starts and the
// scripts' are then each sorted already, and one merge sorts them all.
std::vector<int32_t> SortedStarts(const Module& module) {
  std::vector<int32_t> starts;
  size_t bodies = module.scripts.size();
  for (const Function& function : module.functions) bodies += function.imported ? 0 : 1;
  starts.reserve(bodies);
  for (const Function& function : module.functions) {
    if (!function.imported) starts.push_back(function.code_offset);
  }
  const auto functions = static_cast<std::ptrdiff_t>(starts.size());
  for (const Script& script : module.scripts) starts.push_back(script.code_offset);
  const auto middle = starts.begin() + functions;
  if (std::is_sorted(starts.begin(), middle) && std::is_sorted(middle, starts.end())) {
    std::inplace_merge(starts.begin(), middle, starts.end());
  } else {
    std::sort(starts.begin(), starts.end());
  }
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// Each body's end: the next body's start or its region's end, whichever is
// first; -1 where no region holds its start.
void LocateBodies(Cursor& cursor, Module& module) {
  BodyStarts b;
  b.starts = SortedStarts(module);
  b.ends.assign(b.starts.size(), -1);
  FindRegionEnds(cursor, module, b);
  for (size_t i = 0; i + 1 < b.starts.size(); ++i) {
    if (b.ends[i] >= 0 && b.starts[i + 1] < b.ends[i]) b.ends[i] = b.starts[i + 1];
  }
  // Each body finds its own start at the position after the last one's, or
  // by a search.
  size_t hint = 0;
  const auto end = [&](int32_t start) {
    for (const size_t at : {hint, hint + 1}) {
      if (at < b.starts.size() && b.starts[at] == start) {
        hint = at;
        return b.ends[at];
      }
    }
    hint = FirstStartFrom(b, start);
    return b.ends[hint];
  };
  for (Function& function : module.functions) {
    if (!function.imported) function.code_end = end(function.code_offset);
  }
  for (Script& script : module.scripts) script.code_end = end(script.code_offset);
}

}  // namespace

Module LoadModule(Cursor& cursor, const LoadEvents& events) {
  Module module;
  const Container container = RecognizeByMarker(cursor);
  if (!container.recognised) return module;
  module.is_object_file = true;
  module.form = container.form;
  module.header_offset = container.header_offset;
  module.chunk_start = container.chunk_start;
  if (container.form == FORM_HEXEN) {
    // This form has no chunks. A fourth magic byte other than zero (and no
    // marker) is no form of the format: nothing is read.
    if (events.form) events.form(FORM_HEXEN, ENCODING_BIG);
    if (MagicEquals(container.magic, MAGIC_HEXEN)) ReadHexenDirectory(cursor, container.header_offset, module);
    if (!Failed(cursor) && !module.cut.present) LocateBodies(cursor, module);
    return module;
  }
  module.encoding = container.encoding;
  if (events.form) events.form(container.form, container.encoding);
  if (Failed(cursor)) return module;
  ReadChunks(cursor, container, module, events);
  if (Failed(cursor) || module.cut.present) return module;
  ReadNumberedScripts(cursor, module);
  if (Failed(cursor)) return module;
  ReadNamedScripts(cursor, module);
  if (Failed(cursor) || module.cut.present) return module;
  ReadFunctions(cursor, module);
  if (Failed(cursor) || module.cut.present) return module;
  ReadNameSpan(cursor, module.scripts, &module.script_names);
  ReadNameSpan(cursor, module.functions, &module.function_names);
  if (!Failed(cursor)) LocateBodies(cursor, module);
  return module;
}

TextRef ReadHexenString(Cursor& cursor, const HexenStrings& strings, int32_t index) {
  Seek(cursor, strings.slots + 4 * int64_t{index});
  const int32_t offset = ReadI32(cursor);
  if (Failed(cursor)) return {};
  StringSearch search;
  return ReadString(cursor, search, offset);
}

std::string ChunkPartName(const char id[4]) {
  static const char HEX[] = "0123456789abcdef";
  std::string name = "chunk ";
  for (int i = 0; i < 4; i++) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      name += static_cast<char>(c);
    } else {
      name += {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    }
  }
  return name;
}

bool IsCutHeader(Cursor& cursor, int64_t position) {
  const int64_t left = BytesLeft(cursor, position);
  if (position < 0 || left <= 0 || left >= CHUNK_HEADER_SIZE) return false;
  uint8_t bytes[CHUNK_HEADER_SIZE] = {};
  Seek(cursor, position);
  ReadBytes(cursor, bytes, static_cast<size_t>(left));
  return std::any_of(bytes, bytes + left, [](uint8_t b) { return b != 0; });
}

const char* FormatName(const Module& module) {
  if (module.form == FORM_HEXEN) return "Hexen";
  return module.encoding == ENCODING_BIG ? "ZDoom Big" : "ZDoom Small";
}

BodyRef FunctionBody(const Module& module, size_t index) {
  const Function& function = module.functions[index];
  BodyRef body;
  body.kind = BODY_FUNCTION;
  body.index = index;
  body.imported = function.imported;
  body.extent = {function.code_offset, function.code_end};
  body.stored_param_count = function.param_count;
  body.param_count = IsParameterCount(function.param_count) ? function.param_count : 0;
  return body;
}

BodyRef ScriptBody(const Module& module, size_t index) {
  const Script& script = module.scripts[index];
  BodyRef body;
  body.kind = BODY_SCRIPT;
  body.index = index;
  body.extent = {script.code_offset, script.code_end};
  body.stored_param_count = script.param_count;
  body.param_count = IsParameterCount(script.param_count) ? script.param_count : 0;
  return body;
}

}  // namespace acs
