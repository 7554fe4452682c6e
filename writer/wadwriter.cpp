/*
 * Builds a WAD in memory as one string. Lump, HexenMap and UdmfMap prepare lump lists for a
 * WadLayout; BuildWad walks the list once, growing data and directory side by side, then joins
 * them behind the header.
 */
#include "writer/wadwriter.h"

#include "writer/objwriter.h"

namespace acs {

WadLumpLayout Lump(const std::string& name, const std::string& data) {
  WadLumpLayout lump;
  lump.name = name;
  lump.data = data;
  return lump;
}

std::vector<WadLumpLayout> HexenMap(const std::string& marker, const std::string& behavior) {
  std::vector<WadLumpLayout> lumps = {Lump(marker, "")};
  for (const char* name : {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS",
                           "NODES", "SECTORS", "REJECT", "BLOCKMAP"}) {
    lumps.push_back(Lump(name, ""));
  }
  lumps.push_back(Lump("BEHAVIOR", behavior));
  return lumps;
}

std::vector<WadLumpLayout> UdmfMap(const std::string& marker, const std::string& behavior) {
  return {Lump(marker, ""), Lump("TEXTMAP", "namespace = \"zdoom\";\n"), Lump("BEHAVIOR", behavior),
          Lump("ENDMAP", "")};
}

std::string BuildWad(const WadLayout& layout) {
  std::string data;
  std::string directory;
  const int64_t start = 12;
  for (const WadLumpLayout& lump : layout.lumps) {
    // Must be taken before the data is appended: lumps of 5 and 3 bytes start at 12 and 17, and
    // the directory at 20.
    const int64_t position = start + static_cast<int64_t>(data.size());
    data += lump.data;
    // An override changes just this directory entry; the data still goes in whole, so later lumps
    // keep their real offsets.
    directory += Le32(lump.position_set ? lump.position : position);
    directory += Le32(lump.size_set ? lump.size : static_cast<int64_t>(lump.data.size()));
    // A name of 8 or more bytes ends up with no terminating zero.
    std::string name = lump.name.substr(0, 8);
    name.resize(8, '\0');
    directory += name;
  }
  const int64_t count = layout.count_set ? layout.count : static_cast<int64_t>(layout.lumps.size());
  // Relies on the finished loop for the total data size; with no lumps it gives 12.
  const int64_t directory_offset = layout.directory_offset_set
                                      ? layout.directory_offset
                                      : start + static_cast<int64_t>(data.size());
  return std::string(layout.iwad ? "IWAD" : "PWAD") + Le32(count) + Le32(directory_offset) + data +
         directory;
}

}  // namespace acs
