// Golden dumps: a body that holds every pcode chunkview knows, with
// operands that differ from pcode to pcode and from slot to slot, in both
// encodings. The expected dump is a committed file (tests/golden), not text
// built from the pcode table, so that two rows of pcodes.def swapped, a name
// changed or an operand read at the wrong width or sign fails here.
//
// To regenerate after a deliberate change of the output (see
// tests/golden/README):
//   GOLDEN_UPDATE=1 build/dev/bin/chunkview_test --gtest_filter='Golden.*'
// GOLDEN_TOOL=<path of a chunkview> writes that program's dump instead of
// the built one's (the files were first made with the build of the tool
// before the reading layer was shared).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "writer/encoder.h"
#include "format/pcodes.h"
#include "tests/support/viewcase.h"

namespace acs {

namespace {

// Operand `i` of `pcode`: small and large, negative and positive values;
// for bytes every value 0 to 255 comes up over the table, 0x80 among them.
int64_t OperandValue(int pcode, int i) {
  const OperandShapeKind kind = pcode_shapes[pcode].kind;
  const bool bytes = kind == SHAPE_BYTES || kind == SHAPE_LSPECDIRECTB || kind == SHAPE_INDEX ||
                     kind == SHAPE_PUSHBYTES || (kind == SHAPE_LSPECDIRECT && i == 0) ||
                     (kind == SHAPE_CALLFUNC && i == 0);
  if (bytes) return (pcode * 7 + i * 61) & 0xff;
  if (kind == SHAPE_CALLFUNC) return (pcode * 331) & 0xffff;  // int16 in the small encoding
  const int64_t magnitude = int64_t{pcode} * 1000003 + int64_t{i} * 77;
  return (pcode + i) % 2 == 0 ? magnitude : -magnitude;
}

std::string AllPcodesFile(bool compact) {
  CodeWriter code{compact, {}};
  for (int pcode = 0; pcode < NUM_CHUNKVIEW_PCODES; pcode++) {
    std::vector<int64_t> operands;
    const OperandShapeKind kind = pcode_shapes[pcode].kind;
    if (kind == SHAPE_PUSHBYTES) {
      operands = {3, 0x80, 0x7f, 0xff};
    } else if (kind == SHAPE_CASETABLE) {
      operands = {2, -5, 100, 2147483647, -2147483647 - 1};
    } else {
      for (int i = 0; i < pcode_operand_counts[pcode]; i++) operands.push_back(OperandValue(pcode, i));
    }
    EmitInstruction(code, pcode, operands, READING_CHUNKVIEW);
  }
  // The first pcode chunkview does not know ends the range.
  EmitPcode(code, NUM_CHUNKVIEW_PCODES);
  return Direct({Chunk("FUNC", FuncEntry(0, 0, 0, HEADER_SIZE))}, code.bytes, compact);
}

std::string GoldenPath(const char* name) {
  return std::string(GOLDEN_DIR) + "/" + name;
}

void ExpectGolden(const char* name, const std::string& file) {
  const std::string path = WriteScratchFile("allpcodes.o", file);
  const char* tool = std::getenv("GOLDEN_TOOL");
  const RunResult run = RunTool(tool != nullptr ? tool : CHUNKVIEW_EXE, {path});
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.err, "");
  if (std::getenv("GOLDEN_UPDATE") != nullptr) {
    std::ofstream(GoldenPath(name), std::ios::binary) << run.out;
    GTEST_SKIP() << "wrote " << GoldenPath(name);
  }
  ASSERT_TRUE(FileExists(GoldenPath(name))) << GoldenPath(name);
  EXPECT_TRUE(run.out == ReadWholeFile(GoldenPath(name)))
      << "the dump differs from " << GoldenPath(name) << "; diff it with the output of chunkview "
      << path;
}

}  // namespace

TEST(Golden, EveryPcodeBig) { ExpectGolden("chunkview-allpcodes-big.txt", AllPcodesFile(false)); }

TEST(Golden, EveryPcodeSmall) {
  ExpectGolden("chunkview-allpcodes-small.txt", AllPcodesFile(true));
}

}  // namespace acs
