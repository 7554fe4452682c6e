// The 101-instruction limit: a body longer than that is cut as before, and a
// note on standard error after the listing says how many were; --full lists
// every body whole, as far as its end-of-body rule or the end of the file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sstream>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

// `nops` NOPs from file offset 8, then TERMINATE, in the big encoding.
std::string NopsThenTerminate(int nops) {
  CodeWriter code;
  for (int i = 0; i < nops; i++) EmitWords(code, 0, {});
  EmitWords(code, 1, {});
  return code.bytes;
}

std::string NopLines(int from, int count) {
  std::string lines;
  for (int i = 0; i < count; i++) lines += Line(from + 4 * i, "NOP");
  return lines;
}

std::string Note(const std::string& count) {
  return "note: " + count + " cut after 101 instructions; --full lists them whole\n";
}

}  // namespace

TEST(FullBodies, LimitNoteAndFullOption) {
  // 149 NOPs and TERMINATE: 150 instructions from 8 to 604.
  const std::string file150 =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, NopsThenTerminate(149));
  const std::string cut = Body("script 1 (void)", NopLines(8, 101) + CUT_LINE);
  const std::string whole = Body("script 1 (void)", NopLines(8, 149) + Line(604, "TERMINATE"));
  // The same body three times over: a function and two scripts.
  const std::string three = BuildObject(
      {FORM_INDIRECT, false, NopsThenTerminate(149),
       {Chunk("SPTR", ScriptEntry8(1, 0, 0, 8) + ScriptEntry8(2, 0, 0, 8)), Chunk("FUNC", FuncEntry(0, 0, 0, 8))}});
  const std::string three_cut = Body("void _func1(void)", NopLines(8, 101) + CUT_LINE) +
                               Body("script 1 (void)", NopLines(8, 101) + CUT_LINE) +
                               Body("script 2 (void)", NopLines(8, 101) + CUT_LINE);
  // 100 NOPs and TERMINATE end by their own rule at the 101st instruction:
  // nothing is cut.
  const std::string file101 =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, NopsThenTerminate(100));
  const std::string exact = Body("script 1 (void)", NopLines(8, 100) + Line(408, "TERMINATE"));
  // 101 NOPs and TERMINATE: the 102nd instruction is the cut one.
  const std::string file102 =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, NopsThenTerminate(101));

  const std::string standard = BIGFORMAT + "SPTR\n";
  ExpectListings({
      {"cut_with_note", file150, standard, cut, Note("1 body was")},
      {"full", file150, standard, whole, "", 0, {"--full"}},
      {"three_cut", three, BIGFORMAT + "SPTR\nFUNC\n", three_cut, Note("3 bodies were")},
      {"ends_at_101_by_its_rule", file101, standard, exact},
      {"ends_at_101_by_its_rule_full", file101, standard, exact, "", 0, {"--full"}},
      {"cut_at_102", file102, standard, Body("script 1 (void)", NopLines(8, 101) + CUT_LINE), Note("1 body was")},
      {"full_102", file102, standard, Body("script 1 (void)", NopLines(8, 101) + Line(412, "TERMINATE")), "",
       0, {"--full"}},
  });
}

TEST(FullBodies, BodyEndsWithTheChunkThatHoldsIt) {
  // A direct file whose code is the last chunk: 120 NOPs and no end. The
  // body is all the code of its chunk: the default listing cuts it after 101
  // lines and says so, --full lists the 120.
  CodeWriter nops;
  for (int i = 0; i < 120; i++) EmitWords(nops, 0, {});
  const std::string file = BuildObject(
      {FORM_DIRECT, false, "", {Chunk("SPTR", ScriptEntry12(1, 0, 0, 36)), Chunk(std::string(4, '\0'), nops.bytes)}});
  ExpectListings({
      {"cut", file, BIGFORMAT + "SPTR\n", Body("script 1 (void)", NopLines(36, 101) + CUT_LINE),
       Note("1 body was")},
      {"full", file, BIGFORMAT + "SPTR\n", Body("script 1 (void)", NopLines(36, 120)), "", 0, {"--full"}},
  });
}

TEST(FullBodies, MillionInstructionBodyInBoundedMemory) {
  // A body of a million NOPs and a TERMINATE is listed whole, and the
  // process stays small: the body is not kept while it is printed.
  const int nops = 1000000;
  const std::string file =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, NopsThenTerminate(nops));
  const std::string path = WriteScratchFile("big.o", file);
  const std::string listing = path + ".txt";
  const RunResult result = RunSkarvel({"--full", path, listing});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, BIGFORMAT + "SPTR\n");
  EXPECT_EQ(result.err, "");
  const std::string text = ReadWholeFile(listing);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  std::string last;
  while (std::getline(lines, line)) {
    if (line.find(":\t\t") != std::string::npos) {
      count++;
      last = line;
    }
  }
  EXPECT_EQ(count, nops + 1);
  EXPECT_EQ(last, std::to_string(8 + 4 * nops) + ":\t\tTERMINATE");
  EXPECT_EQ(text.substr(text.size() - 4), "\n}\n\n");
  // The peak resident set of the largest child so far, this run among them:
  // the file is 4 MB and the listing 17 MB, and a body kept whole would take
  // tens of MB more. Sanitizer builds are not measured (shadow memory).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define SKARVEL_TEST_MEASURES_RSS 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define SKARVEL_TEST_MEASURES_RSS 1
#endif
#endif
#ifdef SKARVEL_TEST_MEASURES_RSS
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 32 * 1024) << "peak resident set in KiB";
#endif
}

}  // namespace acs
