#include "program.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "container.h"
#include "file.h"

int acsformat = FORMAT_HEXEN;
std::map<std::string, struct Chunk> chunks;
std::vector<Script> allscripts;
std::vector<Function> functions;
bool notacsfile = false;

namespace {

bool IsLetterOrDigit(byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Chunks whose id the chunk list shows without the "*" mark: the ones the
// listing is made from.
bool IsListingChunk(const std::string& id) {
  return id == "STRL" || id == "FNAM" || id == "FUNC" || id == "SPTR" || id == "SNAM";
}

const Chunk* FindChunk(const char* id) {
  auto it = chunks.find(id);
  return it == chunks.end() ? nullptr : &it->second;
}

// Positions in the file are 32-bit; sums that leave the range wrap, as the
// format's own arithmetic does.
int AddOffsets(int a, int b) {
  return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The number of 8-byte entries of a table chunk, and how many of them can
// be there at all: no more are set aside than the file can hold.
size_t EntriesToReserve(const Chunk& chunk) {
  const int64_t entries = chunk.size > 0 ? chunk.size / 8 : 0;
  const int64_t filesize = InputSize();
  if (filesize < 0) return 0;
  const int64_t fit = filesize > chunk.offset ? (filesize - chunk.offset) / 8 : 0;
  return static_cast<size_t>(std::min(entries, fit));
}

// Zero bytes met while reading names, each with the lowest position from
// which a scan is known to reach it without meeting another zero. Names that
// overlap (many offsets into one long string) are then read once, not once
// per offset.
struct ZeroRuns {
  std::map<int64_t, int64_t> runs;  // zero position -> lowest start

  // Position of the zero byte that ends the string at `start`; the input
  // is moved there.
  int64_t EndOfString(int start) {
    auto next = runs.lower_bound(start);
    if (next != runs.end() && next->second <= start) return next->first;
    const int64_t stop = next != runs.end() ? next->second : -1;
    Seek(start);
    const int64_t end = ScanToZero(stop);
    if (next != runs.end() && end == stop) {
      next->second = start;
      return next->first;
    }
    runs.emplace(end, start);
    return end;
  }
};

}  // namespace

void ReadProgram() {
  byte magic[4];
  Read(magic, 4);
  if (std::memcmp(magic, "ACS", 3) != 0) {
    fprintf(stderr, "ERROR: %s is not a compiled ACS file.\n", inputfilename);
    notacsfile = true;
    return;
  }
  const uint32_t dirofs = static_cast<uint32_t>(ReadInt());
  Seek(static_cast<int>(dirofs - 4));
  byte marker[4];
  Read(marker, 4);
  if (MagicEquals(marker, MAGIC_BIG)) {
    WriteStandard("ACS Format: ZDoom Big\n");
    acsformat = FORMAT_ZDOOMBIG;
    Seek(static_cast<int>(dirofs - 8));
    ReadZDoomACS();
  } else if (MagicEquals(marker, MAGIC_SMALL)) {
    WriteStandard("ACS Format: ZDoom Small\n");
    acsformat = FORMAT_ZDOOMSMALL;
    Seek(static_cast<int>(dirofs - 8));
    ReadZDoomACS();
  } else {
    WriteStandard("ACS Format: Hexen\n");
    acsformat = FORMAT_HEXEN;
    ReadHexenACS();
  }
}

void ReadZDoomACS() {
  ReadChunks();
  ReadNumberedScripts();
  ReadNamedScripts();
  ReadFunctions();
}

// The Hexen form's own script directory is not loaded: its listing is empty.
void ReadHexenACS() {}

void ReadChunks() {
  Seek(ReadInt());
  for (;;) {
    byte id[4];
    Read(id, 4);
    if (!IsLetterOrDigit(id[0]) || !IsLetterOrDigit(id[1]) || !IsLetterOrDigit(id[2]) ||
        !IsLetterOrDigit(id[3])) {
      break;
    }
    Chunk chunk;
    chunk.name.assign(reinterpret_cast<const char*>(id), 4);
    chunk.size = ReadInt();
    chunk.offset = Tell();
    WriteStandard(IsListingChunk(chunk.name) ? "%s\n" : "*%s\n", chunk.name.c_str());
    const int size = chunk.size;
    chunks[chunk.name] = chunk;
    // A negative size would move the walk back, possibly for ever: the walk
    // ends at such a chunk.
    if (size < 0) break;
    Skip(size);
  }
}

void ReadNumberedScripts() {
  const Chunk* sptr = FindChunk("SPTR");
  if (sptr == nullptr) return;
  Seek(sptr->offset);
  const int count = sptr->size / 8;
  allscripts.reserve(EntriesToReserve(*sptr));
  for (int i = 0; i < count; i++) {
    Script script;
    script.number = ReadShort();
    script.type = ReadByte();
    script.argcount = ReadByte();
    script.codeoffset = ReadInt();
    allscripts.push_back(std::move(script));
  }
}

void ReadNamedScripts() {
  const Chunk* snam = FindChunk("SNAM");
  if (snam == nullptr) return;
  const bool hasscripts = FindChunk("SPTR") != nullptr;
  size_t named = 0;
  if (hasscripts) {
    named = static_cast<size_t>(
        std::count_if(allscripts.begin(), allscripts.end(), [](const Script& s) { return s.number == -1; }));
  }
  const std::vector<std::string> names = ReadStringList(snam->offset, named);
  if (!hasscripts) return;
  size_t k = 0;
  for (Script& script : allscripts) {
    if (script.number != -1) continue;
    if (k >= names.size()) break;
    script.name = names[k++];
  }
}

void ReadFunctions() {
  const Chunk* func = FindChunk("FUNC");
  if (func == nullptr) return;
  Seek(func->offset);
  const int count = func->size / 8;
  functions.reserve(EntriesToReserve(*func));
  for (int i = 0; i < count; i++) {
    Function function;
    function.argcount = ReadByte();
    function.varcount = ReadByte();
    function.hasreturnvalue = ReadByte();
    ReadByte();
    function.codeoffset = ReadInt();
    functions.push_back(std::move(function));
  }
  const Chunk* fnam = FindChunk("FNAM");
  if (fnam == nullptr) return;
  std::vector<std::string> names = ReadStringList(fnam->offset, functions.size());
  for (size_t i = 0; i < names.size(); i++) functions[i].name = std::move(names[i]);
}

std::vector<std::string> ReadStringList(int baseoffset, size_t keep) {
  Seek(baseoffset);
  const int count = ReadInt();
  // The whole offset table is read before any name, so a table that runs
  // into the end of the file fails before a name is looked at.
  for (int i = 0; i < count; i++) ReadInt();

  std::vector<std::string> names;
  ZeroRuns zeros;
  constexpr int BATCH = 1024;
  int offsets[BATCH];
  for (int first = 0; first < count; first += BATCH) {
    const int n = std::min(BATCH, count - first);
    Seek(AddOffsets(baseoffset, 4 + 4 * first));
    for (int j = 0; j < n; j++) offsets[j] = ReadInt();
    for (int j = 0; j < n; j++) {
      const int start = AddOffsets(baseoffset, offsets[j]);
      Seek(start);
      if (names.size() < keep) {
        names.push_back(ReadString());
      } else {
        zeros.EndOfString(start);
      }
    }
  }
  return names;
}

std::string ReadString() {
  const int start = Tell();
  const int64_t zero = ScanToZero(-1);
  std::string text(static_cast<size_t>(zero - start), '\0');
  Seek(start);
  Read(text.data(), static_cast<int>(text.size()));
  ReadByte();
  return text;
}

void ResetProgram() {
  acsformat = FORMAT_HEXEN;
  chunks.clear();
  allscripts = {};
  functions = {};
  notacsfile = false;
}
