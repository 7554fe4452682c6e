#include "loader.h"

#include <algorithm>
#include <cstring>

#include "chunkwalk.h"
#include "decode.h"
#include "recognize.h"

namespace {

// Chunks whose id the chunk list shows without the "*" mark: the ones the
// listing is made from (STRL included, though nothing reads it).
bool IsListingChunk(const char id[4]) {
  return std::memcmp(id, "STRL", 4) == 0 || std::memcmp(id, "FNAM", 4) == 0 ||
         std::memcmp(id, "FUNC", 4) == 0 || std::memcmp(id, "SPTR", 4) == 0 ||
         std::memcmp(id, "SNAM", 4) == 0;
}

// Keeps the chunk if it is one the listing reads. A fixed set of ids matters, so
// memory does not grow with the chunks a file lists.
void KeepChunk(Program& program, const ChunkHeader& header) {
  KeptChunk* slot = nullptr;
  if (std::memcmp(header.id, "SPTR", 4) == 0) slot = &program.sptr;
  if (std::memcmp(header.id, "SNAM", 4) == 0) slot = &program.snam;
  if (std::memcmp(header.id, "FUNC", 4) == 0) slot = &program.func;
  if (std::memcmp(header.id, "FNAM", 4) == 0) slot = &program.fnam;
  static constexpr struct {
    const char* id;
    KeptChunk Program::*slot;
  } annotated[] = {{"STRL", &Program::strl}, {"STRE", &Program::stre}, {"SFLG", &Program::sflg},
                   {"SVCT", &Program::svct}, {"MEXP", &Program::mexp}, {"MIMP", &Program::mimp},
                   {"ARAY", &Program::aray}, {"AIMP", &Program::aimp}, {"LOAD", &Program::load}};
  for (const auto& kind : annotated) {
    if (std::memcmp(header.id, kind.id, 4) == 0) slot = &(program.*kind.slot);
  }
  if (slot != nullptr) *slot = {true, header.size, header.dataoffset};
}

void ReadChunks(Cursor& cursor, int64_t chunkstart, Program& program, TextOut& standard) {
  ChunkWalk walk = StartChunkWalk(chunkstart, WALK_UNTIL_NONALNUM);
  ChunkHeader header;
  while (NextChunk(cursor, &walk, &header)) {
    char* p = Reserve(standard, LineRoom(1 + 4 + 1));
    if (!IsListingChunk(header.id)) *p++ = '*';
    p = FormatText(p, header.id, 4);
    *p++ = '\n';
    Commit(standard, p);
    KeepChunk(program, header);
  }
}

// How many entries of a table chunk to set aside room for: no more than
// the file can hold from the chunk on.
size_t EntriesToReserve(const Cursor& cursor, const KeptChunk& chunk, int entrysize) {
  const int64_t entries = EntryCount(chunk.size, entrysize);
  const int64_t left = BytesLeft(cursor, chunk.offset);
  if (left < 0) return 0;
  return static_cast<size_t>(std::min(entries, left / entrysize));
}

void ReadNumberedScripts(Cursor& cursor, Program& program) {
  if (!program.sptr.present) return;
  Seek(cursor, program.sptr.offset);
  const int64_t count = EntryCount(program.sptr.size, SCRIPT_ENTRY_SIZE_INDIRECT);
  program.scripts.reserve(EntriesToReserve(cursor, program.sptr, SCRIPT_ENTRY_SIZE_INDIRECT));
  for (int64_t i = 0; i < count; i++) {
    const ScriptEntry entry = ReadScriptEntry(cursor, SCRIPT_ENTRY_SIZE_INDIRECT, skarveldialect);
    if (Failed(cursor)) return;
    program.scripts.push_back({TextRef{}, entry.number, entry.type, entry.paramcount, entry.codeoffset});
  }
}

// Reads the name list whose chunk data begins at `base` and hands the first
// `keep` names to `give(i, name)`. Every name is looked at (one that runs
// into the end of the file fails the run), in order, after the whole offset
// table; the ones not kept only need to end somewhere, which the file's last
// zero byte answers without a scan.
template <typename Give>
void ReadNameList(Cursor& cursor, int64_t base, int64_t keep, Give give) {
  Seek(cursor, base);
  const int32_t count = ReadI32(cursor);
  // The whole offset table is read before any name, so a table that runs
  // into the end of the file fails before a name is looked at.
  PassOver(cursor, count, 4);
  StringEnds ends;
  int64_t lastzero = -2;  // not looked for yet
  constexpr int BATCH = 1024;
  int32_t offsets[BATCH];
  for (int64_t first = 0; first < count && !Failed(cursor); first += BATCH) {
    const int n = static_cast<int>(std::min<int64_t>(BATCH, count - first));
    Seek(cursor, NameSlot(base, first));
    for (int j = 0; j < n; j++) offsets[j] = ReadI32(cursor);
    for (int j = 0; j < n && !Failed(cursor); j++) {
      const int64_t start = base + offsets[j];
      const int64_t i = first + j;
      if (i < keep) {
        const TextRef name = FindString(cursor, ends, start);
        if (!Failed(cursor)) give(i, name);
        continue;
      }
      Seek(cursor, start);
      if (Failed(cursor)) return;
      if (lastzero == -2) lastzero = LastZeroByte(cursor);
      // A string after the last zero byte runs into the end of the file,
      // as reading it byte by byte would.
      if (start > lastzero) ScanToZero(cursor, -1);
    }
  }
}

void ReadNamedScripts(Cursor& cursor, Program& program) {
  if (!program.snam.present) return;
  // The k-th name goes to the k-th script numbered -1.
  std::vector<uint32_t> named;
  if (program.sptr.present) {
    for (size_t i = 0; i < program.scripts.size(); i++) {
      if (program.scripts[i].number == -1) named.push_back(static_cast<uint32_t>(i));
    }
  }
  ReadNameList(cursor, program.snam.offset, static_cast<int64_t>(named.size()),
               [&](int64_t k, const TextRef& name) { program.scripts[named[static_cast<size_t>(k)]].name = name; });
}

void ReadFunctions(Cursor& cursor, Program& program) {
  if (!program.func.present) return;
  Seek(cursor, program.func.offset);
  const int64_t count = EntryCount(program.func.size, FUNCTION_ENTRY_SIZE);
  program.functions.reserve(EntriesToReserve(cursor, program.func, FUNCTION_ENTRY_SIZE));
  for (int64_t i = 0; i < count; i++) {
    const FunctionEntry entry = ReadFunctionEntry(cursor, skarveldialect);
    if (Failed(cursor)) return;
    program.functions.push_back({TextRef{}, entry.codeoffset, entry.paramcount, entry.hasreturn != 0});
  }
  if (!program.fnam.present) return;
  ReadNameList(cursor, program.fnam.offset, static_cast<int64_t>(program.functions.size()),
               [&](int64_t i, const TextRef& name) { program.functions[static_cast<size_t>(i)].name = name; });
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

Program LoadProgram(Cursor& cursor, TextOut& standard) {
  Program program;
  const Container container = RecognizeContainer(cursor, skarvelrecognition);
  if (!container.recognised) return program;
  program.isobjectfile = true;
  program.form = container.form;
  program.chunkstart = container.chunkstart;
  if (container.form != FORM_INDIRECT) {
    // The Hexen form's own script directory is not loaded: its listing is empty.
    WriteLiteral(standard, "ACS Format: Hexen\n");
    return program;
  }
  program.chunked = true;
  program.encoding = container.encoding;
  if (container.encoding == ENCODING_BIG) {
    WriteLiteral(standard, "ACS Format: ZDoom Big\n");
  } else {
    WriteLiteral(standard, "ACS Format: ZDoom Small\n");
  }
  if (Failed(cursor)) return program;
  ReadChunks(cursor, container.chunkstart, program, standard);
  if (Failed(cursor)) return program;
  ReadNumberedScripts(cursor, program);
  if (Failed(cursor)) return program;
  ReadNamedScripts(cursor, program);
  if (Failed(cursor)) return program;
  ReadFunctions(cursor, program);
  if (Failed(cursor)) return program;
  ReadNameSpan(cursor, program.scripts, &program.scriptnames);
  ReadNameSpan(cursor, program.functions, &program.functionnames);
  return program;
}
