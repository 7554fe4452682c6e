/*
 * Finds a ZIP archive's central directory by searching backwards from the end of the file, loads
 * it in one read and turns its entries into a sorted list of names and offsets. Positions and
 * sizes travel in a CentralDirectory, filled from the end record or replaced as a whole from the
 * ZIP64 record. Nothing is kept between calls, and a record that fails a check makes the whole
 * read return false.
 */
#include "reader/zipdirectory.h"

#include <algorithm>
#include <cstring>

namespace acs {

namespace {

// Builds a little-endian number from its highest byte down, so the bytes 16 00 (hex) give 22. The
// caller must have checked that `bytes` bytes, at most 8, can be read at `p`.
uint64_t Load(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = value << 8 | p[i];
  return value;
}

constexpr int64_t END_RECORD = 22;
constexpr int64_t MOST_COMMENT = 65535;
constexpr int64_t LOCATOR = 20;
constexpr int64_t ZIP64_END = 56;
constexpr int64_t CENTRAL_ENTRY = 46;

// A short read counts as a failure. The position may be negative, as when the ZIP64 locator would
// have to start before the file does.
bool ReadExactly(const ZipReader& read, int64_t position, unsigned char* bytes, size_t size) {
  return position >= 0 && read(position, bytes, size) == static_cast<int64_t>(size);
}

struct CentralDirectory {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The end record, the last one in the file's tail, and the ZIP64 record
// where the end record's fields overflow.
bool FindCentralDirectory(const ZipReader& read, int64_t size, CentralDirectory& directory) {
  const int64_t tail_size = std::min(size, END_RECORD + MOST_COMMENT);
  std::vector<unsigned char> tail(static_cast<size_t>(tail_size));
  if (!ReadExactly(read, size - tail_size, tail.data(), tail.size())) return false;
  // The search starts at the last place where a whole 22-byte record fits, so the fields read at a
  // match lie inside the tail.
  int64_t at = tail_size - END_RECORD;
  while (at >= 0 && std::memcmp(tail.data() + at, "PK\5\6", 4) != 0) at--;
  if (at < 0) return false;
  const unsigned char* end = tail.data() + at;
  directory.entries = Load(end + 10, 2);
  directory.size = Load(end + 12, 4);
  directory.offset = Load(end + 16, 4);
  // One field at its maximum is enough to need the ZIP64 record, and all three values are then
  // taken from there.
  if (directory.entries != 0xFFFF && directory.size != 0xFFFFFFFF && directory.offset != 0xFFFFFFFF) return true;
  // Turns the index in the tail into a file position: in a file of 100,000 bytes the tail starts
  // at 34,443, so a record at 65,535 of the tail is at 99,978.
  const int64_t end_position = size - tail_size + at;
  unsigned char locator[LOCATOR];
  if (!ReadExactly(read, end_position - LOCATOR, locator, sizeof locator) ||
      std::memcmp(locator, "PK\6\7", 4) != 0) {
    return false;
  }
  const uint64_t record_offset = Load(locator + 8, 8);
  unsigned char record[ZIP64_END];
  // Compared while still unsigned, since a huge offset could turn negative in the cast.
  if (record_offset > static_cast<uint64_t>(size) ||
      !ReadExactly(read, static_cast<int64_t>(record_offset), record, sizeof record) ||
      std::memcmp(record, "PK\6\6", 4) != 0) {
    return false;
  }
  directory.entries = Load(record + 32, 8);
  directory.size = Load(record + 40, 8);
  directory.offset = Load(record + 48, 8);
  return true;
}

// The local header offset of an entry whose u32 field is 0xFFFFFFFF: in the
// ZIP64 extra field, after the sizes that are 0xFFFFFFFF as well.
bool Zip64Offset(const unsigned char* entry, const unsigned char* extra, size_t extra_size, uint64_t& offset) {
  // The ZIP64 field holds 8-byte values only for the overflowed fields, sizes first. With both
  // sizes overflowed the offset is at byte 16, and the field must be at least 24 bytes long.
  size_t skip = 0;
  if (Load(entry + 24, 4) == 0xFFFFFFFF) skip += 8;  // uncompressed size
  if (Load(entry + 20, 4) == 0xFFFFFFFF) skip += 8;  // compressed size
  for (size_t at = 0; at + 4 <= extra_size;) {
    const uint64_t id = Load(extra + at, 2);
    const size_t length = static_cast<size_t>(Load(extra + at + 2, 2));
    if (length > extra_size - at - 4) return false;
    if (id == 1 && skip + 8 <= length) {
      offset = Load(extra + at + 4 + skip, 8);
      return true;
    }
    at += 4 + length;
  }
  return false;
}

}  // namespace

bool ReadZipCentralNames(const ZipReader& read, int64_t size, std::vector<ZipName>& names) {
  CentralDirectory directory;
  if (size < END_RECORD || !FindCentralDirectory(read, size, directory)) return false;
  // The offset is checked first so that the subtraction can't wrap, and the count is checked by
  // division so that no product can overflow. This also bounds the reserve below by the
  // directory's size.
  if (directory.offset > static_cast<uint64_t>(size) || directory.size > static_cast<uint64_t>(size) - directory.offset ||
      directory.entries > directory.size / CENTRAL_ENTRY) {
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(directory.size));
  if (!ReadExactly(read, static_cast<int64_t>(directory.offset), bytes.data(), bytes.size())) return false;
  // An earlier failure leaves `names` as it was; a failure in the loop leaves the entries read so
  // far, unsorted, so the result counts only when true is returned.
  names.clear();
  names.reserve(static_cast<size_t>(directory.entries));
  size_t at = 0;
  for (uint64_t k = 0; k < directory.entries; k++) {
    // `at` never passes the end, because `whole` is checked before it is added, so this
    // subtraction can't wrap.
    if (bytes.size() - at < static_cast<size_t>(CENTRAL_ENTRY) || std::memcmp(bytes.data() + at, "PK\1\2", 4) != 0) {
      return false;
    }
    const unsigned char* entry = bytes.data() + at;
    const size_t name_size = static_cast<size_t>(Load(entry + 28, 2));
    const size_t extra_size = static_cast<size_t>(Load(entry + 30, 2));
    const size_t comment_size = static_cast<size_t>(Load(entry + 32, 2));
    const size_t whole = static_cast<size_t>(CENTRAL_ENTRY) + name_size + extra_size + comment_size;
    if (whole > bytes.size() - at) return false;
    ZipName name;
    name.local_offset = Load(entry + 42, 4);
    if (name.local_offset == 0xFFFFFFFF &&
        !Zip64Offset(entry, entry + CENTRAL_ENTRY + name_size, extra_size, name.local_offset)) {
      return false;
    }
    name.name.assign(reinterpret_cast<const char*>(entry + CENTRAL_ENTRY), name_size);
    names.push_back(std::move(name));
    at += whole;
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const ZipName& a, const ZipName& b) { return a.local_offset < b.local_offset; });
  return true;
}

}  // namespace acs
