#include "tests/hostile/hostilefiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "format/chunks.h"
#include "format/container.h"
#include "tests/support/measure.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"

namespace acs {

namespace {

constexpr int64_t TWO_31 = int64_t{1} << 31;

void WriteAll(int fd, const char* data, size_t size, int64_t position, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(position + done));
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    done += static_cast<size_t>(n);
  }
}

std::string Magic(const char (&magic)[MAGIC_SIZE]) { return std::string(magic, MAGIC_SIZE); }

// The four id characters of chunk number `index`: letters and digits only,
// so that skarvel's walk goes on over every one of them, and a first
// character that begins no chunk kind in either case (no A, F, L, M or S),
// so that chunkview lists and dumps them as unknown chunks. 52 first
// characters and 62 for each of the others: 12 million distinct ids.
std::string DistinctId(int64_t index) {
  static const char first[] = "0123456789BCDEGHIJKNOPQRTUVWXYZbcdeghijknopqrtuvwxyz";
  static const char rest[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string id(4, '0');
  for (int k = 3; k >= 1; k--) {
    id[static_cast<size_t>(k)] = rest[index % 62];
    index /= 62;
  }
  id[0] = first[index % 52];
  return id;
}

}  // namespace

void AddPiece(SparseFile& file, int64_t position, const std::string& bytes) {
  file.pieces.push_back({position, bytes});
  const int64_t end = position + static_cast<int64_t>(bytes.size());
  if (end > file.size) file.size = end;
}

void WriteSparseFile(const std::string& path, const SparseFile& file) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  for (const SparsePiece& piece : file.pieces) {
    WriteAll(fd, piece.bytes.data(), piece.bytes.size(), piece.position, path);
  }
  const bool sized = ftruncate(fd, static_cast<off_t>(file.size)) == 0;
  close(fd);
  if (!sized) throw std::runtime_error("cannot size " + path);
}

std::string FlattenSparseFile(const SparseFile& file) {
  std::string bytes(static_cast<size_t>(file.size), '\0');
  for (const SparsePiece& piece : file.pieces) {
    bytes.replace(static_cast<size_t>(piece.position), piece.bytes.size(), piece.bytes);
  }
  return bytes;
}

ScopedPath::ScopedPath(const std::string& name) {
  std::string pattern = ScratchBase() + "/hostile." + name + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed for " + pattern);
  close(fd);
  path = pattern;
}

ScopedPath::~ScopedPath() { unlink(path.c_str()); }

SparseFile WrappingWalkFile() {
  // "ACS\0" and a header offset D whose marker, 4 bytes before it, says
  // "ACSE"; the first-chunk offset before the marker is 16. The chunk at 16
  // steps to 2^31 - 1, where the second chunk's size is 2^31 - 3.
  constexpr int64_t directory = 0x41414141;
  constexpr int64_t first_chunk = 16;
  constexpr int64_t last = TWO_31 - 1;
  SparseFile file;
  AddPiece(file, 0, Magic(MAGIC_HEXEN) + Le32(directory) + Le32(first_chunk - 12) + Le32(0) +
                        "ZZZZ" + Le32(last - first_chunk - 8));
  AddPiece(file, directory - 8, Le32(first_chunk) + Magic(MAGIC_BIG));
  AddPiece(file, last, "YYYY" + Le32(TWO_31 - 3));
  return file;
}

int64_t TailChunkStride(TailKind kind) {
  switch (kind) {
    case TAIL_FNAM:
    case TAIL_MEXP: return 16;
    case TAIL_STRL: return 24;
    case TAIL_STRE: return 256;
  }
  return 16;
}

std::string TailFile(TailKind kind, int64_t chunks, int64_t tail_length) {
  const int64_t stride = TailChunkStride(kind);
  const int64_t first_chunk = HEADER_SIZE;
  const int64_t tail_start = first_chunk + stride * chunks + CHUNK_HEADER_SIZE;
  const char* id = kind == TAIL_FNAM ? "FNAM" : kind == TAIL_MEXP ? "MEXP" : kind == TAIL_STRL ? "STRL" : "STRE";
  std::string bytes = Magic(MAGIC_BIG) + Le32(first_chunk);
  bytes.reserve(static_cast<size_t>(tail_start + tail_length));
  for (int64_t j = 0; j < chunks; j++) {
    const int64_t base = first_chunk + stride * j + CHUNK_HEADER_SIZE;
    std::string data;
    if (kind == TAIL_FNAM || kind == TAIL_MEXP) {
      data = Le32(1) + Le32(tail_start - base);
    } else {
      data = Le32(0) + Le32(1) + Le32(0) + Le32(tail_start - base);
    }
    data.resize(static_cast<size_t>(stride - CHUNK_HEADER_SIZE), '\0');
    bytes += id + Le32(static_cast<int64_t>(data.size())) + data;
  }
  bytes += "TAIL" + Le32(tail_length);
  if (kind == TAIL_STRE) {
    // Every chunk's offset is the same modulo 256, and the mask of a byte
    // depends on nothing else: one tail unscrambles to 'A's for all of them.
    const auto offset = static_cast<int32_t>(tail_start - (first_chunk + CHUNK_HEADER_SIZE));
    for (int64_t k = 0; k < tail_length; k++) {
      bytes += static_cast<char>('A' ^ StreMask(offset, static_cast<uint32_t>(k)));
    }
  } else {
    bytes.append(static_cast<size_t>(tail_length), 'A');
  }
  return bytes;
}

std::string SharedNameFile(int64_t functions, int64_t name_length) {
  std::string entries;
  std::string names = Le32(functions);
  const int64_t name_offset = 4 + 4 * functions;
  for (int64_t i = 0; i < functions; i++) {
    entries += FuncEntry(0, 0, 0, 0);
    names += Le32(name_offset);
  }
  names += std::string(static_cast<size_t>(name_length), 'A') + std::string(1, '\0');
  ObjectLayout layout;
  layout.chunks = {Chunk("FUNC", entries), Chunk("FNAM", names)};
  return BuildObject(layout);
}

namespace {

// The 48 bytes before the long name: header, FUNC with one imported
// function, FNAM with one offset pointing at byte 48, and the indirect
// trailer, which ends skarvel's walk.
std::string LongNameHead() {
  ObjectLayout layout;
  layout.chunks = {Chunk("FUNC", FuncEntry(0, 0, 0, 0)), Chunk("FNAM", Le32(1) + Le32(16))};
  return BuildObject(layout);
}

}  // namespace

bool WriteLongNameFile(const std::string& path, int64_t name_length) {
  const std::string head = LongNameHead();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  try {
    WriteAll(fd, head.data(), head.size(), 0, path);
    const std::string block(size_t{1} << 20, 'A');
    int64_t at = static_cast<int64_t>(head.size());
    int64_t left = name_length;
    while (left > 0) {
      const size_t n = left < static_cast<int64_t>(block.size()) ? static_cast<size_t>(left) : block.size();
      WriteAll(fd, block.data(), n, at, path);
      at += static_cast<int64_t>(n);
      left -= static_cast<int64_t>(n);
    }
    const char zero = '\0';
    WriteAll(fd, &zero, 1, at, path);
  } catch (const std::runtime_error&) {
    ok = false;
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

std::string LongNameChunkList() { return "ACS Format: ZDoom Big\nFUNC\nFNAM\n"; }

namespace {

// Layout of HugeNameCountFile: the indirect trailer right after the
// header (D = 16), FUNC at 16, FNAM at 32 with its data at 40.
constexpr int64_t HUGE_FNAM_BASE = 40;

}  // namespace

SparseFile HugeNameCountFile(int64_t count) {
  SparseFile file;
  // The FNAM chunk's size says 8; its table runs on far beyond it (the
  // count is trusted). skarvel's walk ends at the table's zero bytes.
  AddPiece(file, 0,
           Magic(MAGIC_HEXEN) + Le32(16) + Le32(16) + Magic(MAGIC_BIG) + "FUNC" + Le32(8) +
               FuncEntry(0, 0, 0, 0) + "FNAM" + Le32(8) + Le32(count));
  // Offsets 0 to 0x1FFFFFFF are holes: 0, the start of the data, whose
  // bytes 01 00 make the one-byte name "\x01". The last offset points
  // 2^31 - 1 bytes past the base.
  const int64_t last = HUGE_FNAM_BASE + 4 + 4 * (count - 1);
  AddPiece(file, last, Le32(TWO_31 - 1));
  return file;
}

int64_t HugeNameCountTarget() { return HUGE_FNAM_BASE + TWO_31 - 1; }

int64_t HugeNameCountBatchTarget() { return HUGE_FNAM_BASE + 4 + 4 * int64_t{0x20000000}; }

std::string UnusedNamesFile(int64_t count) {
  std::string table = Le32(count);
  std::string strings;
  table.reserve(static_cast<size_t>(4 + 4 * count));
  const int64_t first = 4 + 4 * count;
  for (int64_t i = 0; i < count; i++) {
    table += Le32(first + static_cast<int64_t>(strings.size()));
    strings += 'n';
    strings += std::to_string(i);
    strings += '\0';
  }
  ObjectLayout layout;
  layout.chunks = {Chunk("FUNC", ""), Chunk("FNAM", table + strings)};
  return BuildObject(layout);
}

std::string DistinctZeroChunksFile(int64_t count) {
  std::string bytes = Magic(MAGIC_HEXEN) + Le32(HEADER_SIZE + CHUNK_HEADER_SIZE * count + 8);
  bytes.reserve(static_cast<size_t>(HEADER_SIZE + CHUNK_HEADER_SIZE * count + 8));
  const std::string zero = Le32(0);
  for (int64_t i = 0; i < count; i++) bytes += DistinctId(i) + zero;
  bytes += Le32(HEADER_SIZE) + Magic(MAGIC_BIG);
  return bytes;
}

std::string SmallModule() {
  CodeWriter code;
  const int function = Here(code);
  EmitWords(code, PCD_PUSHNUMBER, {7});
  EmitWords(code, PCD_RETURNVOID, {});
  const int script1 = Here(code);
  EmitWords(code, PCD_PUSHNUMBER, {5});
  EmitWords(code, PCD_TERMINATE, {});
  const int script2 = Here(code);
  EmitWords(code, PCD_TERMINATE, {});
  ObjectLayout layout;
  layout.code = code.bytes;
  layout.chunks = {
      Chunk("SPTR", ScriptEntry8(1, 0, 0, script1) + ScriptEntry8(-1, 1, 2, script2)),
      Chunk("SNAM", NameList({"opening"})),
      Chunk("FUNC", FuncEntry(1, 2, 0, function) + FuncEntry(0, 0, 1, 0)),
      Chunk("FNAM", NameList({"helper", "imported"})),
      Chunk("STRL", StringTableBytes({"hello"}, false)),
  };
  return BuildObject(layout);
}

namespace {

// One module at position 12, `entries` directory entries naming it, the
// k-th with the size lump_size + growth * k.
SparseFile OneLumpWad(int64_t lump_size, int64_t entries, bool one_chunk, int64_t growth) {
  SparseFile file;
  const int64_t directory = 12 + lump_size + growth * entries;
  AddPiece(file, 0, std::string("PWAD") + Le32(entries) + Le32(directory));
  std::string module = Magic(MAGIC_BIG) + Le32(8);
  if (one_chunk) module += "PADD" + Le32(lump_size - 16);
  AddPiece(file, 12, module);
  std::string table;
  table.reserve(static_cast<size_t>(entries) * 16);
  for (int64_t k = 0; k < entries; k++) table += Le32(12) + Le32(lump_size + growth * k) + std::string("LIB\0\0\0\0\0", 8);
  AddPiece(file, directory, table);
  return file;
}

}  // namespace

SparseFile RepeatedLumpWad(int64_t lump_size, int64_t entries, bool one_chunk) {
  return OneLumpWad(lump_size, entries, one_chunk, 0);
}

SparseFile GrowingLumpWad(int64_t lump_size, int64_t entries, bool one_chunk) {
  return OneLumpWad(lump_size, entries, one_chunk, 8);
}

SparseFile MarkerDirectoryWad(int64_t entries) {
  SparseFile file;
  AddPiece(file, 0, std::string("PWAD") + Le32(entries) + Le32(12));
  file.size = 12 + 16 * entries;
  return file;
}

}  // namespace acs
