/*
 * Walks the directory of a WAD and collects the lumps that hold object modules, each named with
 * the map it belongs to. The header is checked first, then the entries pass through TakeEntry
 * strictly in directory order, because the naming state and the cached magic carry over from one
 * entry to the next. Repeated names and shared data are settled only after the last entry. Data in
 * memory takes the same path through a small reader callback.
 */
#include "reader/wad.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "format/container.h"

namespace acs {

namespace {

// The bytes are joined as unsigned values, so the top byte is never shifted into a sign bit. A
// stored value with its top bit set comes out negative, which the callers test for.
int32_t LoadLe32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::string Number(int64_t value) { return std::to_string(value); }

constexpr size_t MAGIC_BYTES = 4;

// Directory entries read at a time: 64 KiB of directory.
constexpr int64_t ENTRIES_PER_BLOCK = 4096;

// The lumps of a binary map after THINGS, in any order.
bool IsBinaryMapLump(const std::string& name) {
  static const char* const names[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                      "SEGS",   "SSECTORS", "NODES",    "SECTORS",
                                      "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS"};
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* candidate) { return name == candidate; });
}

// A binary map ends at the first lump outside the list above, a UDMF map after its ENDMAP.
enum MapKind { MAP_NONE, MAP_BINARY, MAP_UDMF };

// The naming of the directory, one entry at a time: whether the walk is
// inside a map, and the marker that names its lumps. A map's marker is the
// entry before its first lump, so the entry before is remembered too.
struct WadNamer {
  MapKind map = MAP_NONE;
  // Set when a map begins and read only while `map` is not MAP_NONE, so an old value may stay here
  // between maps.
  std::string marker;
  std::string previous;           // the entry before, as its own name
  bool previous_outside = false;  // it was named by its own name (no map took it)
  bool library = false;           // after A_START, before A_END
};

// The name of the next entry, whose own name is `own`.
std::string NameEntry(WadNamer& namer, const std::string& own) {
  std::string name;
  // Ending the old map comes first, so that this entry can be named by its own name and serve as
  // the next marker. MAP01, THINGS, LINEDEFS, MAP02, THINGS become MAP01, MAP01/THINGS,
  // MAP01/LINEDEFS, MAP02, MAP02/THINGS.
  if (namer.map == MAP_BINARY && !IsBinaryMapLump(own)) namer.map = MAP_NONE;
  // A map needs an entry before it that no map took: a THINGS that opens the directory has no
  // marker and keeps its own name.
  if (namer.map == MAP_NONE && namer.previous_outside && (own == "THINGS" || own == "TEXTMAP")) {
    namer.map = own == "THINGS" ? MAP_BINARY : MAP_UDMF;
    namer.marker = namer.previous;
  }
  const bool inside = namer.map != MAP_NONE;
  if (inside) {
    name = namer.marker + "/" + own;
    // ENDMAP itself still gets the marker's name. `inside` was taken before the map closes, so
    // ENDMAP cannot become the marker of a following map.
    if (namer.map == MAP_UDMF && own == "ENDMAP") namer.map = MAP_NONE;
  } else {
    name = own;
  }
  namer.previous = own;
  namer.previous_outside = !inside;
  return name;
}

bool EqualFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Bytes that differ only in bit 0x20 match only if they are letters: 'A' (0x41) equals 'a'
    // (0x61), but '[' (0x5B) and '{' (0x7B) stay different.
    if (x != y && !((x ^ y) == 0x20 && ((x | 0x20) >= 'a' && (x | 0x20) <= 'z'))) return false;
  }
  return true;
}

// The four bytes at a lump, read once for every run of entries at the same
// position (a directory that names one lump a thousand times reads it once).
struct MagicCache {
  // -1 matches no entry, since negative positions are refused before the cache is consulted.
  int64_t position = -1;
  bool module = false;
};

// Checks one entry and, when it names a module, keeps it. Returns false with
// `result.error` set when the entry does not fit the data or cannot be read.
bool TakeEntry(const WadReader& read, int64_t data_size, const unsigned char* entry, int64_t index,
               WadNamer& namer, MagicCache& magic, WadModules& result, const std::string& selection,
               WadNameMatch* others, bool keep_loadacs) {
  const int64_t position = LoadLe32(entry);
  const int64_t size = LoadLe32(entry + 4);
  const char* raw = reinterpret_cast<const char*>(entry + 8);
  // A name that fills the whole field has no zero byte after it, hence the bounded length.
  const std::string own(raw, strnlen(raw, WAD_NAME_SIZE));
  // Runs for each entry, module or not, since it moves the map state on; skipping one would
  // misname the lumps that follow.
  const std::string name = NameEntry(namer, own);
  const auto which = [&] { return "lump " + Number(index) + " (" + own + ")"; };
  if (position < 0) {
    result.error = which() + " has a negative position " + Number(position);
  } else if (size < 0) {
    result.error = which() + " has a negative size " + Number(size);
  } else if (size > 0 && (position > data_size || size > data_size - position)) {
    result.error = which() + " at offset " + Number(position) + " of " + Number(size) +
                   " bytes lies outside the file (" + Number(data_size) + " bytes)";
  }
  if (!result.error.empty()) return false;
  if (own == "A_START" || own == "A_END") namer.library = own == "A_START";
  // A LOADACS lump is kept aside before its first bytes are looked at, so it is neither listed as
  // a module nor counted in `others`.
  if (keep_loadacs && EqualFolded(own, "LOADACS")) {
    WadModule text;
    text.index = index;
    text.position = position;
    text.size = size;
    text.name = name;
    result.loadacs.push_back(std::move(text));
    return true;
  }
  bool module = false;
  // A lump shorter than the magic cannot be a module and leaves the cache as it was.
  if (size >= static_cast<int64_t>(MAGIC_BYTES)) {
    if (position != magic.position) {
      unsigned char head[MAGIC_BYTES];
      std::string error;
      const int64_t got = read(position, head, sizeof head, error);
      if (got < 0) {
        result.error = which() + ": " + error;
        return false;
      }
      if (got != static_cast<int64_t>(sizeof head)) {
        result.error = which() + ": the file ended inside the lump";
        return false;
      }
      magic.position = position;
      magic.module = IsObjectModule(head, MAGIC_BYTES);
    }
    module = magic.module;
  }
  if (module) {
    WadModule kept;
    kept.index = index;
    kept.position = position;
    kept.size = size;
    kept.name = name;
    kept.library = namer.library;
    result.modules.push_back(std::move(kept));
  } else if (others != nullptr && !selection.empty()) {
    // Matches add up over the walk and are never reset here. They tell of lumps that fit the
    // selection but are not modules.
    others->exact = others->exact || name == selection;
    others->folded = others->folded || EqualFolded(name, selection);
  }
  return true;
}

// Gives every module whose name another module has the repeated form, and
// links the modules that share one position and size.
void FinishModules(WadModules& result) {
  std::unordered_map<std::string, int64_t> uses;
  // All names are counted before one is changed, so the first of several equal names gets its
  // suffix too.
  for (const WadModule& module : result.modules) uses[module.name]++;
  for (WadModule& module : result.modules) {
    module.plain_name = module.name;
    if (uses[module.name] > 1) module.name = RepeatedName(module.name, module.index);
  }
  struct PairHash {
    size_t operator()(const std::pair<int64_t, int64_t>& p) const {
      return std::hash<int64_t>()(p.first * 1000003 ^ p.second);
    }
  };
  std::unordered_map<std::pair<int64_t, int64_t>, int64_t, PairHash> first;
  for (size_t k = 0; k < result.modules.size(); k++) {
    WadModule& module = result.modules[k];
    // The first module at a position and size is the one the later ones point to: with modules 0,
    // 2 and 5 alike, 2 and 5 both get same_as 0, and only 0 is marked repeated.
    const auto [at, fresh] = first.try_emplace({module.position, module.size}, static_cast<int64_t>(k));
    if (fresh) continue;
    module.same_as = at->second;
    result.modules[static_cast<size_t>(at->second)].repeated = true;
  }
}

}  // namespace

bool IsWadMagic(const unsigned char* bytes, size_t size) {
  return size >= 4 && (std::memcmp(bytes, "IWAD", 4) == 0 || std::memcmp(bytes, "PWAD", 4) == 0);
}

WadHeader ParseWadHeader(const unsigned char* bytes, size_t size, int64_t file_size) {
  WadHeader header;
  if (size < static_cast<size_t>(WAD_HEADER_SIZE)) {
    header.error = "WAD header cut short: " + Number(static_cast<int64_t>(size)) + " of " +
                   Number(WAD_HEADER_SIZE) + " bytes";
    return header;
  }
  // The first four bytes are not looked at here; IsWadMagic compares them.
  header.count = LoadLe32(bytes + 4);
  header.directory_offset = LoadLe32(bytes + 8);
  if (header.count < 0) {
    header.error = "negative lump count " + Number(header.count);
  } else if (header.directory_offset < 0) {
    header.error = "negative directory offset " + Number(header.directory_offset);
  } else if (header.directory_offset > file_size) {
    header.error = "directory offset " + Number(header.directory_offset) +
                   " past the end of the file (" + Number(file_size) + " bytes)";
  } else if (header.count > (file_size - header.directory_offset) / WAD_ENTRY_SIZE) {
    header.error = "truncated WAD directory: " + Number(header.count) + " entries at offset " +
                   Number(header.directory_offset) + " need " +
                   Number(header.count * WAD_ENTRY_SIZE) + " bytes, " +
                   Number(file_size - header.directory_offset) + " remain";
  }
  return header;
}

WadModules ReadWadModules(const WadReader& read, int64_t data_size, const std::string& selection,
                          WadNameMatch* others, bool keep_loadacs) {
  WadModules result;
  unsigned char head[WAD_HEADER_SIZE];
  const int64_t got = read(0, head, sizeof head, result.error);
  if (got < 0) return result;
  // A short read is passed on with the count received, and ParseWadHeader words the error.
  const WadHeader header = ParseWadHeader(head, static_cast<size_t>(got), data_size);
  if (!header.error.empty()) {
    result.error = header.error;
    return result;
  }
  result.lumps = header.count;
  // The count is known not to be negative by now. The block is sized for the largest read: 10
  // entries need 160 bytes, not 64 KiB.
  std::vector<unsigned char> block(static_cast<size_t>(std::min(header.count, ENTRIES_PER_BLOCK)) *
                                   WAD_ENTRY_SIZE);
  // Both live outside the block loop, so a map that crosses a block boundary keeps its marker.
  // 5000 entries are read as 4096 and then 904.
  WadNamer namer;
  MagicCache magic;
  for (int64_t first = 0; first < header.count; first += ENTRIES_PER_BLOCK) {
    const int64_t entries = std::min(ENTRIES_PER_BLOCK, header.count - first);
    const size_t bytes = static_cast<size_t>(entries) * WAD_ENTRY_SIZE;
    const int64_t read_bytes =
        read(header.directory_offset + first * WAD_ENTRY_SIZE, block.data(), bytes, result.error);
    if (read_bytes < 0) return result;
    if (read_bytes != static_cast<int64_t>(bytes)) {
      result.error = "truncated WAD directory: the file ended while it was read";
      return result;
    }
    for (int64_t i = 0; i < entries; i++) {
      if (!TakeEntry(read, data_size, block.data() + i * WAD_ENTRY_SIZE, first + i, namer, magic,
                     result, selection, others, keep_loadacs)) {
        // Modules kept before the entry that failed are dropped, so the error comes back without
        // them.
        result.modules.clear();
        return result;
      }
    }
  }
  FinishModules(result);
  return result;
}

WadModules ReadWadModulesInMemory(const unsigned char* data, size_t size, const std::string& selection,
                                  WadNameMatch* others, bool keep_loadacs) {
  const int64_t data_size = static_cast<int64_t>(size);
  const WadReader read = [data, data_size](int64_t position, unsigned char* bytes, size_t want,
                                           std::string&) -> int64_t {
    // A position outside the data gives 0 bytes and a range that runs over the end gives what is
    // there; the callers turn the short count into their own errors.
    if (position < 0 || position >= data_size) return 0;
    const int64_t have = std::min(static_cast<int64_t>(want), data_size - position);
    std::memcpy(bytes, data + position, static_cast<size_t>(have));
    return have;
  };
  return ReadWadModules(read, data_size, selection, others, keep_loadacs);
}

std::string RepeatedName(const std::string& name, int64_t index) {
  const size_t slash = name.rfind('/');
  const size_t tail = slash == std::string::npos ? name.size() : name.size() - slash - 1;
  std::string digits = Number(index);
  // At least nine bytes after the last "/": more than any lump's own name.
  const size_t wanted = tail + 1 + digits.size() >= 9 ? 0 : 9 - (tail + 1 + digits.size());
  return name + "#" + std::string(wanted, '0') + digits;
}


}  // namespace acs
