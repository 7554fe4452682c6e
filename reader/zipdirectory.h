// The names of a ZIP archive's members as its central directory stores them.
//
// Each member's name is stored twice, in the central directory and in the
// member's local header, and the two may differ (a damaged or crafted
// archive). The games and `unzip -l` go by the central directory; libarchive
// reports the local header's name. So the central directory is read here,
// for the names alone: its entries, sorted by the offset of their local
// headers, are in the order in which libarchive's seekable reader visits the
// members, and the archive driver takes the k-th name of that order for the
// k-th member it is given.
//
//   end record ("PK" 5 6), in the last 65,557 bytes: entries (u16 at 10),
//     directory size (u32 at 12), directory offset (u32 at 16)
//   ZIP64 locator ("PK" 6 7), 20 bytes before it: the ZIP64 end record's
//     offset (u64 at 8); that record ("PK" 6 6): entries (u64 at 32),
//     directory size (u64 at 40), directory offset (u64 at 48)
//   central entry ("PK" 1 2): name length (u16 at 28), extra length (u16 at
//     30), comment length (u16 at 32), local header offset (u32 at 42; in
//     the ZIP64 extra field 0x0001 when it is 0xFFFFFFFF), name from 46
//
// Every size is checked against the data before it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace acs {

struct ZipName {
  uint64_t local_offset = 0;
  std::string name;
};

// Reads up to `size` bytes at `position`; returns how many, or -1.
using ZipReader = std::function<int64_t(int64_t position, unsigned char* bytes, size_t size)>;

// The central directory's names in the order of their local headers (equal
// offsets in directory order). Returns false where no central directory
// can be read; the caller keeps libarchive's names then.
bool ReadZipCentralNames(const ZipReader& read, int64_t size, std::vector<ZipName>& names);

}  // namespace acs
