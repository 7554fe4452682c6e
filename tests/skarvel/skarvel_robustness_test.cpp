// Broken and hostile files: every one ends with the listing or with one of
// the failure messages, never a crash, a hang or garbage.
#include <gtest/gtest.h>

#include <regex>

#include "tests/skarvel/skarvelcase.h"

#include "format/container.h"
#include "format/pcodes.h"

namespace acs {

namespace {

std::string ChunkBytes(const std::string& id, const std::string& data) {
  return id + Le32(static_cast<int64_t>(data.size())) + data;
}

// A file with the marker right after the header and the chunks after the
// code, so that a cut at any length lands in some part the loader or the
// decoder reads: chunk headers, entries, name lists, code bodies. The walk
// ends at four zero bytes.
std::string RichFile(bool compact) {
  CodeWriter code;
  code.compact = compact;
  auto at = [&] { return Here(code) + 8; };  // the code starts at file offset 16
  auto op = [&](int pcode, const std::vector<int>& bytes) {
    EmitPcode(code, pcode);
    for (int b : bytes) compact ? EmitByte(code, b) : EmitInt(code, b);
  };
  const int func = at();
  op(PCD_PUSHSCRIPTVAR, {0});
  op(PCD_CALL, {1});
  EmitPcode(code, PCD_IFGOTO);
  const size_t target = code.bytes.size();
  EmitInt(code, 0);
  op(PCD_RETURNVOID, {});
  op(PCD_CASEGOTOSORTED, {});
  EmitAlign(code);  // file positions are Here() + 8, the same modulo 4
  EmitInt(code, 1);
  EmitInt(code, 3);
  EmitInt(code, func);
  code.bytes.replace(target, 4, Le32(at()));
  op(PCD_PUSHBYTES, {2, 7, 9});
  op(PCD_LSPEC5DIRECTB, {1, 2, 3, 4, 5, 6});
  op(PCD_GOTOSTACK, {});
  op(PCD_RETURNVAL, {});
  const int script = at();
  op(PCD_PUSHNUMBER, {});
  EmitInt(code, -5);
  op(PCD_CALLFUNC, {});
  compact ? EmitByte(code, 2) : EmitInt(code, 2);
  compact ? EmitShort(code, 3) : EmitInt(code, 3);
  op(PCD_TERMINATE, {});

  const int first_chunk = 16 + static_cast<int>(code.bytes.size());
  const std::string chunks =
      ChunkBytes("SPTR", ScriptEntry8(1, 0, 0, script) + ScriptEntry8(-1, 1, 2, func) +
                             ScriptEntry8(-1, 0, 0, script)) +
      ChunkBytes("SNAM", NameList({"Intro"})) +
      ChunkBytes("FUNC", FuncEntry(1, 2, 0, func) + FuncEntry(0, 0, 1, 0) + FuncEntry(2, 0, 1, script)) +
      ChunkBytes("FNAM", NameList({"First", "", "Third"})) + ChunkBytes("MINI", Le32(0) + Le32(9));
  return std::string("ACS\0", 4) + Le32(16) + Le32(first_chunk) + (compact ? "ACSe" : "ACSE") +
         code.bytes + chunks + Le32(0);
}

bool IsFailureMessage(const std::string& text) {
  static const std::regex messages(
      "(Failed to read (1|2|4) bytes: unexpected end of file|"
      "Failed to read [^\n]+ at offset [0-9]+: [^\n]+ past the end of the file \\([0-9]+ bytes\\)|"
      "Failed to seek to offset -?[0-9]+: Invalid argument)\n");
  return std::regex_match(text, messages);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(Robustness, RichFilesListCompletely) {
  // The files the other tests cut and flip are themselves sound.
  for (bool compact : {true, false}) {
    const InProcessResult result = RunInProcess(RichFile(compact));
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.standard, (compact ? SMALLFORMAT : BIGFORMAT) + "SPTR\nSNAM\nFUNC\nFNAM\n*MINI\n");
    EXPECT_NE(result.listing.find("void First(int arg)\n{\n"), std::string::npos) << result.listing;
    EXPECT_NE(result.listing.find("int _func2(void)\n{\n}\n\n"), std::string::npos);
    EXPECT_NE(result.listing.find("CASEGOTOSORTED\n"), std::string::npos);
    EXPECT_NE(result.listing.find("CALL _func2\n"), std::string::npos);
    // Both scripts numbered -1 are the first name.
    EXPECT_NE(result.listing.find("script \"Intro\" (int arg1, int arg2)"), std::string::npos);
    EXPECT_NE(result.listing.find("script \"Intro\" (void)"), std::string::npos);
    EXPECT_TRUE(result.listing.size() > 200 && result.listing.substr(result.listing.size() - 3) == "}\n\n");
  }
}

TEST(Robustness, CutAtEveryLength) {
  // The program itself on every prefix: the run fails with one of the
  // messages, and what it wrote before is the beginning of the full output.
  const std::string file = RichFile(true);
  const std::string path = WriteScratchFile("cut.o", file);
  const RunResult full = RunSkarvel({path});
  ASSERT_EQ(full.status, 0);
  ASSERT_EQ(full.err, "");
  for (size_t length = 0; length < file.size(); length++) {
    SCOPED_TRACE(length);
    const std::string cut_path = WriteScratchFile("cut.o", file.substr(0, length));
    const RunResult result = RunSkarvel({cut_path});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(IsFailureMessage(result.err)) << result.err;
    EXPECT_TRUE(StartsWith(full.out, result.out));
  }
  // The big encoding in process, where the sanitizers watch every cut.
  const std::string big = RichFile(false);
  const InProcessResult big_full = RunInProcess(big);
  ASSERT_EQ(big_full.failure, "");
  for (size_t length = 0; length < big.size(); length++) {
    SCOPED_TRACE(length);
    const InProcessResult result = RunInProcess(big.substr(0, length));
    EXPECT_TRUE(IsFailureMessage(result.failure)) << result.failure;
    EXPECT_TRUE(StartsWith(big_full.standard, result.standard));
    EXPECT_TRUE(StartsWith(big_full.listing, result.listing));
  }
}

TEST(Robustness, FlippedHeaderBytes) {
  // Every bit of the header, the first-chunk offset and marker, and the
  // first chunk header, one at a time.
  for (bool compact : {true, false}) {
    const std::string file = RichFile(compact);
    const size_t first_chunk = static_cast<size_t>(LoadInt32(reinterpret_cast<const unsigned char*>(file.data()) + 8));
    std::vector<size_t> positions;
    for (size_t i = 0; i < 16; i++) positions.push_back(i);
    for (size_t i = 0; i < 8; i++) positions.push_back(first_chunk + i);
    for (size_t position : positions) {
      for (int bit = 0; bit < 8; bit++) {
        SCOPED_TRACE(std::to_string(position) + " bit " + std::to_string(bit));
        std::string flipped = file;
        flipped[position] = static_cast<char>(flipped[position] ^ (1 << bit));
        const InProcessResult result = RunInProcess(flipped);
        EXPECT_TRUE(result.failure.empty() || IsFailureMessage(result.failure)) << result.failure;
        if (result.failure.empty() && position < 3) {
          EXPECT_EQ(result.standard + result.listing, "");  // no longer an object file
        }
      }
    }
  }
}

TEST(Robustness, HostileCountsAndJumps) {
  // Counts of 2^31 - 1 fail where the file ends, without first setting
  // anything aside for them; jumps in any direction end within 101 lines.
  const std::string hex_end = Le32(0);
  const auto words = Words;
  const std::string script = ScriptEntry8(1, 0, 0, 8);
  struct Case {
    const char* name;
    std::string file;
    int status;
  };
  const std::vector<Case> cases = {
      {"name_count", Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", words({0x7FFFFFFF}))}), 1},
      {"script_name_count", Indirect({Chunk("SPTR", ""), Chunk("SNAM", words({0x7FFFFFFF, 0}))}), 1},
      {"pushbytes_count", Indirect({Chunk("SPTR", script)}, words({PCD_PUSHBYTES, 0x7FFFFFFF, 1})), 1},
      {"case_count", Indirect({Chunk("SPTR", script)}, words({PCD_CASEGOTOSORTED, 0x7FFFFFFF, 1})), 1},
      {"sptr_size", Indirect({ChunkWithSize("SPTR", "", 0x7FFFFFF8)}), 1},
      {"func_size_negative", Indirect({ChunkWithSize("FUNC", FuncEntry(0, 0, 0, 8), -0x7FFFFFF8)}), 0},
      {"jump_to_itself", Indirect({Chunk("SPTR", script)}, words({PCD_GOTO, 8})), 0},
      {"jump_far_forward", Indirect({Chunk("SPTR", script)}, words({PCD_IFGOTO, 0x7FFFFFFF}) + std::string(500, '\0')),
       0},
      {"jump_far_back", Indirect({Chunk("SPTR", script)}, words({PCD_IFNOTGOTO, -0x7FFFFFFF - 1, PCD_TERMINATE})), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = RunSkarvel({WriteScratchFile("hostile.o", c.file)});
    EXPECT_EQ(result.status, c.status);
    // A completed run may end with the note on bodies cut at the limit.
    EXPECT_TRUE(c.status == 0 ? result.err.empty() || result.err.starts_with("note: ") : IsFailureMessage(result.err))
        << result.err;
    EXPECT_LT(result.out.size(), 20000u);
  }
}

TEST(Robustness, ManyRunsInOneProcess) {
  // Runs that fail half-way leave nothing behind for the next one.
  const std::string file = RichFile(true);
  const InProcessResult first = RunInProcess(file);
  for (size_t length = 0; length < file.size(); length += 7) RunInProcess(file.substr(0, length));
  const InProcessResult again = RunInProcess(file);
  EXPECT_EQ(again.failure, first.failure);
  EXPECT_EQ(again.standard, first.standard);
  EXPECT_EQ(again.listing, first.listing);
}

TEST(Robustness, BodiesSharingALargeCaseTable) {
  // Twenty thousand scripts on one body whose case table holds two million
  // cases: each body costs the same as a small one. Read case by case, the
  // tables would take hundreds of gigabytes of reading.
  constexpr int CASES = 2000000;
  constexpr int SCRIPTS = 20000;
  CodeWriter code;
  EmitWords(code, PCD_CASEGOTOSORTED, {CASES});
  code.bytes.append(static_cast<size_t>(CASES) * 8, '\0');
  EmitWords(code, PCD_TERMINATE, {});
  std::string entries;
  for (int i = 0; i < SCRIPTS; i++) entries += ScriptEntry8(i, 0, 0, 8);
  const std::string path = WriteScratchFile("cases.o", Indirect({Chunk("SPTR", entries)}, code.bytes));
  const RunResult result = RunSkarvel({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string lines = Line(8, "CASEGOTOSORTED") + Line(16 + CASES * 8, "TERMINATE");
  std::string expected = BIGFORMAT + "SPTR\n";
  for (int i = 0; i < SCRIPTS; i++) expected += Body("script " + std::to_string(i) + " (void)", lines);
  EXPECT_EQ(result.out, expected);
}

}  // namespace acs
