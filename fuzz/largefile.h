// The large-input fuzz mode's file expander. A fuzz input of a few hundred
// bytes is read as a description of a large object file: a program of
// operations that write headers, chunk headers, integers from a pool of
// edge values (0, -1, 2^31 - 1, -2^31, 0x20000001, ...), literal bytes,
// long runs of one byte, STRE strings that never unscramble to zero,
// repetitions of a block, offsets between marked positions, and the
// indirect trailer, at positions anywhere up to just past 2^31. Only the
// written bytes take memory (in pages); everything else is a hole that
// reads as zero, so a 2 GiB file costs what its data costs.
//
// Description format (every read past the end of the input yields 0, so
// every input is a description):
//
//   byte     mode: picks the tool's arguments (see the harness)
//   then operations until the input ends, each an opcode byte (taken
//   modulo OP_COUNT) and its operands:
//
//   OP_HEADER   form     value       "ACS\0" / "ACSE" / "ACSe" (form % 3) and
//                                    a header offset; the cursor goes to 8
//   OP_AT       position             moves the cursor
//   OP_INT      value                an int32 at the cursor
//   OP_BYTES    n, n bytes           literal bytes (n % 64 + 1)
//   OP_CHUNK    id       value       a chunk header: id and size
//   OP_ENDCHUNK                      sets the size of the last chunk header
//                                    to the bytes written after it so far
//   OP_FILL     byte     length      a run of one byte
//   OP_STREFILL offset   byte length a run that, read as STRE string data at
//                                    that string offset, unscrambles to the
//                                    byte (never zero) at every position
//   OP_REPEAT   block    count       the `block` bytes before the cursor
//                                    written `count` times more
//   OP_MARK     slot                 remembers the cursor in one of 8 slots
//   OP_LINK     slot     slot  delta an int32: mark a - mark b + delta, the
//                                    offset of a from b (names, strings)
//   OP_TRAILER  value    form        the indirect trailer at the cursor
//                                    (first-chunk offset, marker), and a
//                                    header "ACS\0" whose offset points past it
//   OP_SIZE     position             the file is at least this long
//   OP_WAD      form     value value "IWAD"/"PWAD", a lump count and a
//                                    directory offset at the cursor (at 0 a
//                                    WAD file, after a ZIP header a member WAD)
//   OP_LUMP     value    value name  a WAD directory entry at the cursor:
//                                    position, size, a name from a pool of
//                                    map and library names (or 8 bytes)
//   OP_MODULE   form     value       a module's header ("ACS\0" / "ACSE" /
//                                    "ACSe" and an offset) at the cursor,
//                                    for a module inside an archive
//   OP_ZIPMEMBER name    length      a stored ZIP member's local header at
//                                    the cursor; its data are the `length`
//                                    bytes after it (written by what follows)
//   OP_ZIPEND                        the central directory of the members
//                                    so far and the end record, at the
//                                    cursor; each member's CRC is set from
//                                    its data (a member WAD, a module,
//                                    another member's bytes)
//
//   value:    a selector byte, then its operands: small and edge constants,
//             one to four literal bytes, a mark, or the distance from the
//             cursor to a mark
//   position: a selector byte, then: a 16- or 32-bit offset, 2^31 - 1 - k,
//             2^31 + k, a mark + k, the cursor + k, k * 16 MiB
//   length:   a selector byte, then one or two bytes, scaled up to MiB
//
// Limits keep every expansion cheap for the fuzzer: the file ends before
// LARGE_MAX_SIZE (positions beyond are dropped), at most LARGE_MAX_DATA
// bytes are data, and at most LARGE_MAX_OPS operations run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace acs {

constexpr int64_t LARGE_PAGE = 4096;
// Just past 2^31: room for a chunk header or a name that crosses it.
constexpr int64_t LARGE_MAX_SIZE = (int64_t{1} << 31) + (int64_t{1} << 20);
constexpr int64_t LARGE_MAX_DATA = int64_t{4} << 20;
constexpr int LARGE_MAX_OPS = 512;

enum LargeOp : uint8_t {
  OP_HEADER,
  OP_AT,
  OP_INT,
  OP_BYTES,
  OP_CHUNK,
  OP_ENDCHUNK,
  OP_FILL,
  OP_STREFILL,
  OP_REPEAT,
  OP_MARK,
  OP_LINK,
  OP_TRAILER,
  OP_SIZE,
  OP_WAD,
  OP_LUMP,
  OP_MODULE,
  OP_ZIPMEMBER,
  OP_ZIPEND,
  OP_COUNT
};

struct LargePage {
  unsigned char bytes[LARGE_PAGE];
};

// The expanded file: its data pages by page number, its size, and what the
// description asked of the harness.
struct LargeFile {
  std::map<int64_t, std::unique_ptr<LargePage>> pages;
  int64_t size = 0;
  uint8_t mode = 0;
  // Bytes written by OP_STREFILL and OP_REPEAT: the only ways to make a
  // STRE string longer than 512 bytes (any other byte sequence meets the
  // mask's value within 512 bytes).
  int64_t pattern_bytes = 0;
  // ZIP members whose local headers OP_ZIPMEMBER wrote: their count, and
  // the largest of them.
  int64_t archive_members = 0;
  int64_t largest_member = 0;
};

LargeFile ExpandDescription(const uint8_t* data, size_t size);

// The byte at `position` (0 in a hole or past the end).
unsigned char LargeByteAt(const LargeFile& file, int64_t position);
// The first `n` bytes of the file (zeros past its end).
std::vector<unsigned char> LargePrefix(const LargeFile& file, int64_t n);
// Writes the file's data pages with pwrite and sets its size with
// ftruncate, on a descriptor open for writing. Returns false on failure.
bool WriteLargeFile(int fd, const LargeFile& file);
// Bytes of data (pages that were written).
int64_t LargeDataBytes(const LargeFile& file);

// An upper bound on the output a correct tool may legitimately make from
// the file, given that each entry prints its own copy of what it refers
// to: every FUNC and SPTR entry a body and a name, every name-list or
// string-table slot (and AIMP import) its string, every table chunk whose
// size is below 4 the rest of the file (chunkview takes such sizes
// unsigned). The bound is conservative (every place
// where a chunk id appears counts, reachable or not); the harness skips
// files above its budget, whose output is large because the file is built
// to make it so, not because of a fault. What a tool reads or scans
// without printing is not in the bound: that must stay linear anyway; but
// `items` counts the entries and slots that fit, which a tool steps
// through one by one, so that the harness can also skip files whose
// correct run takes long only because they list hundreds of millions of
// items over a hole.
struct LargeWork {
  int64_t entries = 0;   // SPTR and FUNC entries that fit in the file
  int64_t slots = 0;     // FNAM, SNAM, MEXP, STRL slots that fit (AIMP imports: chunkview only)
  int64_t stre_slots = 0; // STRE slots that fit
  int64_t longest_name = 0;  // longest zero-terminated run of non-zero bytes
  int64_t longest_push = 0;  // largest count after a big-format PUSHBYTES
  int64_t items = 0;        // entries and slots: what a tool steps through one by one
  int64_t archive_entries = 0;  // WAD directory entries that fit, and ZIP members
  int64_t largest_lump = 0;     // the largest of them: a tool holds a module whole
  int64_t skarvel = 0;      // the bound for skarvel's listing
  int64_t chunkview = 0;    // the bound for chunkview's dump of the first `view_size` bytes
};
LargeWork EstimateWork(const LargeFile& file, int64_t view_size);

// An upper bound on the instructions of all bodies together: a body may
// run from its start to the end of the file (a hole is a run of NOPs), and
// every pcode takes at least a byte (four in the big encoding). The modes
// that go through whole bodies (everything but the plain listing, which
// stops after 101 instructions; the summary counts them) step through each
// of them.
int64_t WholeBodyInstructions(const LargeFile& file);

// The mode arguments skarvel's large fuzz target gives for a mode byte (its
// bits 2 to 4; the low two pick how skarvel runs): none, --source, --cfg,
// --summary, --source --json, --annotate --json, --check, --full --annotate.
// Here so that genhostile prints what the target ran.
std::vector<std::string> SkarvelModeArguments(uint8_t mode);

// ---------------------------------------------------------------------------
// Writing descriptions (seeds, tests): each call appends one operation.

struct DescriptionWriter {
  std::string bytes;  // starts with the mode byte
};

DescriptionWriter NewDescription(uint8_t mode);
// Operands.
std::string ValueLiteral(int64_t value);       // any int32
std::string ValueMarkDistance(int slot);       // mark - cursor
std::string ValueNearTwoTo31(int delta);       // a chunk size whose next header is at 2^31 + delta
std::string PositionLiteral(int64_t position); // 0 to 2^32 - 1
std::string LengthLiteral(int64_t length);     // 1 to 65536, or a multiple of 4096 or 65536
std::string CountLiteral(int64_t count);       // the same for repetitions, multiples of 1024 or 16384
// Operations.
void DescribeHeader(DescriptionWriter& w, int form, const std::string& value);  // form: 0 "ACS\0", 1 "ACSE", 2 "ACSe"
void DescribeAt(DescriptionWriter& w, const std::string& position);
void DescribeInt(DescriptionWriter& w, const std::string& value);
void DescribeBytes(DescriptionWriter& w, const std::string& bytes);  // 1 to 64 bytes
void DescribeChunk(DescriptionWriter& w, const std::string& id, const std::string& size);  // id: 4 characters
void DescribeEndChunk(DescriptionWriter& w);
void DescribeFill(DescriptionWriter& w, uint8_t byte, const std::string& length);
void DescribeStreFill(DescriptionWriter& w, const std::string& offset, uint8_t plain, const std::string& length);
void DescribeRepeat(DescriptionWriter& w, int64_t block, const std::string& count);  // block: 1 to 65536
void DescribeMark(DescriptionWriter& w, int slot);
void DescribeLink(DescriptionWriter& w, int a, int b, int delta);
void DescribeWad(DescriptionWriter& w, const std::string& count, const std::string& directory);  // "PWAD"
void DescribeLump(DescriptionWriter& w, const std::string& position, const std::string& size, int name);
void DescribeModule(DescriptionWriter& w, int form, const std::string& value);
void DescribeZipMember(DescriptionWriter& w, int name, const std::string& length);
void DescribeZipEnd(DescriptionWriter& w);
void DescribeTrailer(DescriptionWriter& w, const std::string& first_chunk, bool compact);
void DescribeSize(DescriptionWriter& w, const std::string& position);

}  // namespace acs
