#include "skarvel/loader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "format/chunks.h"
#include "reader/chunkwalk.h"
#include "reader/decode.h"
#include "reader/recognize.h"

namespace acs {

namespace {

// Chunks whose id the chunk list shows without the "*" mark: the ones the
// listing is made from (STRL included, though nothing reads it).
bool IsListingChunk(ChunkKind kind) {
  return kind == CHUNK_STRL || kind == CHUNK_FNAM || kind == CHUNK_FUNC || kind == CHUNK_SPTR ||
         kind == CHUNK_SNAM;
}

// Where the program keeps a chunk of each kind the listing and the
// annotations read; nullptr for the others. A fixed set of kinds, so memory
// does not grow with the chunks a file lists.
KeptChunk* KeptChunkOf(Program& program, ChunkKind kind) {
  switch (kind) {
    case CHUNK_SPTR: return &program.sptr;
    case CHUNK_SNAM: return &program.snam;
    case CHUNK_FUNC: return &program.func;
    case CHUNK_FNAM: return &program.fnam;
    case CHUNK_STRL: return &program.strl;
    case CHUNK_STRE: return &program.stre;
    case CHUNK_SFLG: return &program.sflg;
    case CHUNK_SVCT: return &program.svct;
    case CHUNK_MEXP: return &program.mexp;
    case CHUNK_MIMP: return &program.mimp;
    case CHUNK_ARAY: return &program.aray;
    case CHUNK_AIMP: return &program.aimp;
    case CHUNK_LOAD: return &program.load;
    default: return nullptr;
  }
}

void KeepChunk(Program& program, const ChunkHeader& header, ChunkKind kind) {
  if (KeptChunk* slot = KeptChunkOf(program, kind)) *slot = {true, header.size, header.data_offset};
}

// The indirect form's walk ends at the first id that is not letters and
// digits (its first-chunk offset and marker follow the last chunk). A direct
// file's chunks run to its end, so its walk is chunkview's: chunk after
// chunk while a header fits before the end of the file, a chunk that runs
// past the end being the last; an id that is not letters and digits (one
// compiler wraps its code in a chunk whose id is four zero bytes) is stepped
// over, neither listed nor kept. In both, a negative size would move the
// walk back, so the walk ends after that chunk.
void ReadChunks(Cursor& cursor, const Container& container, Program& program, TextOut& standard) {
  const bool direct = container.form == FORM_DIRECT;
  // A walk to the end of the file needs its size: a source without one (a
  // pipe) fails here as the first seek of the indirect walk does.
  if (direct && cursor.source.size < 0) Seek(cursor, container.chunk_start);
  if (Failed(cursor)) return;
  program.cut = ForEachListedChunk(cursor, container.form, container.chunk_start, [&](const ChunkHeader& header) {
    const ChunkKind kind = ChunkKindOfId(header.id);
    if (!IsListingChunk(kind)) WriteLiteral(standard, "*");
    WriteLine(standard, Text{header.id, 4}, '\n');
    KeepChunk(program, header, kind);
  });
}

// Whether the `size` bytes of a table at `offset` run past the end of a file of known size; if so, *cut
// is that cut, named `what`, with `extent` saying what does not fit.
bool CutTable(const Cursor& cursor, const char* what, int64_t offset, int64_t size,
              const std::string& extent, CutPart* cut) {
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

// The size of an SPTR entry: 12 bytes in the direct form, 8 in the indirect.
int ScriptEntrySize(const Program& program) {
  return program.form == FORM_DIRECT ? SCRIPT_ENTRY_SIZE_DIRECT : SCRIPT_ENTRY_SIZE_INDIRECT;
}

void ReadNumberedScripts(Cursor& cursor, Program& program) {
  if (!program.sptr.present) return;
  Seek(cursor, program.sptr.offset);
  const int entry_size = ScriptEntrySize(program);
  const int64_t count = EntryCount(program.sptr.size, entry_size);
  program.scripts.reserve(EntriesToReserve(cursor, program.sptr, entry_size));
  for (int64_t i = 0; i < count; i++) {
    const ScriptEntry entry = ReadScriptEntry(cursor, entry_size, skarvel_dialect);
    if (Failed(cursor)) return;
    program.scripts.push_back({TextRef{}, entry.number, entry.type, entry.param_count, entry.code_offset});
  }
}

// Reads a list of zero-terminated strings whose int32 count is at `count_at`
// and whose int32 offsets follow it, each counted from `origin`, and hands
// the first `keep` strings to `give(i, string)`. Name lists (FNAM, SNAM) have
// their count at the chunk's first data byte and count their offsets from
// there; the Hexen string table's offsets are file offsets. Every string is
// looked at (one that runs into the end of the file fails the run), in
// order, after the whole offset table; the ones not kept only need to end
// somewhere, which the file's last zero byte answers without a scan.
// Returns the count as stored.
// An offset table that runs past the end of the file is the cut `cut`
// names (`what` at `count_at`), and nothing of it is read.
template <typename Give>
int32_t ReadNameList(Cursor& cursor, int64_t count_at, int64_t origin, int64_t keep, Give give,
                     const char* what, CutPart* cut) {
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
  StringEnds ends;
  int64_t last_zero = -2;  // not looked for yet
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
        const TextRef name = FindString(cursor, ends, start);
        if (!Failed(cursor)) give(i, name);
        continue;
      }
      Seek(cursor, start);
      if (Failed(cursor)) return count;
      if (last_zero == -2) last_zero = LastZeroByte(cursor);
      // A string after the last zero byte runs into the end of the file,
      // as reading it byte by byte would.
      if (start > last_zero) ScanToZero(cursor, -1);
    }
  }
  return count;
}

// Compilers number named scripts -1, -2, -3, ...: script -(k + 1) is name k
// of SNAM (so every script numbered -1 is names[0]). Only the names some
// script uses are kept: at most 32768, as script numbers are 16-bit.
void ReadNamedScripts(Cursor& cursor, Program& program) {
  if (!program.snam.present) return;
  int64_t used = 0;  // names 0 to used - 1 are some script's
  if (program.sptr.present) {
    for (const Script& script : program.scripts) {
      if (script.number < 0) used = std::max(used, -int64_t{script.number});
    }
  }
  std::vector<TextRef> names;
  ReadNameList(
      cursor, program.snam.offset, program.snam.offset, used,
      [&](int64_t, const TextRef& name) { names.push_back(name); }, "the SNAM name list", &program.cut);
  if (Failed(cursor)) return;
  for (Script& script : program.scripts) {
    const int64_t k = -int64_t{script.number} - 1;
    if (k >= 0 && k < static_cast<int64_t>(names.size())) script.name = names[static_cast<size_t>(k)];
  }
}

void ReadFunctions(Cursor& cursor, Program& program) {
  if (!program.func.present) return;
  Seek(cursor, program.func.offset);
  const int64_t count = EntryCount(program.func.size, FUNCTION_ENTRY_SIZE);
  program.functions.reserve(EntriesToReserve(cursor, program.func, FUNCTION_ENTRY_SIZE));
  for (int64_t i = 0; i < count; i++) {
    const FunctionEntry entry = ReadFunctionEntry(cursor, skarvel_dialect);
    if (Failed(cursor)) return;
    program.functions.push_back({TextRef{}, entry.code_offset, entry.param_count, entry.has_return != 0});
  }
  if (!program.fnam.present) return;
  ReadNameList(
      cursor, program.fnam.offset, program.fnam.offset, static_cast<int64_t>(program.functions.size()),
      [&](int64_t i, const TextRef& name) { program.functions[static_cast<size_t>(i)].name = name; },
      "the FNAM name list", &program.cut);
}

// The Hexen form's script directory at the header offset: an int32 count,
// then per script the stored number (script number + 1000 x type, read as
// the engine reads it: the number is the remainder, the type the quotient),
// the code offset and the parameter count; then the string table, an int32
// count and an int32 file offset per string.
void ReadHexenDirectory(Cursor& cursor, int64_t directory, Program& program) {
  constexpr int ENTRY_SIZE = 12;
  if (CutTable(cursor, "the script directory", directory, 4, "its count runs", &program.cut)) return;
  Seek(cursor, directory);
  const int32_t count = ReadI32(cursor);
  if (Failed(cursor)) return;
  if (CutTable(cursor, "the script directory", directory,
               4 + int64_t{ENTRY_SIZE} * std::max<int32_t>(count, 0),
               "its " + std::to_string(count) + " entries run", &program.cut)) {
    return;
  }
  const int64_t left = BytesLeft(cursor, directory + 4);
  if (count > 0 && left > 0) program.scripts.reserve(static_cast<size_t>(std::min<int64_t>(count, left / ENTRY_SIZE)));
  for (int32_t i = 0; i < count; i++) {
    const int32_t stored = ReadI32(cursor);
    const int32_t code_offset = ReadI32(cursor);
    const int32_t param_count = ReadI32(cursor);
    if (Failed(cursor)) return;
    program.scripts.push_back({TextRef{}, stored % 1000, stored / 1000, param_count, code_offset});
  }
  // The listing prints no strings; they are checked here so that a table
  // that does not fit fails as reading it would, and found again by
  // ReadHexenString when they are needed.
  const int64_t table = directory + 4 + int64_t{ENTRY_SIZE} * std::max<int32_t>(count, 0);
  const int32_t strings = ReadNameList(
      cursor, table, 0, 0, [](int64_t, const TextRef&) {}, "the string table", &program.cut);
  if (Failed(cursor) || program.cut.present) return;
  program.hexen_strings = {table + 4, std::max<int32_t>(strings, 0)};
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

}  // namespace

std::string ChunkPartName(const char id[4]) {
  char text[CHUNK_ID_TEXT];
  return "chunk " + std::string(text, static_cast<size_t>(FormatChunkId(text, id) - text));
}

bool IsCutHeader(Cursor& cursor, int64_t position) {
  const int64_t left = BytesLeft(cursor, position);
  if (position < 0 || left <= 0 || left >= CHUNK_HEADER_SIZE) return false;
  uint8_t bytes[CHUNK_HEADER_SIZE] = {};
  Seek(cursor, position);
  ReadBytes(cursor, bytes, static_cast<size_t>(left));
  return std::any_of(bytes, bytes + left, [](uint8_t b) { return b != 0; });
}

Program LoadProgram(Cursor& cursor, TextOut& standard) {
  Program program;
  const Container container = RecognizeContainer(cursor, skarvel_recognition);
  if (!container.recognised) return program;
  program.is_object_file = true;
  program.form = container.form;
  program.chunk_start = container.chunk_start;
  if (container.form == FORM_HEXEN) {
    // This form has no chunks: no chunk list. A fourth magic byte other
    // than zero (and no marker) is no form of the format: nothing is read.
    WriteLiteral(standard, "ACS Format: Hexen\n");
    if (MagicEquals(container.magic, MAGIC_HEXEN)) ReadHexenDirectory(cursor, container.header_offset, program);
    return program;
  }
  program.encoding = container.encoding;
  if (container.encoding == ENCODING_BIG) {
    WriteLiteral(standard, "ACS Format: ZDoom Big\n");
  } else {
    WriteLiteral(standard, "ACS Format: ZDoom Small\n");
  }
  if (Failed(cursor)) return program;
  ReadChunks(cursor, container, program, standard);
  if (Failed(cursor) || program.cut.present) return program;
  ReadNumberedScripts(cursor, program);
  if (Failed(cursor)) return program;
  ReadNamedScripts(cursor, program);
  if (Failed(cursor) || program.cut.present) return program;
  ReadFunctions(cursor, program);
  if (Failed(cursor) || program.cut.present) return program;
  ReadNameSpan(cursor, program.scripts, &program.script_names);
  ReadNameSpan(cursor, program.functions, &program.function_names);
  return program;
}

TextRef ReadHexenString(Cursor& cursor, const HexenStrings& strings, int32_t index) {
  Seek(cursor, strings.slots + 4 * int64_t{index});
  const int32_t offset = ReadI32(cursor);
  if (Failed(cursor)) return {};
  StringEnds ends;
  return FindString(cursor, ends, offset);
}

}  // namespace acs
