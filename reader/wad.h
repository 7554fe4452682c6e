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
// Nothing here reads a file, prints or holds state: the caller hands in the
// bytes (the whole WAD, or the header and then the directory) and gets plain
// records back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace acs {

constexpr int WAD_HEADER_SIZE = 12;
constexpr int WAD_ENTRY_SIZE = 16;
constexpr int WAD_NAME_SIZE = 8;

// The first four bytes are "IWAD" or "PWAD".
bool IsWadMagic(const unsigned char* bytes, size_t size);

struct WadHeader {
  int64_t count = 0;            // lumps in the directory
  int64_t directory_offset = 0;  // file offset of the directory
  std::string error;            // empty when the header fits the file
};

// The header from the first `size` bytes of a file of `file_size` bytes. The
// directory must lie inside the file: `count` entries of 16 bytes from
// `directory_offset`, checked by subtraction, so a count of 2^31 - 1 in a
// small file is an error and nothing is allocated for it.
WadHeader ParseWadHeader(const unsigned char* bytes, size_t size, int64_t file_size);

struct WadLump {
  int64_t position = 0;
  int64_t size = 0;
  std::string name;  // the name bytes up to the first zero, at most 8
};

struct WadDirectory {
  std::vector<WadLump> lumps;
  std::string error;  // empty when every entry fits the file
};

// The entries from the directory bytes (header.count * 16 of them, read from
// header.directory_offset). A lump must lie inside the file; a lump of size 0
// reads nothing, so of its position only the sign is checked (markers are
// often written with position 0 or past the last lump).
WadDirectory ParseWadDirectory(const unsigned char* directory, const WadHeader& header,
                               int64_t file_size);

// Header and directory of a WAD held whole in memory.
WadDirectory ReadWadDirectory(const unsigned char* data, size_t size);

// The name of every lump inside its WAD, as module paths show it:
//
// - A map lump is named by its map marker and its own name, "MAP01/BEHAVIOR".
//   A map begins at a lump named THINGS (the binary map formats) or TEXTMAP
//   (UDMF); its marker is the lump just before it, whatever its name. A
//   binary map goes on while the lumps have the names of binary map lumps
//   (THINGS, LINEDEFS, SIDEDEFS, VERTEXES, SEGS, SSECTORS, NODES, SECTORS,
//   REJECT, BLOCKMAP, BEHAVIOR, SCRIPTS); a UDMF map takes every lump up to
//   and including ENDMAP.
// - Every other lump is named by its own name, "MYLIB".
// - Where two lumps of the directory would get the same name, each of them
//   gets "#" and its index in the directory (from 0) after it,
//   "MAP01/BEHAVIOR#12", "DECORATE#3", so that every name picks one lump.
std::vector<std::string> NameWadLumps(const std::vector<WadLump>& lumps);

}  // namespace acs
