#include "reader/wad.h"

#include <cstring>
#include <unordered_map>

namespace acs {

namespace {

int32_t LoadLe32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::string Number(int64_t value) { return std::to_string(value); }

// The lumps of a binary map after THINGS, in any order.
bool IsBinaryMapLump(const std::string& name) {
  static const char* const names[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                      "SEGS",   "SSECTORS", "NODES",    "SECTORS",
                                      "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS"};
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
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

WadDirectory ParseWadDirectory(const unsigned char* directory, const WadHeader& header,
                               int64_t file_size) {
  WadDirectory result;
  result.lumps.resize(static_cast<size_t>(header.count));
  for (int64_t i = 0; i < header.count; i++) {
    const unsigned char* entry = directory + i * WAD_ENTRY_SIZE;
    WadLump& lump = result.lumps[static_cast<size_t>(i)];
    lump.position = LoadLe32(entry);
    lump.size = LoadLe32(entry + 4);
    const char* name = reinterpret_cast<const char*>(entry + 8);
    lump.name.assign(name, strnlen(name, WAD_NAME_SIZE));
    const std::string which = "lump " + Number(i) + " (" + lump.name + ")";
    if (lump.position < 0) {
      result.error = which + " has a negative position " + Number(lump.position);
    } else if (lump.size < 0) {
      result.error = which + " has a negative size " + Number(lump.size);
    } else if (lump.size > 0 && (lump.position > file_size || lump.size > file_size - lump.position)) {
      result.error = which + " at offset " + Number(lump.position) + " of " + Number(lump.size) +
                     " bytes lies outside the file (" + Number(file_size) + " bytes)";
    }
    if (!result.error.empty()) {
      result.lumps.clear();
      return result;
    }
  }
  return result;
}

WadDirectory ReadWadDirectory(const unsigned char* data, size_t size) {
  const int64_t file_size = static_cast<int64_t>(size);
  const WadHeader header = ParseWadHeader(data, size, file_size);
  if (!header.error.empty()) {
    WadDirectory result;
    result.error = header.error;
    return result;
  }
  return ParseWadDirectory(data + header.directory_offset, header, file_size);
}

std::vector<std::string> NameWadLumps(const std::vector<WadLump>& lumps) {
  std::vector<std::string> names(lumps.size());
  size_t i = 0;
  while (i < lumps.size()) {
    const bool binary_map = i + 1 < lumps.size() && lumps[i + 1].name == "THINGS";
    const bool udmf_map = i + 1 < lumps.size() && lumps[i + 1].name == "TEXTMAP";
    names[i] = lumps[i].name;
    if (!binary_map && !udmf_map) {
      i++;
      continue;
    }
    const std::string& marker = lumps[i].name;
    size_t j = i + 1;
    if (binary_map) {
      for (; j < lumps.size() && IsBinaryMapLump(lumps[j].name); j++) {
        names[j] = marker + "/" + lumps[j].name;
      }
    } else {
      for (; j < lumps.size(); j++) {
        names[j] = marker + "/" + lumps[j].name;
        if (lumps[j].name == "ENDMAP") {
          j++;
          break;
        }
      }
    }
    i = j;
  }
  std::unordered_map<std::string, int> uses;
  for (const std::string& name : names) uses[name]++;
  for (size_t k = 0; k < names.size(); k++) {
    if (uses[names[k]] <= 1) continue;
    names[k] += '#';
    names[k] += Number(static_cast<int64_t>(k));
  }
  return names;
}

}  // namespace acs
