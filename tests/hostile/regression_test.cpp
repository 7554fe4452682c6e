// Regression tests of the faults that large crafted files showed in both
// tools. Each runs the built program on a generated file (sparse where the
// file is large) and checks its status, its messages and what its output
// holds; where the fault was memory or time, the child's peak resident
// memory and processor time are measured (wait4) and held to the tools'
// promises: skarvel within 16 MiB plus about 100 bytes per function and
// script, chunkview within the file's size plus 8 MiB, both in time
// proportional to the file and the output.
//
// Memory figures of a tool built with AddressSanitizer say more about the
// sanitizer (shadow memory, quarantine) than about the tool, so those
// checks only run in a plain build; everything else runs in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hostile/hostilefiles.h"
#include "tests/support/measure.h"
#include "writer/objwriter.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"

namespace acs {

namespace {

constexpr int64_t MIB = int64_t{1} << 20;
constexpr int64_t TWO_31 = int64_t{1} << 31;

// skarvel's memory promise for a file with this many functions and scripts.
int64_t SkarvelMemoryLimit(int64_t entries) { return 16 * MIB + 100 * entries; }

// Messages of skarvel carry no newline at their end today; a later change
// may add one, so it is not part of the comparison.
std::string WithoutTrailingNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string SeekFailure(int64_t position) {
  return "Failed to seek to offset " + std::to_string(position) + ": Invalid argument";
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  return WriteScratchFile(name, bytes);
}

std::string WriteSparse(const std::string& name, const SparseFile& file) {
  std::string path = ScratchDir() + "/" + name;
  WriteSparseFile(path, file);
  return path;
}

int64_t FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return static_cast<int64_t>(file.tellg());
}

MeasureOptions Timeout(double seconds) {
  MeasureOptions options;
  options.timeout = seconds;
  return options;
}

// ---------------------------------------------------------------------------
// Positions outside 0 to 2^31 - 1.

// The walk's chunk at 2^31 - 1 has a size that carries the next position
// past 2^32; in 32 bits it wrapped to 4, inside the header, and the walk
// came back to its first chunk and listed the same chunks until the disk
// was full. The exact 64-bit end is past the end of the file: a cut chunk.
TEST(OutOfRange, WalkPastTwoToThe32EndsWithTheExactPosition) {
  const std::string path = WriteSparse("wrapwalk.o", WrappingWalkFile());
  const Measurement m = MeasureTool(SKARVEL_EXE, {path}, Timeout(10));
  ASSERT_FALSE(m.timed_out) << "did not end within 10 s; output so far " << m.out_bytes << " bytes";
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(WithoutTrailingNewline(m.err),
            "Failed to read chunk YYYY at offset 2147483647: its " +
                std::to_string(WRAPPING_WALK_TARGET - 2147483647 - 8) +
                " bytes of data run past the end of the file (2147483655 bytes)");
  EXPECT_EQ(m.out_head, "ACS Format: ZDoom Big\n*ZZZZ\n*YYYY\n");
}

TEST(OutOfRange, ChunkviewRefusesTheFileAsTooLarge) {
  const SparseFile file = WrappingWalkFile();
  const std::string path = WriteSparse("wrapwalk.o", file);
  const Measurement m = MeasureTool(CHUNKVIEW_EXE, {path}, Timeout(10));
  ASSERT_FALSE(m.timed_out);
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.out_head, "error: file too large: " + path + " (" + std::to_string(file.size) +
                           " bytes; at most 2147483647 can be viewed)\n");
}

// Small files whose loader computes a position outside 0 to 2^31 - 1 from
// the values in the file: the seek fails with the exact position. Negative
// positions keep their message; 2^31 - 1 itself is a position (the read
// there fails at the end of the file).
struct SeekCase {
  const char* name;
  std::string bytes;
  std::string err;
};


// The message for a ZZZZ chunk at 8 of `size` bytes in a file of 24.
std::string ChunkCut(int64_t size) {
  return "Failed to read chunk ZZZZ at offset 8: its " + std::to_string(size) +
         " bytes of data run past the end of the file (24 bytes)";
}

std::string HexenHeader(int64_t directory) { return std::string("ACS\0", 4) + Le32(directory) + std::string(16, '\0'); }

std::vector<SeekCase> SeekCases() {
  const std::string function = FuncEntry(0, 0, 0, 0);
  return {
      // The marker sits 4 bytes before the header offset, an int32 like
      // every offset of the format: the bytes 04 00 00 80 are -2147483644.
      {"header_offset_int32_min_plus_4", HexenHeader(0x80000004), SeekFailure(-TWO_31)},
      {"header_offset_minus_1", HexenHeader(0xFFFFFFFF), SeekFailure(-5)},
      {"marker_before_the_file", HexenHeader(2), SeekFailure(-2)},
      // The first chunk at 8: its data starts at 16.
      // A chunk whose end lies past the end of the file is a cut file,
      // found by subtraction before any sum is formed.
      {"chunk_size_int32_max", Indirect({ChunkWithSize("ZZZZ", "", 0x7FFFFFFF)}), ChunkCut(0x7FFFFFFF)},
      {"chunk_walk_to_2_to_the_31", Indirect({ChunkWithSize("ZZZZ", "", TWO_31 - 16)}), ChunkCut(TWO_31 - 16)},
      {"chunk_walk_to_2_to_the_31_minus_1", Indirect({ChunkWithSize("ZZZZ", "", TWO_31 - 17)}),
       ChunkCut(TWO_31 - 17)},
      // FUNC's data at 16, FNAM's at 32: a name 0x7FFFFFF0 bytes past it.
      {"function_name_past_2_to_the_31",
       Indirect({Chunk("FUNC", function), Chunk("FNAM", Le32(1) + Le32(0x7FFFFFF0))}),
       SeekFailure(int64_t{32} + 0x7FFFFFF0)},
      {"script_name_past_2_to_the_31",
       Indirect({Chunk("SPTR", ScriptEntry8(-1, 0, 0, 0)), Chunk("SNAM", Le32(1) + Le32(0x7FFFFFFF))}),
       SeekFailure(int64_t{32} + 0x7FFFFFFF)},
      {"function_code_before_the_file", Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, -8))}), SeekFailure(-8)},
      {"first_chunk_before_the_file",
       std::string("ACS\0", 4) + Le32(16) + Le32(-16) + "ACSE", SeekFailure(-16)},
  };
}

TEST(OutOfRange, EveryPositionSumIsExact) {
  for (const SeekCase& c : SeekCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile(std::string(c.name) + ".o", c.bytes);
    const Measurement m = MeasureTool(SKARVEL_EXE, {path}, Timeout(10));
    ASSERT_FALSE(m.timed_out);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(WithoutTrailingNewline(m.err), c.err);
  }
}

// ---------------------------------------------------------------------------
// Long tails without a terminator: chunkview's name and string dumps.

// Time for a dump whose every chunk looks for the end of one tail must grow
// with the file, not with chunks times tail. The file is made at 1x, 2x and
// 4x (chunks and tail both doubled); a search that starts again from each
// entry takes 4x and 16x, a linear one 2x and 4x. The limits allow 2.3x per
// doubling (5.3x at 4x): far below what a rescan takes at these sizes (the
// 1x file of FNAM is the 8 MiB file that took 16 s), and above what noise
// on a loaded machine makes of the best of three processor times.
struct TailCase {
  const char* name;
  TailKind kind;
  int64_t chunks;  // at 1x
  int64_t tail;
};

TEST(Tails, DumpTimeGrowsWithTheFile) {
  const TailCase cases[] = {
      {"FNAM", TAIL_FNAM, 262144, 4 * MIB},
      {"MEXP", TAIL_MEXP, 262144, 4 * MIB},
      {"STRL", TAIL_STRL, 174763, 4 * MIB},
      {"STRE", TAIL_STRE, 16384, 4 * MIB},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (int scale : {1, 2, 4}) {
      paths.push_back(WriteFile(std::string(c.name) + "-" + std::to_string(scale) + ".o",
                                TailFile(c.kind, c.chunks * scale, c.tail * scale)));
    }
    // A rescan runs for minutes at 2x; 30 s per run is far beyond the
    // linear dump even in a sanitizer build.
    MeasureOptions options = Timeout(30);
    double best[3] = {1e9, 1e9, 1e9};
    for (int run = 0; run < 3; run++) {
      for (size_t k = 0; k < 3; k++) {
        const Measurement m = MeasureTool(CHUNKVIEW_EXE, {paths[k]}, options);
        ASSERT_FALSE(m.timed_out) << "scale " << (1 << k) << " did not end within 30 s";
        ASSERT_EQ(m.status, 0) << m.out_head;
        // Every chunk's string is cut: the dump ends at the tail.
        if (run == 0 && k == 0) {
      EXPECT_NE(m.out_head.find("** cut: the item at file offset"), std::string::npos);
    }
        best[k] = std::min(best[k], m.cpu);
      }
    }
    // At 1x the linear dump takes 0.02 to 0.05 s, where a loaded machine
    // moves the best of three by tens of milliseconds: times below 0.05 s
    // count as 0.05 s. A rescan takes seconds at 1x and minutes at 2x.
    // Under AddressSanitizer the times are the sanitizer's, and the suite's
    // other tests load the machine as they run beside this one: there only
    // the 30 s limit above stands (a rescan takes minutes at 2x), as the
    // complexity check skips such builds.
    if (TOOLS_UNDER_ADDRESS_SANITIZER) continue;
    const double floor = 0.05;
    EXPECT_LE(best[1], 2.3 * std::max(best[0], floor)) << best[0] << " s -> " << best[1] << " s";
    EXPECT_LE(best[2], 2.3 * 2.3 * std::max(best[0], floor)) << best[0] << " s -> " << best[2] << " s";
  }
}

// ---------------------------------------------------------------------------
// Names: memory and allocation failure.

// 20,000 imported functions whose FNAM offsets all point at one name of
// 100,000 bytes (a 340 KB file): a copy of the name per function took
// 1.96 GB. The listing (2 GB of function headers) is counted, not kept.
TEST(Names, SharedNameIsKeptOnce) {
  constexpr int64_t functions = 20000;
  constexpr int64_t length = 100000;
  const std::string path = WriteFile("sharedname.o", SharedNameFile(functions, length));
  MeasureOptions options = Timeout(120);
  options.histogram = true;
  const Measurement m = MeasureTool(SKARVEL_EXE, {path}, options);
  ASSERT_FALSE(m.timed_out);
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.err, "");
  const std::string chunk_list = "ACS Format: ZDoom Big\nFUNC\nFNAM\n";
  // "void " + name + "(void)\n{\n}\n\n" per function.
  EXPECT_EQ(m.out_bytes, chunk_list.size() + functions * (length + 17));
  EXPECT_EQ(m.out_counts['A'], static_cast<uint64_t>(functions * length) + 2);  // + "ACS", "FNAM"
  EXPECT_EQ(m.out_head.substr(0, chunk_list.size() + 9), chunk_list + "void AAAA");
  if (!TOOLS_UNDER_ADDRESS_SANITIZER) {
    EXPECT_LE(m.peak_rss, SkarvelMemoryLimit(functions)) << "peak " << m.peak_rss << " bytes";
  }
}

// Under an address-space limit of 1 GB the same file ends as it does
// without one (it took 1.96 GB and ended with std::bad_alloc and an abort).
TEST(Names, SharedNameUnderAddressSpaceLimit) {
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
  const std::string path = WriteFile("sharedname.o", SharedNameFile(20000, 100000));
  MeasureOptions options = Timeout(120);
  options.address_limit = 1000 * MIB;
  const Measurement m = MeasureTool(SKARVEL_EXE, {path}, options);
  ASSERT_FALSE(m.timed_out);
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.err, "");
}

// A model larger than the address space allows: every limit at which the
// tool can start at all ends either with the whole listing or with the one
// allocation message and status 1, never with an abort; and at least one
// of them is small enough to fail.
TEST(Names, AllocationFailureIsAMessage) {
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
  constexpr int64_t functions = int64_t{4} * 1000 * 1000;
  std::string entries;
  entries.reserve(static_cast<size_t>(functions * 8));
  for (int64_t i = 0; i < functions; i++) entries += FuncEntry(0, 0, 0, 0);
  const std::string path = WriteFile("manyfunctions.o", Indirect({Chunk("FUNC", entries)}));
  const std::string trivial = WriteFile("trivial.o", Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 0))}));
  uint64_t listing = std::string("ACS Format: ZDoom Big\nFUNC\n").size();
  for (int64_t i = 1; i <= functions; i++) listing += 5 + 5 + std::to_string(i).size() + 6 + 6;
  int failures = 0;
  int starts = 0;
  for (int64_t limit : {16, 24, 32, 48, 64, 96, 128, 256, 512}) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " MiB");
    MeasureOptions options = Timeout(60);
    options.address_limit = limit * MIB;
    if (MeasureTool(SKARVEL_EXE, {trivial}, options).status != 0) continue;
    starts++;
    const Measurement m = MeasureTool(SKARVEL_EXE, {path}, options);
    ASSERT_FALSE(m.timed_out);
    if (m.status == 0) {
      EXPECT_EQ(m.out_bytes, listing);
      EXPECT_EQ(m.err, "");
    } else {
      EXPECT_EQ(m.status, 1);
      EXPECT_EQ(WithoutTrailingNewline(m.err), "Failed to allocate memory: Cannot allocate memory");
      failures++;
    }
  }
  EXPECT_GT(starts, 0) << "the tool did not start under any of the limits";
  EXPECT_GT(failures, 0) << "no limit was small enough to make an allocation fail";
}

// An FNAM count of 0x20000001 with the whole offset table in the file
// (sparse, 2 GiB): 4 * count does not fit an int, which
// UndefinedBehaviorSanitizer reported as a signed overflow (the sanitizer
// build runs this test too). The table's last entries lie past 2^31 - 1,
// and the last offset points 2^31 - 1 bytes past the data: the run fails
// with the seek to one or the other (a reader that goes back to the table
// in batches meets the first), or ends normally if unused names are not
// looked at; never with a sanitizer's report.
TEST(Names, HugeNameCountHasNoOverflow) {
  const std::string path = WriteSparse("hugecount.o", HugeNameCountFile());
  const Measurement m = MeasureTool(SKARVEL_EXE, {path}, Timeout(540));
  ASSERT_FALSE(m.timed_out);
  EXPECT_EQ(m.err.find("runtime error"), std::string::npos) << m.err;
  EXPECT_EQ(m.err.find("Sanitizer"), std::string::npos) << m.err;
  if (m.status == 0) {
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(m.out_bytes, std::string("ACS Format: ZDoom Big\nFUNC\nFNAM\nvoid \x01(void)\n{\n}\n\n").size());
  } else {
    EXPECT_EQ(m.status, 1);
    const std::string err = WithoutTrailingNewline(m.err);
    EXPECT_TRUE(err == SeekFailure(HugeNameCountBatchTarget()) || err == SeekFailure(HugeNameCountTarget())) << err;
  }
}

// ---------------------------------------------------------------------------
// What the file lists but nothing uses takes no memory.

// 4 million chunks of size 0 with distinct ids (a 32 MB file) took 442 MB:
// every chunk was kept. The list is printed as the walk goes.
TEST(Unused, DistinctChunksAreNotKept) {
  constexpr int64_t count = int64_t{4} * 1000 * 1000;
  const std::string path = WriteFile("zerochunks.o", DistinctZeroChunksFile(count));
  const Measurement m = MeasureTool(SKARVEL_EXE, {path}, Timeout(120));
  ASSERT_FALSE(m.timed_out);
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.out_bytes, 22 + 6 * count);  // the format line, "*" + id per chunk
  if (!TOOLS_UNDER_ADDRESS_SANITIZER) {
      EXPECT_LE(m.peak_rss, SkarvelMemoryLimit(0));
    }
  const Measurement v = MeasureTool(CHUNKVIEW_EXE, {"-l", path}, Timeout(120));
  ASSERT_FALSE(v.timed_out);
  EXPECT_EQ(v.status, 0);
  if (!TOOLS_UNDER_ADDRESS_SANITIZER) {
      EXPECT_LE(v.peak_rss, FileSize(path) + 8 * MIB);
    }
}

// 4 million names in an FNAM that no function uses took 253 MB for a
// listing of three lines.
TEST(Unused, UnusedNamesAreNotKept) {
  constexpr int64_t count = int64_t{4} * 1000 * 1000;
  const std::string path = WriteFile("unusednames.o", UnusedNamesFile(count));
  MeasureOptions options = Timeout(120);
  options.keep_head = 1024;
  const Measurement m = MeasureTool(SKARVEL_EXE, {path}, options);
  ASSERT_FALSE(m.timed_out);
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.out_head, "ACS Format: ZDoom Big\nFUNC\nFNAM\n");
  if (!TOOLS_UNDER_ADDRESS_SANITIZER) {
      EXPECT_LE(m.peak_rss, SkarvelMemoryLimit(0));
    }
}

// ---------------------------------------------------------------------------
// An output path that is standard output.

// `skarvel module.o /dev/stdout > x` opened the path again with truncation:
// the listing overwrote the format line and chunk list, and `>>` emptied the
// log. A path naming standard output's file writes the listing into the
// standard output stream, exactly as if no path was given.
TEST(OutputPath, StandardOutputByNameIsStandardOutput) {
  const std::string module = WriteFile("module.o", SmallModule());
  const std::string dir = ScratchDir();
  MeasureOptions plain = Timeout(30);
  plain.stdout_path = dir + "/plain.txt";
  const Measurement reference = MeasureTool(SKARVEL_EXE, {module}, plain);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string expected = ReadWholeFile(plain.stdout_path);
  ASSERT_NE(expected.find("script 1 (void)"), std::string::npos) << expected;

  for (const char* name : {"/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    MeasureOptions into = plain;
    into.stdout_path = dir + "/into.txt";
    const Measurement m = MeasureTool(SKARVEL_EXE, {module, name}, into);
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(ReadWholeFile(into.stdout_path), expected);

    const std::string previous = "an earlier line of the log\n";
    MeasureOptions append = plain;
    append.stdout_path = dir + "/log.txt";
    append.append_stdout = true;
    std::ofstream(append.stdout_path, std::ios::binary) << previous;
    const Measurement a = MeasureTool(SKARVEL_EXE, {module, name}, append);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(ReadWholeFile(append.stdout_path), previous + expected);

    // Standard output a pipe: the same bytes as without a path.
    MeasureOptions piped = Timeout(30);
    piped.keep_head = SIZE_MAX;
    const Measurement p = MeasureTool(SKARVEL_EXE, {module, name}, piped);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out_head, expected);
  }
}

}  // namespace

}  // namespace acs
