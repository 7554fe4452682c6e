// A writer of WAD files for the tests: the header, the lumps' data one after
// the other from offset 12, then the directory. Like the object writer it
// writes what it is told: each field can be set to any value, so broken
// WADs are as easy to make as good ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acs {

struct WadLumpLayout {
  std::string name;  // written in 8 bytes, cut or padded with zero bytes
  std::string data;
  bool position_set = false;  // write `position` instead of where the data went
  int64_t position = 0;
  bool size_set = false;  // write `size` instead of the data's length
  int64_t size = 0;
};

struct WadLayout {
  bool iwad = false;  // "IWAD" instead of "PWAD"
  std::vector<WadLumpLayout> lumps;
  bool count_set = false;  // write `count` instead of the number of lumps
  int64_t count = 0;
  bool directory_offset_set = false;  // write `directory_offset` instead of where it went
  int64_t directory_offset = 0;
};

WadLumpLayout Lump(const std::string& name, const std::string& data);

// A map in the binary (Hexen) layout: the marker, then THINGS to BLOCKMAP
// (empty), then BEHAVIOR with `behavior`.
std::vector<WadLumpLayout> HexenMap(const std::string& marker, const std::string& behavior);
// A map in UDMF: the marker, TEXTMAP, BEHAVIOR with `behavior`, ENDMAP.
std::vector<WadLumpLayout> UdmfMap(const std::string& marker, const std::string& behavior);

std::string BuildWad(const WadLayout& layout);

}  // namespace acs
