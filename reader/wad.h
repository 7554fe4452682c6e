// WAD files: the lump archives of the Doom-engine games. A map keeps its
// compiled scripts in the BEHAVIOR lump among the map's other lumps; a mod
// keeps its libraries in lumps of any name (by custom between A_START and
// A_END).
//
//   header, 12 bytes:  4-byte magic "IWAD" or "PWAD", int32 lump count,
//                      int32 file offset of the directory
//   directory:         `count` entries of 16 bytes: int32 file offset of the
//                      lump, int32 size, 8-byte name padded with zero bytes
//
// Lumps may lie anywhere in the file, in any order, and may overlap. Every
// field is checked against the size of the file before anything is read or
// allocated for it; a WAD that breaks one of these rules is rejected as a
// whole, with the reason.
//
// A directory may hold 2^31 - 1 entries in a file that is mostly holes, so
// it is walked in blocks and only the entries that hold an object module are
// kept: markers, maps' other lumps, textures and sounds cost nothing once
// they are passed. So memory grows with the modules, not with the directory.
//
// Nothing here opens a file, prints or holds state: the caller hands in a
// way to read bytes at a position (the WAD file through pread, or a member
// WAD in memory) and gets plain records back. The browser build uses this
// file without libarchive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace acs {

constexpr int WAD_HEADER_SIZE = 12;
constexpr int WAD_ENTRY_SIZE = 16;
constexpr int WAD_NAME_SIZE = 8;

// The first four bytes are "IWAD" or "PWAD".
bool IsWadMagic(const unsigned char* bytes, size_t size);

struct WadHeader {
  int64_t count = 0;             // lumps in the directory
  int64_t directory_offset = 0;  // file offset of the directory
  std::string error;             // empty when the header fits the file
};

// The header from the first `size` bytes of a file of `file_size` bytes. The
// directory must lie inside the file: `count` entries of 16 bytes from
// `directory_offset`, checked by subtraction, so a count of 2^31 - 1 in a
// small file is an error and nothing is allocated for it.
WadHeader ParseWadHeader(const unsigned char* bytes, size_t size, int64_t file_size);

// Reads `size` bytes at `position` of the WAD into `bytes`; returns how many
// it read (fewer at the end of the data), or -1 with `error` set.
using WadReader = std::function<int64_t(int64_t position, unsigned char* bytes, size_t size,
                                        std::string& error)>;

// One lump that holds an object module: its first four bytes are "ACS" and
// a zero byte, "ACSE" or "ACSe". Its name as module paths show it:
//
// - A map lump is named by its map marker and its own name, "MAP01/BEHAVIOR".
//   A map begins at a lump named THINGS (the binary map formats) or TEXTMAP
//   (UDMF); its marker is the lump just before it, whatever its name. A
//   binary map goes on while the lumps have the names of binary map lumps
//   (THINGS, LINEDEFS, SIDEDEFS, VERTEXES, SEGS, SSECTORS, NODES, SECTORS,
//   REJECT, BLOCKMAP, BEHAVIOR, SCRIPTS); a UDMF map takes every lump up to
//   and including ENDMAP.
// - Every other lump is named by its own name, "MYLIB".
// - Where two modules of the directory would get the same name, each of
//   them gets "#" and its index in the directory (from 0) after it, the
//   index written with leading zeros so that at least nine bytes follow the
//   name's last "/" (or its start): "MAP01/BEHAVIOR#12", "DECORATE#3",
//   "LIB#00001". A lump's own name is at most eight bytes, so no lump can be
//   named like that, and every name picks one module.
struct WadModule {
  int64_t index = 0;     // in the directory, from 0
  int64_t position = 0;
  int64_t size = 0;
  std::string name;
  std::string plain_name;  // `name` without the repeat's suffix
  // The index of the first module of this directory with the same position
  // and size (the same bytes under another entry), or -1: the tools write
  // its output again instead of reading and parsing the bytes once more.
  int64_t same_as = -1;
  bool repeated = false;  // a later module has the same position and size
  // Between a lump named A_START and the next named A_END: where the engine
  // looks for the libraries that a module's LOAD names.
  bool library = false;
};

// What the directory walk saw of the names that are not modules, for the
// messages about a selection; filled only when a `selection` is given.
struct WadNameMatch {
  bool exact = false;      // a lump that is no module is named so
  bool folded = false;     // a lump that is no module is named so, case aside
};

struct WadModules {
  std::vector<WadModule> modules;  // in directory order
  // The lumps named LOADACS (the libraries every map loads, as text), when
  // asked for: `position` and `size` of each.
  std::vector<WadModule> loadacs;
  int64_t lumps = 0;               // entries in the directory
  std::string error;               // empty when header and directory fit the data
};

// Walks the header and the directory of a WAD of `data_size` bytes and keeps
// the lumps that hold a module. Reads the directory in blocks, and four bytes
// at each lump of four bytes or more. When `others` is given, it tells
// whether a lump that is no module has the name `selection`.
WadModules ReadWadModules(const WadReader& read, int64_t data_size,
                          const std::string& selection = {}, WadNameMatch* others = nullptr,
                          bool keep_loadacs = false);

// The same for a WAD held whole in memory.
WadModules ReadWadModulesInMemory(const unsigned char* data, size_t size,
                                  const std::string& selection = {}, WadNameMatch* others = nullptr,
                                  bool keep_loadacs = false);

// The suffix of a repeated name: "#" and the index, zero-padded so that at
// least nine bytes follow the last "/" of `name` (see WadModule).
std::string RepeatedName(const std::string& name, int64_t index);

}  // namespace acs
