// Recognition of the container forms, the chunk walk and reading the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/viewcase.h"

namespace acs {

namespace {

const std::string aray = Words({3, 7});
const std::string aray_dump = "-- ARAY (8)\nindex=3 size=7\n";

}  // namespace

TEST(Container, Forms) {
  // In the indirect form the walk ends where the first-chunk offset and the
  // marker begin: they are the wrapper, not one more chunk.
  ExpectViews({
      {"direct_big", Direct({Chunk("ARAY", aray)}), {}, BIG + aray_dump},
      {"direct_small", Direct({Chunk("ARAY", aray)}, "", true), {}, SMALL + aray_dump},
      {"indirect_big", Indirect({Chunk("ARAY", aray)}), {},
       "format: ACSE (indirect)\n" + aray_dump},
      {"indirect_small_with_code", Indirect({Chunk("ARAY", aray)}, "CODE", true),
       {"-l", FILE_ARG}, "format: ACSe (indirect)\n-- ARAY (8)\n"},
      {"hexen", BuildObject({FORM_HEXEN, false, "CODE", {}}), {},
       "error: unsupported format\n", 1},
      {"acs0_without_marker", "ACS" + std::string(1, '\0') + Words({16, 0, 0}), {},
       "error: unsupported format\n", 1},
      {"acs0_marker_in_lower_case", "ACS" + std::string(1, '\0') + Words({16, 8}) + "acse", {},
       "error: unsupported format\n", 1},
      {"unknown_magic", "ACSX" + Words({8}), {}, "error: unsupported format\n", 1},
      {"magic_in_lower_case", "acse" + Words({8}), {}, "error: unsupported format\n", 1},
  });
}

TEST(Container, Walk) {
  const std::string zero_in_id("FU\0C", 4);
  ExpectViews({
      {"empty_code_area", Direct({Chunk("ARAY", aray), Chunk("SVCT", "")}), {"-l", FILE_ARG},
       BIG + "-- ARAY (8)\n-- SVCT (0)\n"},
      {"chunk_of_size_zero_then_next", Direct({Chunk("SVCT", ""), Chunk("ARAY", aray)}), {},
       BIG + "-- SVCT (0)\n" + aray_dump},
      {"chunkstart_at_end_list", "ACSE" + Words({8}), {"-l", FILE_ARG}, BIG},
      {"chunkstart_at_end_dump", "ACSE" + Words({8}), {}, BIG},
      {"chunkstart_beyond_end_dump", "ACSE" + Words({1000, 0}), {}, BIG},
      {"chunkstart_beyond_end_select", "ACSE" + Words({1000}), {"-c", "func", FILE_ARG},
       BIG + "error: `func` chunk not found\n", 1},
      {"same_id_twice_and_lower_case", Direct({Chunk("ARAY", aray), Chunk("aray", Words({4, 5}))}),
       {"-c", "Aray", FILE_ARG}, BIG + aray_dump + "-- aray (8)\nindex=4 size=5\n"},
      {"unsupported_ids", Direct({Chunk("SNAX", Cstr("x")), Chunk(zero_in_id, ""), Chunk("ARAY", aray)}),
       {}, BIG + "-- SNAX (2)\nchunk not supported\n-- FU\\x00C (0)\nchunk not supported\n" + aray_dump},
      // No id byte goes raw to the terminal: an escape sequence, a byte
      // above 0x7E and the backslash are written \xHH.
      {"unprintable_ids_escaped",
       Direct({Chunk(std::string("\x1B[2J", 4), ""), Chunk("A\xE9\\\x7F", ""), Chunk("ARAY", aray)}),
       {"-l", FILE_ARG}, BIG + "-- \\x1b[2J (0)\n-- A\\xe9\\x5c\\x7f (0)\n-- ARAY (8)\n"},
      {"zero_byte_in_id_matches_nothing", Direct({Chunk(zero_in_id, "")}), {"-c", "FU", FILE_ARG},
       BIG + "error: unsupported chunk: FU\n", 1},
  });
}

// Recognition never reads outside the file: bytes beyond it match no magic
// and no marker.
TEST(Container, BoundsOfRecognition) {
  const std::string acs0 = "ACS" + std::string(1, '\0');
  ExpectViews({
      {"empty_file", "", {}, "error: unsupported format\n", 1},
      {"magic_only", "ACSE", {}, "error: unsupported format\n", 1},
      {"header_one_byte_short", std::string("ACSE\x08\x00\x00", 7), {},
       "error: unsupported format\n", 1},
      {"marker_pair_fits", acs0 + Words({16, 8}) + "ACSE", {}, "format: ACSE (indirect)\n"},
      {"marker_past_end_of_file", acs0 + Words({18, 8}) + "ACSE", {},
       "error: unsupported format\n", 1},
      {"marker_far_outside", acs0 + Words({1 << 30, 8}) + "ACSE", {},
       "error: unsupported format\n", 1},
      {"marker_pair_before_file", acs0 + Words({4}), {}, "error: unsupported format\n", 1},
      {"negative_header_offset", acs0 + Words({-8, 8}) + "ACSE", {},
       "error: unsupported format\n", 1},
  });
}

// The walk stops, with a notice, where the next chunk header does not fit
// in the file or where a size would not move it forward.
TEST(Container, BoundsOfTheWalk) {
  const std::string one_chunk = Direct({Chunk("ARAY", aray)});
  ExpectViews({
      {"negative_chunkstart", "ACSE" + Words({-3, 0}), {"-l", FILE_ARG}, BIG + Cut(-3)},
      {"negative_chunkstart_select", "ACSE" + Words({-3}), {"-c", "aray", FILE_ARG},
       BIG + Cut(-3) + "error: `aray` chunk not found\n", 1},
      {"indirect_negative_chunkstart", "ACS" + std::string(1, '\0') + Words({16, -100}) + "ACSe",
       {}, "format: ACSe (indirect)\n" + Cut(-100)},
      {"truncated_chunk_header", one_chunk + "SPTR\x08", {"-l", FILE_ARG},
       BIG + "-- ARAY (8)\n" + Cut(24)},
      {"truncated_chunk_header_dump", one_chunk + "S", {}, BIG + aray_dump + Cut(24)},
      {"chunk_data_past_end_listed", Direct({ChunkWithSize("ARAY", aray, 16)}), {"-l", FILE_ARG},
       BIG + "-- ARAY (16)\n"},
      {"chunk_data_past_end_dumped", Direct({ChunkWithSize("ARAY", aray, 16)}), {},
       BIG + "-- ARAY (16)\nindex=3 size=7\n" + Cut(24)},
      {"size_minus_8_stands_still", Direct({ChunkWithSize("LOAD", "", -8)}), {},
       BIG + "-- LOAD (-8)\n" + Stall(8, -8)},
      {"size_minus_100_goes_back", Direct({Chunk("ARAY", aray), ChunkWithSize("SVCT", "", -100)}),
       {"-l", FILE_ARG}, BIG + "-- ARAY (8)\n-- SVCT (-100)\n" + Stall(24, -100)},
      {"size_minus_7_moves_one_byte", Direct({ChunkWithSize("LOAD", "", -7)}) + "SVCT", {"-l", FILE_ARG},
       BIG + "-- LOAD (-7)\n-- OAD\\xf9 (1409286143)\n"},
  });
}

TEST(Container, FileThatCannotBeRead) {
  const std::string dir = ScratchDir();
  RunResult result = RunChunkview({dir});
  EXPECT_EQ(result.out, "error: failed to read file: " + dir + "\n");
  EXPECT_EQ(result.status, 1);

  // /sys files claim 4096 bytes and hold fewer: a short read.
  const std::string sys_file = "/sys/devices/system/cpu/online";
  struct stat info {};
  if (stat(sys_file.c_str(), &info) != 0 || info.st_size != 4096) {
    GTEST_SKIP() << "no " << sys_file << " of 4096 bytes here";
  }
  result = RunChunkview({sys_file});
  EXPECT_EQ(result.out, "error: failed to read file: " + sys_file + "\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Container, FileOfTwoGibibytes) {
  // Sparse: it takes no room on the disk, and chunkview must refuse it
  // before allocating anything.
  const std::string path = ScratchDir() + "/big.o";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ASSERT_EQ(truncate(path.c_str(), 2147483648LL), 0);
  const RunResult result = RunChunkview({"-l", path});
  EXPECT_EQ(result.out, "error: file too large: " + path +
                            " (2147483648 bytes; at most 2147483647 can be viewed)\n");
  EXPECT_EQ(result.status, 1);
}

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif

TEST(Container, BufferThatCannotBeAllocated) {
  const std::string path = ScratchDir() + "/large.o";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ASSERT_EQ(truncate(path.c_str(), 2147483647LL), 0);
  // Limit the address space to 1 GiB, or under AddressSanitizer (which needs
  // far more address space) its largest allocation.
#ifdef SANITIZED_BUILD
  const std::string limit =
      "ASAN_OPTIONS=$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=1024 ";
#else
  const std::string limit = "ulimit -v 1048576 && ";
#endif
  const RunResult result =
      RunTool("/bin/sh", {"-c", limit + "exec \"$0\" \"$1\"", CHUNKVIEW_EXE, path});
  EXPECT_EQ(result.out, "error: not enough memory to read file: " + path + " (2147483647 bytes)\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace acs
