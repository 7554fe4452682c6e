// Golden listings: every pcode 0 to 380 in both encodings, each as the body
// of one script, listed by skarvel and compared with a committed text. The
// expected text is not built from the pcode table, so a slip in pcodes.def
// (two mnemonics swapped, an operand count or shape changed) fails here.
//
// To regenerate after a deliberate change to the listing:
//   scripts/regen-golden   (or GOLDEN_UPDATE=1 <build>/bin/skarvel_test --gtest_filter='Golden.*')
// (GOLDEN_TOOL=<program> writes the files with another build of skarvel.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "writer/encoder.h"
#include "format/pcodes.h"
#include "tests/skarvel/skarvelcase.h"

namespace acs {

namespace {

// Script p holds pcode p with operands that differ from pcode to pcode,
// then TERMINATE (not reached after a terminator or a jump back to 0).
std::string EveryPcode(bool compact) {
  CodeWriter code;
  code.compact = compact;
  std::string sptr;
  for (int pcode = 0; pcode < NUM_PCODES; pcode++) {
    sptr += ScriptEntry8(pcode, 0, pcode % 3, Here(code));
    std::vector<int64_t> operands;
    switch (pcode_shapes[pcode].kind) {
      case SHAPE_JUMP: operands = {0}; break;
      case SHAPE_CASEJUMP: operands = {pcode % 100 + 1, 0}; break;
      case SHAPE_PUSHBYTES: operands = {3, 10, 200, 30}; break;
      case SHAPE_CASETABLE: operands = {2, 1, 0, 2, Here(code)}; break;
      default:
        for (int i = 0; i < pcode_operand_counts[pcode]; i++) operands.push_back((pcode + 7 * i) % 120 + 1);
        break;
    }
    EmitInstruction(code, pcode, operands, READING_SKARVEL);
    EmitPcode(code, PCD_TERMINATE);
  }
  return Indirect({Chunk("SPTR", sptr)}, code.bytes, compact);
}

std::string GoldenPath(const char* name) { return std::string(SKARVEL_GOLDEN_DIR) + "/" + name; }

}  // namespace

TEST(Golden, EveryPcodeInBothEncodings) {
  for (bool compact : {false, true}) {
    const char* name = compact ? "skarvel-every-pcode-small.txt" : "skarvel-every-pcode-big.txt";
    SCOPED_TRACE(name);
    const std::string input = WriteScratchFile("every.o", EveryPcode(compact));
    if (std::getenv("GOLDEN_UPDATE") != nullptr) {
      const char* tool = std::getenv("GOLDEN_TOOL");
      const RunResult result = RunTool(tool != nullptr ? tool : SKARVEL_EXE, {input});
      ASSERT_EQ(result.status, 0);
      std::ofstream(GoldenPath(name), std::ios::binary) << result.out;
    }
    const std::string expected = ReadWholeFile(GoldenPath(name));
    ASSERT_FALSE(expected.empty()) << "missing " << GoldenPath(name);
    const RunResult result = RunSkarvel({input});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == expected) << "the listing differs from " << GoldenPath(name);
  }
}

}  // namespace acs
