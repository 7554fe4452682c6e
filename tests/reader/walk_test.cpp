// Recognition and the chunk walk under both tools' rules, and the table
// entries under both dialects.
#include <gtest/gtest.h>

#include <cerrno>

#include "reader/bytecursor.h"
#include "reader/chunkwalk.h"
#include "reader/decode.h"
#include "writer/objwriter.h"
#include "reader/recognize.h"
#include "reader/tables.h"
#include "tests/support/testbytes.h"

namespace acs {

using namespace std::string_literals;

namespace {

Cursor Over(const std::string& bytes) { return OpenCursor(MemorySource(bytes.data(), bytes.size())); }

struct Walked {
  std::vector<std::string> ids;
  WalkEnd end = WALK_GOING;
  int64_t end_position = 0;
};

Walked Walk(const std::string& bytes, int64_t start, WalkRule rule, bool pass_zero_runs = false) {
  Cursor c = Over(bytes);
  ChunkWalk walk = StartChunkWalk(start, rule);
  walk.pass_zero_runs = pass_zero_runs;
  ChunkHeader header;
  Walked walked;
  const std::string zero_id(4, '\0');
  while (NextChunk(c, &walk, &header)) {
    // Stepping, a run of zero headers is written as its first, as the walk
    // that passes runs returns it.
    const bool zero = header.size == 0 && std::string(header.id, 4) == zero_id;
    const bool repeat = zero && !pass_zero_runs && !walked.ids.empty() && walked.ids.back() == zero_id;
    if (!repeat) walked.ids.emplace_back(header.id, 4);
  }
  walked.end = walk.end;
  walked.end_position = walk.end_position;
  return walked;
}

}  // namespace

TEST(Recognition, BothRules) {
  const std::string indirect_big = Indirect({Chunk("SPTR", "")}, Words({1}));
  const std::string indirect_small = Indirect({}, "", true);
  const std::string direct_small = Direct({Chunk("FUNC", "")}, "", true);
  const std::string hexen = BuildObject({FORM_HEXEN, false, Words({1}), {}});
  struct Case {
    const char* name;
    std::string bytes;
    Container (*recognize)(Cursor&);
    bool recognised;
    ObjectForm form;
    CodeEncoding encoding;
    int64_t chunk_start;
  };
  const std::vector<Case> cases = {
      {"indirect_big_skarvel", indirect_big, RecognizeByMarker, true, FORM_INDIRECT, ENCODING_BIG, 12},
      {"indirect_big_chunkview", indirect_big, RecognizeInsideFile, true, FORM_INDIRECT, ENCODING_BIG, 12},
      {"indirect_small_chunkview", indirect_small, RecognizeInsideFile, true, FORM_INDIRECT, ENCODING_SMALL, 8},
      // Both take the direct form by its magic.
      {"direct_skarvel", direct_small, RecognizeByMarker, true, FORM_DIRECT, ENCODING_SMALL, 8},
      {"direct_chunkview", direct_small, RecognizeInsideFile, true, FORM_DIRECT, ENCODING_SMALL, 8},
      {"hexen_skarvel", hexen, RecognizeByMarker, true, FORM_HEXEN, ENCODING_BIG, 0},
      {"hexen_chunkview", hexen, RecognizeInsideFile, false, FORM_HEXEN, ENCODING_BIG, 0},
      // skarvel compares three bytes of the magic, chunkview four.
      {"acsx_skarvel", "ACSx" + indirect_big.substr(4), RecognizeByMarker, true, FORM_INDIRECT, ENCODING_BIG, 12},
      {"acsx_chunkview", "ACSx" + indirect_big.substr(4), RecognizeInsideFile, false, FORM_HEXEN, ENCODING_BIG, 0},
      {"text_skarvel", "hello, world", RecognizeByMarker, false, FORM_HEXEN, ENCODING_BIG, 0},
      {"short_chunkview", "ACSE", RecognizeInsideFile, false, FORM_HEXEN, ENCODING_BIG, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Cursor c = Over(k.bytes);
    const Container container = k.recognize(c);
    EXPECT_FALSE(Failed(c));
    EXPECT_EQ(container.recognised, k.recognised);
    if (!k.recognised) continue;
    EXPECT_EQ(container.form, k.form);
    if (k.form != FORM_HEXEN) {
      EXPECT_EQ(container.encoding, k.encoding);
      EXPECT_EQ(container.chunk_start, k.chunk_start);
    }
  }
}

TEST(Recognition, SkarvelFailsWhereChunkviewDeclines) {
  struct Case {
    const char* name;
    std::string bytes;
    ReadErrorKind kind;
    int64_t position;
  };
  const std::vector<Case> cases = {
      {"three_bytes", "ACS", READERROR_READ, 0},
      {"no_header_offset", "ACS\0\x01"s, READERROR_READ, 4},
      {"marker_before_start", "ACS\0"s + Words({2}), READERROR_SEEK, -2},
      {"header_offset_negative", "ACS\0"s + Words({0xFFFFFFFF}), READERROR_SEEK, -5},
      {"marker_past_end", "ACS\0"s + Words({100}), READERROR_READ, 96},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Cursor c = Over(k.bytes);
    EXPECT_FALSE(RecognizeByMarker(c).recognised);
    EXPECT_EQ(c.error.kind, k.kind);
    EXPECT_EQ(c.error.position, k.position);
    Cursor v = Over(k.bytes);
    EXPECT_FALSE(RecognizeInsideFile(v).recognised);
    EXPECT_FALSE(Failed(v));
  }
}

TEST(ChunkWalk, SkarvelStopsAtNonAlphanumericIdAndNegativeSize) {
  const std::string two = "SPTR" + Words({0}) + "ab12" + Words({4}) + "xxxx" + "\x01" "BCD" + Words({0});
  Walked w = Walk(two, 0, WALK_UNTIL_NONALNUM);
  EXPECT_EQ(w.ids, (std::vector<std::string>{"SPTR", "ab12"}));
  EXPECT_EQ(w.end, WALK_DONE);
  // The chunk of negative size is returned, then the walk ends.
  w = Walk("AAAA" + Words({-16}) + "BBBB" + Words({0}), 0, WALK_UNTIL_NONALNUM);
  EXPECT_EQ(w.ids, (std::vector<std::string>{"AAAA"}));
  EXPECT_EQ(w.end, WALK_DONE);
  // The end of the file in place of an id is a read failure.
  w = Walk("AAAA" + Words({0}), 0, WALK_UNTIL_NONALNUM);
  EXPECT_EQ(w.end, WALK_FAILED);
  // A size that takes the next header beyond 2^31 - 1 is a seek failure
  // with the exact position, not a wrap back into the file.
  const std::string far = "ZZZZ" + Words({0x7FFFFFFF});
  Cursor c = Over(far);
  ChunkWalk walk = StartChunkWalk(0, WALK_UNTIL_NONALNUM);
  ChunkHeader header;
  EXPECT_TRUE(NextChunk(c, &walk, &header));
  EXPECT_FALSE(NextChunk(c, &walk, &header));
  EXPECT_EQ(c.error.kind, READERROR_SEEK);
  EXPECT_EQ(c.error.position, 8 + int64_t{0x7FFFFFFF});
}

// A run of zero headers passed at once ends where stepping over them
// header by header would: at the first header with a byte that is not
// zero, whatever its place in the eight bytes, or at the few bytes before
// the end that cannot hold a header.
TEST(ChunkWalk, ARunOfZeroHeadersEndsWhereSteppingWould) {
  const std::string zeros(size_t{8} * 5000, '\0');
  const std::string sptr = "SPTR" + Words({4}) + "abcd";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"chunk_after_run", sptr + zeros + sptr},
      {"run_to_the_end", sptr + zeros},
      {"run_then_three_bytes", sptr + zeros + std::string(3, '\0')},
      {"run_then_cut_header", sptr + zeros + std::string(1, '\x01') + std::string(1, '\0')},
      {"size_not_zero", zeros + std::string(4, '\0') + Words({8}) + "12345678" + sptr},
      {"last_byte_not_zero", zeros + std::string(7, '\0') + "\x01" + sptr},
      {"longer_than_a_block", std::string(size_t{8} * 70000, '\0') + "FUNC" + Words({0})},
      {"a_zero_header_alone", sptr + std::string(8, '\0') + sptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked stepped = Walk(c.bytes, 0, WALK_TO_END_OF_FILE, false);
    const Walked passed = Walk(c.bytes, 0, WALK_TO_END_OF_FILE, true);
    EXPECT_EQ(passed.ids, stepped.ids);
    EXPECT_EQ(passed.end, stepped.end);
    if (stepped.end == WALK_CUT) {
      EXPECT_EQ(passed.end_position, stepped.end_position);
    }
  }
}

TEST(ChunkWalk, ChunkviewWalksToTheEndOfTheFile) {
  // Any id, up to the end; a header that does not fit is a cut.
  Walked w = Walk("\x01\x02\x03\x04" + Words({0}) + "SPTR" + Words({2}) + "xy", 0, WALK_TO_END_OF_FILE);
  EXPECT_EQ(w.ids.size(), 2u);
  EXPECT_EQ(w.end, WALK_DONE);
  w = Walk("SPTR" + Words({0}) + "FUN", 0, WALK_TO_END_OF_FILE);
  EXPECT_EQ(w.ids.size(), 1u);
  EXPECT_EQ(w.end, WALK_CUT);
  EXPECT_EQ(w.end_position, 8);
  // A size of -8 or less stalls after its chunk; -7 moves on by one byte.
  w = Walk("AAAA" + Words({-8}) + "BBBB" + Words({0}), 0, WALK_TO_END_OF_FILE);
  EXPECT_EQ(w.ids, (std::vector<std::string>{"AAAA"}));
  EXPECT_EQ(w.end, WALK_STALLED);
  EXPECT_EQ(w.end_position, 0);
  w = Walk("AAAA" + Words({-7}) + std::string(8, 'B'), 0, WALK_TO_END_OF_FILE);
  EXPECT_EQ(w.ids.size(), 2u);
  // A start before the file is a header outside it.
  w = Walk("AAAA" + Words({0}), -4, WALK_TO_END_OF_FILE);
  EXPECT_EQ(w.end, WALK_CUT);
  EXPECT_EQ(w.end_position, -4);
}

}  // namespace acs
