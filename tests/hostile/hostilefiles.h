// Generators of hostile object files: inputs crafted to drive a tool into
// positions near 2^31, long unterminated tails, names shared by many
// entries, huge counts, and tables that list what nothing uses. Most of
// them are sparse: a few pieces of data at far-apart positions and holes
// between them, so that a file of 2 GiB takes a few kilobytes of disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acs {

// A file as pieces of data at positions; everything else reads as zero.
struct SparsePiece {
  int64_t position = 0;
  std::string bytes;
};

struct SparseFile {
  std::vector<SparsePiece> pieces;
  int64_t size = 0;  // at least the end of the last piece
};

void AddPiece(SparseFile& file, int64_t position, const std::string& bytes);
// Writes the pieces with pwrite and sets the size with ftruncate.
void WriteSparseFile(const std::string& path, const SparseFile& file);
// The bytes of a file that is small enough to hold in memory.
std::string FlattenSparseFile(const SparseFile& file);

// A path in the scratch area that is removed when this goes out of scope,
// so that a test's large files do not stay until the process ends.
struct ScopedPath {
  std::string path;
  explicit ScopedPath(const std::string& name);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
};

// ---------------------------------------------------------------------------
// Positions outside 0 to 2^31 - 1.

// A chunk header at 2^31 - 1 whose size carries the walk over 2^32, where
// a 32-bit position wraps around to the start of the file: the walk came
// back to its first chunk and listed the chunks for ever. The file is
// 2^31 + 7 bytes long (sparse). The walk's next position is
// 2^31 + 7 + (2^31 - 3) = 2^32 + 4.
SparseFile WrappingWalkFile();
constexpr int64_t WRAPPING_WALK_TARGET = (int64_t{1} << 32) + 4;

// ---------------------------------------------------------------------------
// Unterminated tails.

enum TailKind { TAIL_FNAM, TAIL_MEXP, TAIL_STRL, TAIL_STRE };

// `chunks` small chunks of one kind in a direct big-format file, each with
// one name or string whose offset points at a tail of `tail_length` bytes
// that runs to the end of the file without a terminator: for STRE, without
// a byte that unscrambles to zero. Every chunk's dump looks for the end of
// the same tail. A chunk "TAIL" just before the tail carries the walk to
// the end of the file.
std::string TailFile(TailKind kind, int64_t chunks, int64_t tail_length);
// The bytes per chunk of TailFile (STRE chunks are 256 bytes apart, so that
// every offset unscrambles the tail the same way).
int64_t TailChunkStride(TailKind kind);

// ---------------------------------------------------------------------------
// Names.

// `functions` imported functions whose FNAM offsets all point at one name
// of `name_length` bytes of 'A'. Indirect, big format.
std::string SharedNameFile(int64_t functions, int64_t name_length);

// One imported function named by a name of `name_length` non-zero bytes
// (every byte 'A'), which starts at `NameStart()`; written as a real file
// (the name is data, not a hole). Returns false when the file cannot be
// written.
bool WriteLongNameFile(const std::string& path, int64_t name_length);
// The listing's header line of that function: "void " + name + "(void)\n{\n}\n\n".
constexpr int64_t LONG_NAME_HEADER_EXTRA = 5 + 7 + 5;  // "void ", "(void)\n", "{\n}\n\n"
// What skarvel prints on standard output before the listing.
std::string LongNameChunkList();

// An FNAM whose count is 0x20000001 in a sparse file that holds the whole
// offset table (2 GiB + 8 bytes after the count): 4 * count does not fit
// an int. One imported function uses the first name; every other offset
// points at it too, but the last one points 2^31 - 1 bytes past the start
// of the chunk's data, which is outside 0 to 2^31 - 1. (A smaller count
// makes the same shape at a smaller size.)
SparseFile HugeNameCountFile(int64_t count = 0x20000001);
// The position the seek to the out-of-range name fails at.
int64_t HugeNameCountTarget();
// The position of the last 1024 offsets of the table (2^31 + 44), for a
// reader that seeks back to the table in batches of 1024.
int64_t HugeNameCountBatchTarget();

// `count` names in an FNAM that no function uses (FUNC has no entries).
std::string UnusedNamesFile(int64_t count);

// `count` chunks of size 0, each with its own id (4 letters or digits).
std::string DistinctZeroChunksFile(int64_t count);

// A small module with functions and scripts, for the output-path cases.
std::string SmallModule();

// A WAD whose directory names one lump `entries` times (same position and
// size): a direct-form module of `lump_size` bytes whose code area is
// zeros, the walk over them a step per 8 bytes; with `one_chunk` the rest of
// the lump is one chunk instead, so that a tool's cost is the lump's bytes.
// Read once and listed `entries` times, the work is the lump plus the output.
SparseFile RepeatedLumpWad(int64_t lump_size, int64_t entries, bool one_chunk);
// The same module, its directory naming the lump's position `entries` times
// with a size 8 bytes larger each time: every entry another lump of nearly
// the whole file. Read and parsed for each, the work would be entries times
// the file; the lumps read are bounded by twice the WAD's size.
SparseFile GrowingLumpWad(int64_t lump_size, int64_t entries, bool one_chunk);
// A WAD of `entries` directory entries that are all markers (zero size and
// position, no name): a directory of 16 * entries bytes, all a hole, that
// holds no module.
SparseFile MarkerDirectoryWad(int64_t entries);

}  // namespace acs
