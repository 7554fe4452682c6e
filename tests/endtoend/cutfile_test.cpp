// A cut file is a failure: a chunk that runs past the end of the file, a
// chunk header cut short, a direct file whose chunks begin past its end, a
// script directory or an offset table too long for the file. skarvel lists
// the format line and the chunks it met, then ends with status 1 and one
// message that names the part, where it begins and the file's size, in every
// mode; it never prints a listing that quietly lacks what the cut took away.
#include <gtest/gtest.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

const std::string ZEROID(4, '\0');

// A direct small-format module as one compiler writes it: the code wrapped
// in a chunk whose id is four zero bytes, right after the header, then the
// tables. Script 1 (code at 16) prints string 0; function Twice (at 24)
// doubles its argument.
std::string CodeChunkModule() {
  CodeWriter code;
  code.compact = true;
  EmitRaw(code, std::string(8, '\0'));  // the zero-id chunk header: file offsets 8 to 15
  EmitPcode(code, 85);                  // 16 BEGINPRINT
  EmitPcode(code, 167);                 // 17 PUSHBYTE 0
  EmitByte(code, 0);
  EmitPcode(code, 87);                  // 19 PRINTSTRING
  EmitPcode(code, 86);                  // 20 ENDPRINT
  EmitPcode(code, 1);                   // 21 TERMINATE
  EmitPcode(code, 0);                   // 22, 23 padding
  EmitPcode(code, 0);
  EmitPcode(code, 28);                  // 24 PUSHSCRIPTVAR arg
  EmitByte(code, 0);
  EmitPcode(code, 167);                 // 26 PUSHBYTE 2
  EmitByte(code, 2);
  EmitPcode(code, 16);                  // 28 MULTIPLY
  EmitPcode(code, 206);                 // 29 RETURNVAL
  return Direct({Chunk(ZEROID, code.bytes.substr(8)), Chunk("SPTR", ScriptEntry12(1, 0, 0, 16)),
                       Chunk("FUNC", FuncEntry(1, 1, 1, 24)), Chunk("FNAM", NameList({"Twice"})),
                       Chunk("STRL", Words({0, 1, 0, 16}) + Cstr("Hello"))}, "", true);
}

struct ChunkSpan {
  std::string id;
  int64_t position;  // of the header
  int64_t size;      // of the data
};

// The chunks of a direct file, walked from its first-chunk offset.
std::vector<ChunkSpan> ChunkSpans(const std::string& file) {
  std::vector<ChunkSpan> spans;
  auto word = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8 |
                                static_cast<uint8_t>(file[at + 2]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24);
  };
  for (size_t at = static_cast<size_t>(word(4)); at + 8 <= file.size(); at += 8 + static_cast<size_t>(word(at + 4))) {
    spans.push_back({file.substr(at, 4), static_cast<int64_t>(at), word(at + 4)});
  }
  return spans;
}

std::string CutMessage(const std::string& part, int64_t offset, const std::string& extent, size_t size) {
  return "Failed to read " + part + " at offset " + std::to_string(offset) + ": " + extent +
         " past the end of the file (" + std::to_string(size) + " bytes)\n";
}

}  // namespace

TEST(CutFile, DirectFileCutInsideItsCodeChunk) {
  const std::string file = CodeChunkModule();
  const RunResult whole = RunSkarvel({WriteScratchFile("whole.o", file)});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole.err, "");
  // Cut after the script's code: the function and every table are gone.
  const std::string cut = file.substr(0, 22);
  const std::string path = WriteScratchFile("cut.o", cut);
  const std::string message = CutMessage("chunk \\x00\\x00\\x00\\x00", 8, "its 14 bytes of data run", 22);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--full"}, {"--annotate"}}) {
    SCOPED_TRACE(options.empty() ? "plain" : options[0]);
    std::vector<std::string> args = options;
    args.push_back(path);
    const RunResult result = RunSkarvel(args);
    // The zero id is passed over in the chunk list, as in a whole file.
    EXPECT_EQ(result.out, SMALLFORMAT);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.status, 1);
  }
  const RunResult json = RunSkarvel({"--json", path});
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, message);
  EXPECT_EQ(json.status, 1);
  // A listing file stays empty.
  const std::string listing = ScratchDir() + "/cut.txt";
  const RunResult to_file = RunSkarvel({path, listing});
  EXPECT_EQ(to_file.out, SMALLFORMAT);
  EXPECT_EQ(to_file.err, message);
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(ReadWholeFile(listing), "");
}

// Every length of the file: where the cut falls on a chunk boundary the
// shorter file is whole (fewer chunks), and so is one that ends in fewer
// zero bytes than a header (padding); every other cut is a failure naming
// the chunk it falls in. What standard output holds is the format line and
// the chunks whose headers the cut left whole.
TEST(CutFile, EveryLengthOfADirectFile) {
  const std::string file = CodeChunkModule();
  const std::vector<ChunkSpan> spans = ChunkSpans(file);
  ASSERT_EQ(spans.size(), 5u);
  const RunResult whole = RunSkarvel({WriteScratchFile("whole.o", file)});
  for (size_t length = 8; length < file.size(); length++) {
    SCOPED_TRACE(length);
    const std::string cut = file.substr(0, length);
    const RunResult result = RunSkarvel({WriteScratchFile("cut.o", cut)});
    std::string listed = SMALLFORMAT;
    std::string err;
    for (const ChunkSpan& span : spans) {
      const int64_t left = static_cast<int64_t>(length) - span.position;
      if (left <= 0) break;
      if (left < 8) {
        if (cut.find_first_not_of('\0', static_cast<size_t>(span.position)) != std::string::npos) {
          err = CutMessage("a chunk header", span.position, "its 8 bytes run", length);
        }
        break;
      }
      if (span.id != ZEROID) listed += span.id + "\n";
      if (left < 8 + span.size) {
        const std::string name = span.id == ZEROID ? "chunk \\x00\\x00\\x00\\x00" : "chunk " + span.id;
        err = CutMessage(name, span.position, "its " + std::to_string(span.size) + " bytes of data run", length);
        break;
      }
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, err.empty() ? 0 : 1);
    if (!err.empty()) {
      EXPECT_EQ(result.out, listed);
    } else {
      EXPECT_EQ(result.out.compare(0, listed.size(), listed), 0) << result.out;
    }
  }
  EXPECT_EQ(whole.status, 0);
}

TEST(CutFile, TablesThatRunPastTheEnd) {
  // A Hexen directory of 3 scripts in a file that holds one entry.
  const std::string hexen = std::string("ACS\0", 4) + Le32(12) + Words({1}) + Words({3, 1000, 8, 0});
  // A name list whose offset table is longer than the file.
  const std::string names =
      Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", Words({1000, 12}))}, Words({1}));
  // An indirect file whose last chunk's size runs over the trailer (the
  // first-chunk offset and the marker) and past the end of the file.
  const std::string strl = Words({0, 1, 0, 16}) + Cstr("a string");
  const std::string indirect =
      Indirect({ChunkWithSize("STRL", strl, 1000)}, Words({1}));
  ExpectListings({
      {"hexen_directory", hexen, HEXENFORMAT, "",
       CutMessage("the script directory", 12, "its 3 entries run", hexen.size()), 1},
      {"fnam_offsets", names, BIGFORMAT + "FUNC\nFNAM\n", "",
       CutMessage("the FNAM name list", 36, "its 1000 offsets run", names.size()), 1},
      {"indirect_chunk", indirect, BIGFORMAT + "STRL\n", "",
       CutMessage("chunk STRL", 12, "its 1000 bytes of data run", indirect.size()), 1},
  });
}

}  // namespace acs
