// A body is all of its code: the loop that ends in a conditional jump is
// followed by the rest of its function in every mode, the zero bytes of
// alignment between bodies are not listed, code no path reaches is marked in
// the annotated listing and in JSON, and where no region of code holds a
// body the mended end-of-body rule decides.
#include <gtest/gtest.h>

#include "format/pcodes.h"
#include "tests/endtoend/toolcase.h"

namespace acs {
namespace {

// An indirect big-encoding module: function Loop at 8, whose loop ends in
// IFGOTO and which prints a string after it; 4 zero bytes of padding; then
// script 1 at 80, which calls Loop, ends, and has code after its end that
// nothing reaches; then 8 zero bytes before the chunks.
std::string LoopModule() {
  CodeWriter code;
  EmitWords(code, PCD_PUSHNUMBER, {0});        //  8
  EmitWords(code, PCD_ASSIGNSCRIPTVAR, {0});   // 16
  EmitWords(code, PCD_INCSCRIPTVAR, {0});      // 24 the loop
  EmitWords(code, PCD_PUSHSCRIPTVAR, {0});     // 32
  EmitWords(code, PCD_PUSHNUMBER, {3});        // 40
  EmitWords(code, PCD_LT, {});                 // 48
  EmitWords(code, PCD_IFGOTO, {24});           // 52 back to the loop's start
  EmitWords(code, PCD_PUSHNUMBER, {0});        // 60 string 0
  EmitWords(code, PCD_PRINTSTRING, {});        // 68
  EmitWords(code, PCD_RETURNVOID, {});         // 72
  EmitInt(code, 0);                            // 76 padding
  EmitWords(code, PCD_CALLDISCARD, {0});       // 80 script 1
  EmitWords(code, PCD_TERMINATE, {});          // 88
  EmitWords(code, PCD_GOTO, {80});             // 92 after the end: unreachable
  EmitWords(code, PCD_TERMINATE, {});          // 100
  EmitInt(code, 0);                            // 104 padding
  EmitInt(code, 0);
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 80)), Chunk("FUNC", FuncEntry(0, 1, 0, 8)),
                       Chunk("FNAM", NameList({"Loop"})), Chunk("STRL", StringTableBytes({"after the loop"}, false))}, code.bytes);
}

const std::string LOOP_STANDARD = BIGFORMAT + "SPTR\nFUNC\nFNAM\nSTRL\n";

std::string LoopLines(bool annotated) {
  const std::string label = annotated ? "L1:\n" : "";
  return Line(8, "PUSHNUMBER 0") + Line(16, "ASSIGNSCRIPTVAR var1") + label + Line(24, "INCSCRIPTVAR var1") +
         Line(32, "PUSHSCRIPTVAR var1") + Line(40, "PUSHNUMBER 3") + Line(48, "LT") +
         Line(52, annotated ? "IFGOTO 24 ; -> L1" : "IFGOTO 24") +
         Line(60, annotated ? "PUSHNUMBER 0 ; \"after the loop\"" : "PUSHNUMBER 0") + Line(68, "PRINTSTRING") +
         Line(72, "RETURNVOID");
}

TEST(BodyExtent, TheCodeAfterALoopIsListedAndPaddingIsNot) {
  const std::string file = LoopModule();
  const std::string plain =
      Body("void Loop(void)", LoopLines(false)) +
      Body("script 1 (void)", Line(80, "CALLDISCARD Loop") + Line(88, "TERMINATE") + Line(92, "GOTO 80") +
                                  Line(100, "TERMINATE"));
  const std::string annotated =
      "// ACS Format: ZDoom Big\n// 1 script, 1 function, 1 string (STRL)\n// libraries loaded: none\n\n" +
      Body("void Loop(void)", LoopLines(true)) +
      Body("script 1 (void)", "L1:\n" + Line(80, "CALLDISCARD Loop") + Line(88, "TERMINATE") +
                                  Line(92, "GOTO 80 ; -> L1; unreachable") + Line(100, "TERMINATE ; unreachable"));
  ExpectListings({
      {"default", file, LOOP_STANDARD, plain},
      {"full", file, LOOP_STANDARD, plain, "", 0, {"--full"}},
      {"annotate", file, LOOP_STANDARD, annotated, "", 0, {"--annotate"}},
  });
}

TEST(BodyExtent, JsonHasEveryInstructionCallNamesStringTextsAndReachability) {
  const RunResult result = RunSkarvel({"--json", WriteScratchFile("loop.o", LoopModule())});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& doc = result.out;
  // The function's instructions run on past its loop, up to the padding.
  EXPECT_NE(doc.find("{\"offset\":68,\"pcode\":87,\"mnemonic\":\"PRINTSTRING\",\"operands\":[]}"), std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("{\"offset\":76,"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"stringoperands\":[0],\"stringtexts\":[{\"index\":0,\"text\":\"after the loop\"}]"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("\"mnemonic\":\"CALLDISCARD\",\"operands\":[0],\"function\":\"Loop\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("{\"offset\":92,\"pcode\":52,\"mnemonic\":\"GOTO\",\"operands\":[80],\"target\":80,"
                     "\"unreachable\":true}"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("{\"offset\":100,\"pcode\":1,\"mnemonic\":\"TERMINATE\",\"operands\":[],\"unreachable\":true}"),
            std::string::npos)
      << doc;
}

TEST(BodyExtent, JsonShowsANegativeCaseCountAsRead) {
  CodeWriter code;
  EmitPcode(code, PCD_CASEGOTOSORTED);  // 8, its table at 12
  EmitInt(code, -5);
  EmitWords(code, PCD_TERMINATE, {});  // 16
  const RunResult result = RunSkarvel({"--json", WriteScratchFile("cases.o", Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code.bytes))});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\"mnemonic\":\"CASEGOTOSORTED\",\"operands\":[],\"casetable\":12,\"casecount\":-5,"
                            "\"cases\":[]"),
            std::string::npos)
      << result.out;
}

TEST(BodyExtent, OutsideEveryRegionTheMendedRuleEndsTheBody) {
  // The script's code lies in a chunk of the indirect form (no region of
  // code): a conditional jump does not end it, nor does a terminator before
  // a case table's furthest target.
  const int64_t at = 8 + 4 + 8;  // after the code area (one word) and the chunk's header
  CodeWriter code;
  EmitWords(code, PCD_TERMINATE, {});
  std::string data;
  data += Words({PCD_NOP, PCD_IFGOTO}) + Le32(at);                             // at, at + 4
  data += Words({PCD_CASEGOTOSORTED, 1, 5}) + Le32(at + 36);                   // at + 12: table at + 16
  data += Words({PCD_TERMINATE, PCD_TERMINATE});                               // at + 28, at + 32
  data += Words({PCD_TERMINATE, PCD_NOP});                                     // at + 36: ends here
  const std::string file = BuildObject(
      {FORM_INDIRECT, false, code.bytes, {Chunk("ZCOD", data), Chunk("SPTR", ScriptEntry8(1, 0, 0, at))}});
  const std::string listing =
      Body("script 1 (void)", Line(at, "NOP") + Line(at + 4, "IFGOTO " + std::to_string(at)) +
                                  Line(at + 12, "CASEGOTOSORTED") + Line(at + 28, "TERMINATE") +
                                  Line(at + 32, "TERMINATE") + Line(at + 36, "TERMINATE"));
  ExpectListings({{"rule", file, BIGFORMAT + "*ZCOD\nSPTR\n", listing}});
}

}  // namespace
}  // namespace acs
