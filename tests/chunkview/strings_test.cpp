// The string tables: quoting and escapes, the STRE unscrambling, and
// tables that reach past the end of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "format/chunks.h"
#include "chunkview/entry.h"
#include "textout/textout.h"

#include "tests/support/viewcase.h"

namespace acs {

namespace {

// A table of one string at data offset 16, its bytes as given.
std::string OneString(const std::string& stored) { return Words({0, 1, 0, 16}) + stored; }

}  // namespace

TEST(Strings, PlainAndScrambled) {
  const std::vector<std::string> texts = {"abc", "", "q\"r\r\nz\\\t\x80"};
  const std::string lines = "table-size=3\n[0] offset=24 \"abc\"\n[1] offset=28 \"\"\n"
                            "[2] offset=29 \"q\\\"r\\r\\nz\\\t\x80\"\n";
  // Offset 0 has the masks 00 00 01 01: the string there is "hi" and the
  // stored 01 ends it. Offset 16 has F0 F0 F1 F1.
  const std::string at_zero = std::string("hi\x01\0", 4) + Words({1, 0, 0});
  ExpectViews({
      {"strl", Direct({Chunk("STRL", StringTableBytes(texts, false))}), {}, BIG + "-- STRL (39)\n" + lines},
      {"stre", Direct({Chunk("STRE", StringTableBytes(texts, true))}), {}, BIG + "-- STRE (39)\n" + lines},
      {"stre_abc_at_16", Direct({Chunk("STRE", Words({0, 1, 0, 16}) + "\x91\x92\x92\xF1")}), {},
       BIG + "-- STRE (20)\ntable-size=1\n[0] offset=16 \"abc\"\n"},
      // The same bytes as STRL and as STRE: only the text between the quotes differs.
      {"stored_bytes_as_strl", Direct({Chunk("STRL", OneString(std::string("\x91\x92\xF1\0", 4)))}),
       {}, BIG + "-- STRL (20)\ntable-size=1\n[0] offset=16 \"\x91\x92\xF1\"\n"},
      {"stored_bytes_as_stre", Direct({Chunk("STRE", OneString(std::string("\x91\x92\xF1\0", 4)))}),
       {}, BIG + "-- STRE (20)\ntable-size=1\n[0] offset=16 \"ab\"\n"},
      {"stored_zero_is_no_end_in_stre", Direct({Chunk("STRE", OneString(std::string("\0\xF0", 2)))}),
       {}, BIG + "-- STRE (18)\ntable-size=1\n[0] offset=16 \"\xF0\"\n"},
      {"stored_zero_ends_strl", Direct({Chunk("STRL", OneString(std::string("\0\xF0", 2)))}), {},
       BIG + "-- STRL (18)\ntable-size=1\n[0] offset=16 \"\"\n"},
      {"stre_mask_zero_at_offset_0", Direct({Chunk("STRE", at_zero)}), {},
       BIG + "-- STRE (16)\ntable-size=1\n[0] offset=0 \"hi\"\n"},
      {"strl_at_offset_0", Direct({Chunk("STRL", at_zero)}), {},
       BIG + "-- STRL (16)\ntable-size=1\n[0] offset=0 \"hi\x01\"\n"},
      {"count_0", Direct({Chunk("STRL", Words({0, 0, 0, 16}) + Cstr("x"))}), {},
       BIG + "-- STRL (18)\ntable-size=0\n"},
      {"negative_count", Direct({Chunk("STRE", Words({0, -3, 0}))}), {},
       BIG + "-- STRE (12)\ntable-size=-3\n"},
  });
}

// Strings longer than the output buffer come out whole, escapes included.
TEST(Strings, LongerThanTheOutputBuffer) {
  std::string text, escaped;
  for (int i = 0; i < 3 * 1024 * 1024; i++) {
    const char ch = i % 1000 == 999 ? '"' : static_cast<char>('a' + i % 26);
    text += ch;
    escaped += ch == '"' ? "\\\"" : std::string(1, ch);
  }
  const std::string lines = "table-size=1\n[0] offset=16 \"" + escaped + "\"\n";
  const std::string size = std::to_string(16 + text.size() + 1);
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled);
    const std::string id = scrambled ? "STRE" : "STRL";
    const std::string path =
        WriteScratchFile("long.o", Direct({Chunk(id, StringTableBytes({text}, scrambled))}));
    const RunResult result = RunChunkview({path});
    EXPECT_TRUE(result.out == BIG + "-- " + id + " (" + size + ")\n" + lines);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(Strings, BoundsOfTheFile) {
  ExpectViews({
      {"offsets_past_end", Direct({Chunk("STRL", Words({0, 2, 0, 16}) + Cstr("x"))}), {},
       BIG + "-- STRL (18)\ntable-size=2\n[0] offset=16 \"x\"\n" + Cut(32)},
      {"offset_past_end", Direct({Chunk("STRE", Words({0, 1, 0, 1000}))}), {},
       BIG + "-- STRE (16)\ntable-size=1\n" + Cut(28)},
      {"offset_before_file", Direct({Chunk("STRL", Words({0, 1, 0, -1000}))}), {},
       BIG + "-- STRL (16)\ntable-size=1\n" + Cut(28)},
      {"unterminated_plain", Direct({Chunk("STRL", OneString("abc"))}), {},
       BIG + "-- STRL (19)\ntable-size=1\n" + Cut(28)},
      {"unterminated_scrambled", Direct({Chunk("STRE", OneString(std::string("\x91\x92\x92\0", 4)))}),
       {}, BIG + "-- STRE (20)\ntable-size=1\n" + Cut(28)},
      {"count_missing", Direct({Chunk("STRL", std::string("\0\0\0\0\x01\0", 6))}), {},
       BIG + "-- STRL (6)\n" + Cut(20)},
  });
}

namespace {

// `count` one-entry name lists (FNAM, MEXP) or string tables (STRL, STRE),
// each pointing at the start of one tail of `tail` bytes that holds no
// terminator: for the plain kinds a run of "A", for STRE bytes laid out so
// that none of them unscrambles to zero under the key of any entry.
std::string OneLongTail(const char* kind, int count, int tail) {
  const bool table = std::string(kind) == "STRL" || std::string(kind) == "STRE";
  const int chunk_bytes = table ? 24 : 16;
  const int64_t start = 8 + int64_t{count} * chunk_bytes;
  std::string file = "ACSE" + Le32(8);
  std::vector<bool> classes(256);
  for (int i = 0; i < count; i++) {
    const int64_t base = 8 + int64_t{i} * chunk_bytes + 8;
    const int64_t offset = start - base;
    file += kind + (table ? Words({16, 0, 1, 0, offset}) : Words({8, 1, offset}));
    classes[static_cast<uint8_t>(StreMask(static_cast<int32_t>(offset), 0) -
                                 static_cast<uint8_t>((start + (start & 1)) >> 1))] = true;
  }
  int keep = 0;
  while (classes[keep]) keep++;
  for (int64_t x = start; x < start + tail; x++) {
    const bool stre = std::string(kind) == "STRE";
    file += stre ? static_cast<char>(keep + ((x + (start & 1)) >> 1)) : 'A';
  }
  return file;
}

double SecondsToView(const std::string& file) {
  double best = 1e9;
  for (int run = 0; run < 3; run++) {
    TextOut out;
    EXPECT_TRUE(OpenText(&out, NowhereSink()));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ViewImage(reinterpret_cast<const unsigned char*>(file.data()),
                        static_cast<int32_t>(file.size()), ChunkviewOptions{}, out),
              0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

// Many entries into one long unterminated tail: each would scan the rest of
// the file again (quadratic: 16 times the time at 4 times the size). The
// search for terminators is linear over the run; a generous bound keeps a
// noisy machine from failing the test.
TEST(Strings, ManyEntriesIntoOneUnterminatedTailTakeLinearTime) {
  for (const char* kind : {"FNAM", "MEXP", "STRL", "STRE"}) {
    SCOPED_TRACE(kind);
    const std::string once = OneLongTail(kind, 8192, 128 << 10);
    const std::string four = OneLongTail(kind, 4 * 8192, 4 * (128 << 10));
    // Every entry is cut: no terminator was found.
    TextOut out;
    std::string text;
    ASSERT_TRUE(OpenText(&out, StringSink(&text)));
    ChunkviewOptions options;
    options.chunk_name = kind;
    ASSERT_EQ(ViewImage(reinterpret_cast<const unsigned char*>(once.data()),
                        static_cast<int32_t>(once.size()), options, out),
              0);
    ASSERT_EQ(FinishText(out), 0);
    size_t cuts = 0;
    for (size_t at = text.find("** cut"); at != std::string::npos; at = text.find("** cut", at + 1)) {
      cuts++;
    }
    EXPECT_EQ(cuts, 8192u);
    const double t1 = SecondsToView(once);
    const double t4 = SecondsToView(four);
    EXPECT_LT(t4, 8 * t1 + 0.05) << t1 << " s at 1x, " << t4 << " s at 4x";
  }
}

}  // namespace acs
