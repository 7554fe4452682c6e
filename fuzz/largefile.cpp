#include "fuzz/largefile.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "format/chunks.h"
#include "format/container.h"
#include "format/pcodes.h"

namespace acs {

namespace {

constexpr int64_t TWO_31 = int64_t{1} << 31;
constexpr int64_t MIB = int64_t{1} << 20;
constexpr int MARKS = 8;

// The description, read front to back; past its end every read is 0.
struct Description {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

uint32_t Take8(Description& d) { return d.at < d.size ? d.data[d.at++] : 0; }
uint32_t Take16(Description& d) { return Take8(d) | Take8(d) << 8; }
uint32_t Take32(Description& d) { return Take16(d) | Take16(d) << 16; }
int64_t TakeSigned8(Description& d) { return static_cast<int8_t>(Take8(d)); }

// A ZIP member whose local header is written; its CRC and the central
// directory come with OP_ZIPEND.
struct ZipMember {
  int64_t local_offset = 0;
  std::string name;
  int64_t size = 0;
};

struct Expansion {
  LargeFile file;
  int64_t cursor = 0;
  int64_t marks[MARKS] = {};
  int64_t last_size = -1;  // where the last chunk header's size field is
  std::vector<ZipMember> members;
};

// The largest ZIP member's data that OP_ZIPEND sums for its CRC, and all of
// them together: enough for members that hold WADs and modules, and a
// bounded cost per input.
constexpr int64_t ZIP_MEMBER_MAX = int64_t{16} << 20;
constexpr int64_t ZIP_SUM_MAX = int64_t{64} << 20;
constexpr int ZIP_MEMBERS_MAX = 64;

LargePage* PageFor(Expansion& x, int64_t page) {
  auto found = x.file.pages.find(page);
  if (found != x.file.pages.end()) return found->second.get();
  if (static_cast<int64_t>(x.file.pages.size()) * LARGE_PAGE >= LARGE_MAX_DATA) return nullptr;
  auto fresh = std::make_unique<LargePage>();
  std::memset(fresh->bytes, 0, sizeof fresh->bytes);
  LargePage* p = fresh.get();
  x.file.pages.emplace(page, std::move(fresh));
  return p;
}

// Writes `n` bytes at `position`, page piece by page piece: `piece(out, k,
// m)` fills out[0, m) with bytes k to k + m of what is written. What falls
// outside 0 to LARGE_MAX_SIZE, or beyond the data budget, is dropped.
// Returns the bytes written.
template <typename Pieces> int64_t WriteAt(Expansion& x, int64_t position, int64_t n, Pieces piece) {
  int64_t k = 0;
  if (position < 0) k = -position;
  int64_t written = 0;
  while (k < n) {
    const int64_t at = position + k;
    if (at >= LARGE_MAX_SIZE) break;
    LargePage* page = PageFor(x, at / LARGE_PAGE);
    if (page == nullptr) break;
    const int64_t within = at % LARGE_PAGE;
    const int64_t m = std::min({n - k, LARGE_PAGE - within, LARGE_MAX_SIZE - at});
    piece(page->bytes + within, k, m);
    k += m;
    written += m;
    x.file.size = std::max(x.file.size, at + m);
  }
  return written;
}

void WriteBytes(Expansion& x, int64_t position, const std::string& bytes) {
  WriteAt(x, position, static_cast<int64_t>(bytes.size()), [&](unsigned char* out, int64_t k, int64_t m) {
    std::memcpy(out, bytes.data() + k, static_cast<size_t>(m));
  });
}

std::string Le32(int64_t value) {
  const auto v = static_cast<uint32_t>(value);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// Emits at the cursor and moves it.
void Emit(Expansion& x, const std::string& bytes) {
  WriteBytes(x, x.cursor, bytes);
  x.cursor += static_cast<int64_t>(bytes.size());
}

int64_t& Mark(Expansion& x, Description& d) { return x.marks[Take8(d) % MARKS]; }

// An int32 from the pool of values that make positions and counts go wrong.
int64_t TakeValue(Expansion& x, Description& d) {
  switch (Take8(d) % 20) {
    case 0: return 0;
    case 1: return 1;
    case 2: return -1;
    case 3: return 4;
    case 4: return 8;
    case 5: return 12;
    case 6: return INT32_MAX;
    case 7: return INT32_MIN;
    case 8: return INT32_MAX - static_cast<int64_t>(Take8(d));
    case 9: return INT32_MIN + static_cast<int64_t>(Take8(d));
    case 10: return 0x20000001;  // four times it does not fit an int32
    case 11: return 0x40000000 + static_cast<int64_t>(Take8(d));
    case 12: return Take8(d);
    case 13: return Take16(d);
    case 14: return static_cast<int32_t>(Take32(d));
    case 15: return -2 - static_cast<int64_t>(Take8(d));
    case 16: return Mark(x, d);
    case 17: return Mark(x, d) - x.cursor;
    case 18: return x.cursor;
    // A chunk size, given at a chunk header at the cursor, whose next
    // header lands a little before or after 2^31.
    default: return TWO_31 + TakeSigned8(d) - x.cursor - CHUNK_HEADER_SIZE;
  }
}

int64_t TakePosition(Expansion& x, Description& d) {
  switch (Take8(d) % 8) {
    case 0: return Take16(d);
    case 1: return Take32(d);
    case 2: return TWO_31 - 1 - Take16(d);
    case 3: return TWO_31 + Take16(d);
    case 4: return Mark(x, d) + TakeSigned8(d);
    case 5: return x.cursor + Take16(d);
    case 6: return static_cast<int64_t>(Take8(d) % 129) * 16 * MIB;
    default: return x.file.size + Take8(d);
  }
}

// Lengths and counts: mostly short, so that most descriptions stay cheap to
// expand and run; one selector in eight reaches MiB.
int64_t TakeLength(Description& d) {
  switch (Take8(d) % 8) {
    case 4:
    case 5: return Take16(d) + 1;
    case 6: return (static_cast<int64_t>(Take8(d)) + 1) << 12;
    case 7: return (static_cast<int64_t>(Take8(d)) + 1) << 16;
    default: return Take8(d) + 1;
  }
}

int64_t TakeCount(Description& d) {
  switch (Take8(d) % 8) {
    case 4:
    case 5: return Take16(d) + 1;
    case 6: return (static_cast<int64_t>(Take8(d)) + 1) << 10;
    case 7: return (static_cast<int64_t>(Take8(d)) + 1) << 14;
    default: return Take8(d) + 1;
  }
}

std::string TakeId(Description& d) {
  const uint32_t pick = Take8(d) % 24;
  if (pick < NUM_CHUNK_KINDS - 1) return chunk_kinds[pick].name;
  switch (pick) {
    case 16: return "SNAM";
    case 17: {
      std::string id = chunk_kinds[Take8(d) % (NUM_CHUNK_KINDS - 1)].name;
      for (char& c : id) c = static_cast<char>(c - 'A' + 'a');
      return id;
    }
    case 18: {
      std::string id(4, '\0');
      for (char& c : id) c = static_cast<char>(Take8(d));
      return id;
    }
    case 19: return "ZZZZ";
    case 20: return "AAAA";
    case 21: return "ACSE";
    case 22: return "ACSe";
    default: return "zz09";
  }
}

const char* Magic(uint32_t form) {
  switch (form % 3) {
    case 0: return MAGIC_HEXEN;
    case 1: return MAGIC_BIG;
    default: return MAGIC_SMALL;
  }
}

// Lump and member names: map markers and map lumps, libraries, markers, a
// name with a control byte, and raw bytes.
std::string TakeLumpName(Description& d) {
  static const char* const names[] = {"MAP01",  "THINGS", "TEXTMAP", "ENDMAP", "BEHAVIOR", "LINEDEFS",
                                      "A_START", "A_END", "LIB",     "LIB#1",  "",         "SCRIPTS"};
  const uint32_t pick = Take8(d) % 16;
  if (pick < std::size(names)) return names[pick];
  if (pick == 12) return "A\nB";
  std::string name(8, '\0');
  for (char& c : name) c = static_cast<char>(Take8(d));
  return name;
}

std::string TakeMemberName(Description& d) {
  static const char* const names[] = {"acs/lib.o", "maps/MAP01.wad", "ACS/LIB.O", "readme.txt",
                                      "acs/",      "a.wad",          "x.o#1",     "caf\xc3\xa9.o"};
  const uint32_t pick = Take8(d) % 10;
  if (pick < std::size(names)) return names[pick];
  std::string name(Take8(d) % 16 + 1, '\0');
  for (char& c : name) c = static_cast<char>(Take8(d) | 1);
  return name;
}

std::string ZipLe16(int64_t value) {
  return std::string(1, static_cast<char>(value & 0xFF)) + std::string(1, static_cast<char>((value >> 8) & 0xFF));
}

uint32_t Crc32(uint32_t crc, const unsigned char* bytes, size_t n) {
  crc = ~crc;
  for (size_t k = 0; k < n; k++) {
    crc ^= bytes[k];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}


// The local header of a stored member: signature, version, flags, method 0,
// time, date, CRC (set at OP_ZIPEND), sizes, name length, no extra field.
void ZipLocalHeader(Expansion& x, Description& d) {
  ZipMember member;
  member.local_offset = x.cursor;
  member.name = TakeMemberName(d);
  member.size = std::min(TakeLength(d), ZIP_MEMBER_MAX);
  if (static_cast<int>(x.members.size()) >= ZIP_MEMBERS_MAX) return;
  Emit(x, std::string("PK\3\4") + ZipLe16(20) + ZipLe16(0) + ZipLe16(0) + ZipLe16(0) + ZipLe16(0x21) + Le32(0) +
              Le32(member.size) + Le32(member.size) + ZipLe16(static_cast<int64_t>(member.name.size())) + ZipLe16(0) +
              member.name);
  x.file.archive_members++;
  x.file.largest_member = std::max(x.file.largest_member, member.size);
  x.members.push_back(std::move(member));
}

// Each member's CRC from its data, then the central directory and the end
// record at the cursor.
void ZipEnd(Expansion& x) {
  const int64_t directory = x.cursor;
  std::string central;
  int64_t summed = 0;
  for (const ZipMember& member : x.members) {
    const int64_t data = member.local_offset + 30 + static_cast<int64_t>(member.name.size());
    uint32_t crc = 0;
    if (summed + member.size <= ZIP_SUM_MAX) {
      const std::vector<unsigned char> bytes = [&] {
        std::vector<unsigned char> all(static_cast<size_t>(member.size));
        for (int64_t k = 0; k < member.size; k++) all[static_cast<size_t>(k)] = LargeByteAt(x.file, data + k);
        return all;
      }();
      crc = Crc32(0, bytes.data(), bytes.size());
      summed += member.size;
    }
    WriteBytes(x, member.local_offset + 14, Le32(crc));
    central += std::string("PK\1\2") + ZipLe16(20) + ZipLe16(20) + ZipLe16(0) + ZipLe16(0) + ZipLe16(0) + ZipLe16(0x21) +
               Le32(crc) + Le32(member.size) + Le32(member.size) +
               ZipLe16(static_cast<int64_t>(member.name.size())) + ZipLe16(0) + ZipLe16(0) + ZipLe16(0) + ZipLe16(0) +
               Le32(0) + Le32(member.local_offset) + member.name;
  }
  const auto count = static_cast<int64_t>(x.members.size());
  Emit(x, central + std::string("PK\5\6") + ZipLe16(0) + ZipLe16(0) + ZipLe16(count) + ZipLe16(count) +
              Le32(static_cast<int64_t>(central.size())) + Le32(directory) + ZipLe16(0));
}

void Repeat(Expansion& x, Description& d) {
  const int64_t block = std::min<int64_t>(Take8(d) % 2 == 0 ? Take8(d) + 1 : Take16(d) + 1, x.cursor);
  int64_t count = TakeCount(d);
  if (block <= 0) return;
  std::vector<unsigned char> bytes(static_cast<size_t>(block));
  for (int64_t k = 0; k < block; k++) bytes[static_cast<size_t>(k)] = LargeByteAt(x.file, x.cursor - block + k);
  count = std::min(count, LARGE_MAX_DATA / block + 1);
  const int64_t n = block * count;
  const int64_t written = WriteAt(x, x.cursor, n, [&](unsigned char* out, int64_t k, int64_t m) {
    for (int64_t j = 0; j < m;) {
      const int64_t from = (k + j) % block;
      const int64_t piece = std::min(m - j, block - from);
      std::memcpy(out + j, bytes.data() + from, static_cast<size_t>(piece));
      j += piece;
    }
  });
  x.file.pattern_bytes += written;
  x.cursor += n;
}

}  // namespace

LargeFile ExpandDescription(const uint8_t* data, size_t size) {
  Description d{data, size};
  Expansion x;
  x.file.mode = static_cast<uint8_t>(Take8(d));
  for (int ops = 0; ops < LARGE_MAX_OPS && d.at < d.size; ops++) {
    switch (static_cast<LargeOp>(Take8(d) % OP_COUNT)) {
      case OP_HEADER: {
        const char* magic = Magic(Take8(d));
        const int64_t offset = TakeValue(x, d);
        WriteBytes(x, 0, std::string(magic, MAGIC_SIZE) + Le32(offset));
        x.cursor = HEADER_SIZE;
        break;
      }
      case OP_AT: x.cursor = TakePosition(x, d); break;
      case OP_INT: Emit(x, Le32(TakeValue(x, d))); break;
      case OP_BYTES: {
        const uint32_t n = Take8(d) % 64 + 1;
        std::string bytes;
        for (uint32_t k = 0; k < n; k++) bytes += static_cast<char>(Take8(d));
        Emit(x, bytes);
        break;
      }
      case OP_CHUNK: {
        const std::string id = TakeId(d);
        const int64_t chunk_size = TakeValue(x, d);
        x.last_size = x.cursor + 4;
        Emit(x, id + Le32(chunk_size));
        break;
      }
      case OP_ENDCHUNK:
        if (x.last_size >= 0) WriteBytes(x, x.last_size, Le32(x.cursor - x.last_size - 4));
        break;
      case OP_FILL: {
        const auto byte = static_cast<unsigned char>(Take8(d));
        const int64_t n = TakeLength(d);
        WriteAt(x, x.cursor, n, [&](unsigned char* out, int64_t, int64_t m) {
          std::memset(out, byte, static_cast<size_t>(m));
        });
        x.cursor += n;
        break;
      }
      case OP_STREFILL: {
        const auto offset = static_cast<int32_t>(TakeValue(x, d));
        unsigned char plain = static_cast<unsigned char>(Take8(d));
        if (plain == 0) plain = 'A';
        const int64_t n = TakeLength(d);
        x.file.pattern_bytes += WriteAt(x, x.cursor, n, [&](unsigned char* out, int64_t k, int64_t m) {
          for (int64_t j = 0; j < m; j++) {
            out[j] = static_cast<unsigned char>(plain ^ StreMask(offset, static_cast<uint32_t>(k + j)));
          }
        });
        x.cursor += n;
        break;
      }
      case OP_REPEAT: Repeat(x, d); break;
      case OP_MARK: Mark(x, d) = x.cursor; break;
      case OP_LINK: {
        const int64_t a = Mark(x, d);
        const int64_t b = Mark(x, d);
        Emit(x, Le32(a - b + TakeSigned8(d)));
        break;
      }
      case OP_TRAILER: {
        const int64_t first = TakeValue(x, d);
        const char* marker = Take8(d) % 2 == 0 ? MAGIC_BIG : MAGIC_SMALL;
        Emit(x, Le32(first) + std::string(marker, MAGIC_SIZE));
        WriteBytes(x, 0, std::string(MAGIC_HEXEN, MAGIC_SIZE) + Le32(x.cursor));
        break;
      }
      case OP_SIZE:
        x.file.size = std::max(x.file.size, std::min(TakePosition(x, d), LARGE_MAX_SIZE));
        break;
      case OP_WAD: {
        const bool iwad = Take8(d) % 2 == 0;
        const int64_t count = TakeValue(x, d);
        const int64_t directory = TakeValue(x, d);
        Emit(x, std::string(iwad ? "IWAD" : "PWAD") + Le32(count) + Le32(directory));
        break;
      }
      case OP_LUMP: {
        const int64_t position = TakeValue(x, d);
        const int64_t lump_size = TakeValue(x, d);
        std::string name = TakeLumpName(d);
        name.resize(8, '\0');
        Emit(x, Le32(position) + Le32(lump_size) + name);
        break;
      }
      case OP_MODULE: {
        const char* magic = Magic(Take8(d));
        Emit(x, std::string(magic, MAGIC_SIZE) + Le32(TakeValue(x, d)));
        break;
      }
      case OP_ZIPMEMBER: ZipLocalHeader(x, d); break;
      case OP_ZIPEND: ZipEnd(x); break;
      case OP_COUNT: break;
    }
  }
  return std::move(x.file);
}

unsigned char LargeByteAt(const LargeFile& file, int64_t position) {
  if (position < 0 || position >= file.size) return 0;
  const auto found = file.pages.find(position / LARGE_PAGE);
  if (found == file.pages.end()) return 0;
  return found->second->bytes[position % LARGE_PAGE];
}

std::vector<unsigned char> LargePrefix(const LargeFile& file, int64_t n) {
  n = std::max<int64_t>(0, std::min(n, file.size));
  std::vector<unsigned char> bytes(static_cast<size_t>(n), 0);
  for (const auto& [page, data] : file.pages) {
    const int64_t start = page * LARGE_PAGE;
    if (start >= n) break;
    const int64_t piece = std::min(LARGE_PAGE, n - start);
    std::memcpy(bytes.data() + start, data->bytes, static_cast<size_t>(piece));
  }
  return bytes;
}

bool WriteLargeFile(int fd, const LargeFile& file) {
  for (const auto& [page, data] : file.pages) {
    const int64_t start = page * LARGE_PAGE;
    const int64_t piece = std::min(LARGE_PAGE, file.size - start);
    if (piece <= 0) continue;
    int64_t done = 0;
    while (done < piece) {
      const ssize_t n = pwrite(fd, data->bytes + done, static_cast<size_t>(piece - done),
                               static_cast<off_t>(start + done));
      if (n <= 0) return false;
      done += n;
    }
  }
  return ftruncate(fd, static_cast<off_t>(file.size)) == 0;
}

int64_t LargeDataBytes(const LargeFile& file) {
  return static_cast<int64_t>(file.pages.size()) * LARGE_PAGE;
}

namespace {

int64_t Int32At(const LargeFile& file, int64_t position) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; k--) v = v << 8 | LargeByteAt(file, position + k);
  return static_cast<int32_t>(v);
}

// How many items of `item_size` bytes from `start` for `count` fit before
// `end`: what a tool that stops at the end of the file can get to.
int64_t Fitting(int64_t count, int64_t start, int64_t end, int64_t item_size) {
  if (count <= 0 || start >= end) return 0;
  return std::min(count, (end - start) / item_size);
}

// Products and sums of the bound, held at INT64_MAX instead of overflowing
// (a file can list 2^28 entries and hold names of 4 MiB).
int64_t Times(int64_t a, int64_t b) {
  int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

int64_t Plus(int64_t a, int64_t b) {
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

bool IdIs(const unsigned char* at, const char* id) {
  for (int k = 0; k < 4; k++) {
    if ((at[k] & ~0x20) != static_cast<unsigned char>(id[k])) return false;
  }
  return true;
}

// One of the 16 kinds chunkview dumps (it upper-cases the id).
bool IsKind(const unsigned char* at) {
  for (int k = 0; k < NUM_CHUNK_KINDS - 1; k++) {
    if (IdIs(at, chunk_kinds[k].name)) return true;
  }
  return false;
}

// A WAD's directory entries that fit, and the largest lump among them; or a
// ZIP archive's members. Each entry may be a module whose output is bounded
// by the file's.
void ArchiveWork(const LargeFile& file, LargeWork& work) {
  const unsigned char first = LargeByteAt(file, 0);
  if ((first == 'I' || first == 'P') && LargeByteAt(file, 1) == 'W' && LargeByteAt(file, 2) == 'A' &&
      LargeByteAt(file, 3) == 'D') {
    const int64_t directory = Int32At(file, 8);
    const int64_t entries = directory >= 0 ? Fitting(Int32At(file, 4), directory, file.size, 16) : 0;
    // A tool steps through every entry; only those of four bytes or more
    // can be modules and print.
    work.items = Plus(work.items, entries);
    // Only the entries on data pages can be lumps of any size; the rest of
    // a directory in a hole is markers.
    const int64_t end = directory + 16 * entries;
    for (auto it = file.pages.lower_bound(directory / LARGE_PAGE); it != file.pages.end(); ++it) {
      const int64_t page = it->first * LARGE_PAGE;
      if (page >= end) break;
      const int64_t from = std::max<int64_t>(0, (page - directory + 15) / 16 - 1);
      const int64_t to = std::min(entries, (page + LARGE_PAGE - directory) / 16 + 1);
      for (int64_t k = from; k < to; k++) {
        const int64_t lump_size = Int32At(file, directory + 16 * k + 4);
        work.largest_lump = std::max(work.largest_lump, lump_size);
        if (lump_size >= 4) work.archive_entries++;
      }
    }
  } else if (first == 'P' && LargeByteAt(file, 1) == 'K') {
    work.archive_entries = file.archive_members;
    work.items = Plus(work.items, file.archive_members);
    work.largest_lump = file.largest_member;
  }
}

// The script directory of a module that begins "ACS\0" (the Hexen form's
// only table, and the copy that indirect modules keep for old engines): a
// count and 12-byte entries, then a count and 4-byte string offsets, at the
// offset the header's second word gives. skarvel reads every entry that
// fits, over a hole as anywhere.
int64_t DirectoryEntries(const LargeFile& file) {
  if (LargeByteAt(file, 0) != 'A' || LargeByteAt(file, 1) != 'C' || LargeByteAt(file, 2) != 'S' ||
      LargeByteAt(file, 3) != 0) {
    return 0;
  }
  const int64_t directory = Int32At(file, 4);
  if (directory < 0) return 0;
  const int64_t scripts = Fitting(Int32At(file, directory), directory + 4, file.size, 12);
  const int64_t strings_at = directory + 4 + 12 * scripts;
  return Plus(scripts, Fitting(Int32At(file, strings_at), strings_at + 4, file.size, 4));
}

}  // namespace

int64_t WholeBodyInstructions(const LargeFile& file) {
  // The big encoding's pcodes take four bytes each: the Hexen form and the
  // chunked forms whose marker says "ACSE". The compact encoding's can take
  // one, so the bound is then a byte each.
  const bool big = LargeByteAt(file, 3) == 'E' ||
                   (LargeByteAt(file, 3) == 0 && LargeByteAt(file, Int32At(file, 4) - 1) != 'e');
  return file.size / (big ? 4 : 1);
}

std::vector<std::string> SkarvelModeArguments(uint8_t mode) {
  static const std::vector<std::vector<std::string>> modes = {
      {}, {"--source"}, {"--cfg"}, {"--summary"}, {"--source", "--json"}, {"--annotate", "--json"}, {"--check"},
      {"--full", "--annotate"},
  };
  return modes[(mode >> 2) % modes.size()];
}

LargeWork EstimateWork(const LargeFile& file, int64_t view_size) {
  LargeWork work;
  view_size = std::min(view_size, file.size);
  int64_t view_entries = 0;
  int64_t view_slots = 0;
  int64_t view_stre_slots = 0;
  // The bytes that end a name or may begin an id or a big-format PUSHBYTES.
  bool notable[256] = {};
  for (const char c : {'A', 'F', 'L', 'M', 'S'}) {
    notable[static_cast<unsigned char>(c)] = true;
    notable[static_cast<unsigned char>(c | 0x20)] = true;
  }
  notable[0] = true;
  notable[PCD_PUSHBYTES] = true;
  int64_t run_on = 0;      // bytes that tables of size below 4 dump to the end
  int64_t run = 0;        // non-zero bytes before the current position
  int64_t expected = 0;   // the position just after the last byte looked at
  // Consecutive pages are looked at as one run of bytes, with the bytes of
  // the next page in view for ids and values that cross a page border.
  for (auto it = file.pages.begin(); it != file.pages.end(); ++it) {
    const int64_t start = it->first * LARGE_PAGE;
    if (start != expected) {
      // A hole: its zeros end the name before it.
      work.longest_name = std::max(work.longest_name, run);
      run = 0;
    }
    const int64_t end = std::min(start + LARGE_PAGE, file.size);
    const unsigned char* bytes = it->second->bytes;
    static const LargePage zeros{};
    if (std::memcmp(bytes, zeros.bytes, static_cast<size_t>(end - start)) == 0) {
      work.longest_name = std::max(work.longest_name, run);
      run = 0;
      expected = end;
      continue;
    }
    for (int64_t p = start; p < end; p++) {
      const unsigned char byte = bytes[p - start];
      if (!notable[byte]) {
        run++;
        continue;
      }
      if (byte == 0) {
        work.longest_name = std::max(work.longest_name, run);
        run = 0;
        continue;
      }
      run++;
      unsigned char head[4];
      if (p + 4 <= end) {
        std::memcpy(head, bytes + (p - start), 4);
      } else {
        for (int k = 0; k < 4; k++) head[k] = LargeByteAt(file, p + k);
      }
      if (byte == PCD_PUSHBYTES) {
        if (head[1] == 0 && head[2] == 0 && head[3] == 0) {
          const auto count = static_cast<uint32_t>(Int32At(file, p + 4));
          work.longest_push = std::max(work.longest_push, std::min<int64_t>(count, file.size / 4));
        }
        continue;
      }
      const int64_t value = Int32At(file, p + 4);
      // chunkview dumps a table whose size is below 4 (negative sizes
      // included) as far as the end of the file: its count is taken
      // unsigned. Many such chunks each dump the rest of the file.
      if (value < 4 && IsKind(head)) run_on = Plus(run_on, std::max<int64_t>(0, view_size - (p + 8)));
      if (IdIs(head, "SPTR") || IdIs(head, "FUNC")) {
        // The size is in bytes, 8 per entry (the 12-byte SPTR entries of
        // the direct form are fewer). skarvel reads no entries for a
        // negative size; chunkview's FUNC dump takes it unsigned.
        work.entries += Fitting(value, p + 8, file.size, 1) / 8;
        const bool unsigned_size = value < 0 && IdIs(head, "FUNC");
        view_entries += Fitting(unsigned_size ? value + (int64_t{1} << 32) : value, p + 8, view_size, 1) / 8;
      } else if (IdIs(head, "AIMP")) {
        // chunkview: as many imports as the count says, past the chunk's
        // end if need be (an entry takes at least 9 bytes).
        view_slots += Fitting(Int32At(file, p + 8), p + 12, view_size, 9);
      } else if (IdIs(head, "FNAM") || IdIs(head, "SNAM") || IdIs(head, "MEXP")) {
        const int64_t count = Int32At(file, p + 8);
        work.slots += Fitting(count, p + 12, file.size, 4);
        view_slots += Fitting(count, p + 12, view_size, 4);
      } else if (IdIs(head, "STRL") || IdIs(head, "STRE")) {
        const int64_t count = Int32At(file, p + 12);
        const bool scrambled = (head[3] & ~0x20) == 'E';
        (scrambled ? work.stre_slots : work.slots) += Fitting(count, p + 20, file.size, 4);
        (scrambled ? view_stre_slots : view_slots) += Fitting(count, p + 20, view_size, 4);
      }
    }
    expected = end;
  }
  // A run still open at the end of the file has no terminator (a tool
  // prints nothing of it) unless a hole follows it.
  if (expected < file.size) work.longest_name = std::max(work.longest_name, run);
  work.items = Plus(work.entries + work.slots + work.stre_slots, DirectoryEntries(file));
  ArchiveWork(file, work);
  const int64_t name = work.longest_name;
  const int64_t stre = 1024 + file.pattern_bytes;
  // skarvel: a header line with the name, then at most 101 instructions,
  // each naming at most one function or pushing at most `longest_push`
  // values of up to 12 characters.
  work.skarvel = Plus(Times(work.entries, Plus(Plus(Times(102, name), 8192), Times(int64_t{101} * 12, work.longest_push))), 4096);
  // Every module of an archive may print what the whole file may, under a
  // heading of its own.
  work.skarvel = Plus(work.skarvel, Times(work.archive_entries, Plus(work.skarvel, 256)));
  // chunkview: an entry's body lies somewhere in the file, at most a line
  // of 24 characters per byte; a slot prints its string; a table of size
  // below 4 rows of the rest of the file; every other line (chunk lines,
  // table rows, notices) takes less than 16 characters per byte of the
  // file.
  work.chunkview = Plus(Plus(Plus(Times(view_entries, Plus(Times(24, view_size), 256)),
                                  Times(view_slots, Plus(Times(2, name), 64))),
                             Plus(Times(view_stre_slots, Plus(Times(2, stre), 64)), Times(16, view_size))),
                        Plus(Times(16, run_on), 4096));
  work.chunkview = Plus(work.chunkview, Times(work.archive_entries, Plus(work.chunkview, 256)));
  return work;
}

// ---------------------------------------------------------------------------
// Writing descriptions.

namespace {

std::string Op(LargeOp op) { return std::string(1, static_cast<char>(op)); }
std::string Byte(int64_t value) { return std::string(1, static_cast<char>(value)); }
std::string Le16(int64_t value) { return Byte(value) + Byte(value >> 8); }

// The id's selector: a known kind by its row, anything else as 4 literal bytes.
std::string IdOperand(const std::string& id) {
  for (int k = 0; k < NUM_CHUNK_KINDS - 1; k++) {
    if (id == chunk_kinds[k].name) return Byte(k);
  }
  if (id == "SNAM") return Byte(16);
  return Byte(18) + id.substr(0, 4) + std::string(4 - std::min<size_t>(id.size(), 4), '\0');
}

}  // namespace

DescriptionWriter NewDescription(uint8_t mode) { return DescriptionWriter{Byte(mode)}; }

std::string ValueLiteral(int64_t value) { return Byte(14) + Le32(value); }
std::string ValueMarkDistance(int slot) { return Byte(17) + Byte(slot); }
std::string ValueNearTwoTo31(int delta) { return Byte(19) + Byte(delta); }

std::string PositionLiteral(int64_t position) {
  return Byte(1) + Le32(position);
}

std::string LengthLiteral(int64_t length) {
  if (length >= 1 && length <= 0x10000) return Byte(4) + Le16(length - 1);
  if (length % 0x10000 == 0 && length <= 0x1000000) return Byte(7) + Byte(length / 0x10000 - 1);
  return Byte(6) + Byte(length / 0x1000 - 1);
}

std::string CountLiteral(int64_t count) {
  if (count >= 1 && count <= 0x10000) return Byte(4) + Le16(count - 1);
  if (count % 0x4000 == 0 && count <= 0x400000) return Byte(7) + Byte(count / 0x4000 - 1);
  return Byte(6) + Byte(count / 0x400 - 1);
}

void DescribeHeader(DescriptionWriter& w, int form, const std::string& value) {
  w.bytes += Op(OP_HEADER) + Byte(form) + value;
}
void DescribeAt(DescriptionWriter& w, const std::string& position) { w.bytes += Op(OP_AT) + position; }
void DescribeInt(DescriptionWriter& w, const std::string& value) { w.bytes += Op(OP_INT) + value; }
void DescribeBytes(DescriptionWriter& w, const std::string& bytes) {
  w.bytes += Op(OP_BYTES) + Byte(static_cast<int64_t>(bytes.size()) - 1) + bytes;
}
void DescribeChunk(DescriptionWriter& w, const std::string& id, const std::string& size) {
  w.bytes += Op(OP_CHUNK) + IdOperand(id) + size;
}
void DescribeEndChunk(DescriptionWriter& w) { w.bytes += Op(OP_ENDCHUNK); }
void DescribeFill(DescriptionWriter& w, uint8_t byte, const std::string& length) {
  w.bytes += Op(OP_FILL) + Byte(byte) + length;
}
void DescribeStreFill(DescriptionWriter& w, const std::string& offset, uint8_t plain, const std::string& length) {
  w.bytes += Op(OP_STREFILL) + offset + Byte(plain) + length;
}
void DescribeRepeat(DescriptionWriter& w, int64_t block, const std::string& count) {
  w.bytes += Op(OP_REPEAT) + (block <= 256 ? Byte(0) + Byte(block - 1) : Byte(1) + Le16(block - 1)) + count;
}
void DescribeMark(DescriptionWriter& w, int slot) { w.bytes += Op(OP_MARK) + Byte(slot); }
void DescribeLink(DescriptionWriter& w, int a, int b, int delta) {
  w.bytes += Op(OP_LINK) + Byte(a) + Byte(b) + Byte(delta);
}
void DescribeWad(DescriptionWriter& w, const std::string& count, const std::string& directory) {
  w.bytes += Op(OP_WAD) + Byte(1) + count + directory;
}
void DescribeLump(DescriptionWriter& w, const std::string& position, const std::string& size, int name) {
  w.bytes += Op(OP_LUMP) + position + size + Byte(name);
}
void DescribeModule(DescriptionWriter& w, int form, const std::string& value) {
  w.bytes += Op(OP_MODULE) + Byte(form) + value;
}
void DescribeZipMember(DescriptionWriter& w, int name, const std::string& length) {
  w.bytes += Op(OP_ZIPMEMBER) + Byte(name) + length;
}
void DescribeZipEnd(DescriptionWriter& w) { w.bytes += Op(OP_ZIPEND); }
void DescribeTrailer(DescriptionWriter& w, const std::string& first_chunk, bool compact) {
  w.bytes += Op(OP_TRAILER) + first_chunk + Byte(compact ? 1 : 0);
}
void DescribeSize(DescriptionWriter& w, const std::string& position) { w.bytes += Op(OP_SIZE) + position; }

}  // namespace acs
