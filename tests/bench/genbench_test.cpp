// The benchmark files hold what bench/run claims: modules whose every body
// both tools decode from its first to its last instruction, and crafted
// files whose work grows with the count and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/runtool.h"

namespace acs {

namespace {

struct Generated {
  std::string path;
  long long bytes = 0;
  long long functions = 0;
  long long scripts = 0;
};

Generated Generate(const std::string& kind, const std::string& encoding, const std::string& n) {
  Generated g;
  g.path = ScratchDir() + "/" + kind + ".o";
  const RunResult r = RunTool(GENBENCH_EXE, {kind, encoding, n, g.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::sscanf(r.out.c_str(), "bytes=%lld functions=%lld scripts=%lld", &g.bytes,
                        &g.functions, &g.scripts),
            3)
      << r.out;
  return g;
}

long long Count(const std::string& text, const std::string& piece) {
  long long n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

std::string Repeat(const std::string& piece, int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += piece;
  return text;
}

// The file offsets of the instruction lines: "<offset>:\t" in the listing,
// "<offset in 8 digits>> " in the dump, where the lines of a case table
// carry three blanks more and are not instructions.
std::vector<long long> Offsets(const std::string& text, bool dump) {
  std::vector<long long> offsets;
  size_t line = 0;
  while (line < text.size()) {
    size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    size_t digits = line;
    while (digits < end && text[digits] >= '0' && text[digits] <= '9') digits++;
    const bool instruction =
        digits > line && (dump ? digits - line == 8 && text.compare(digits, 2, "> ") == 0 &&
                                     digits + 2 < end && text[digits + 2] != ' '
                               : text.compare(digits, 2, ":\t") == 0);
    if (instruction) offsets.push_back(std::stoll(text.substr(line, digits - line)));
    line = end + 1;
  }
  return offsets;
}

}  // namespace

TEST(BenchFiles, RealisticModulesAreDecodedWholeByBothTools) {
  for (const char* encoding : {"big", "small"}) {
    SCOPED_TRACE(encoding);
    const Generated g = Generate("realistic", encoding, "256K");
    EXPECT_GE(g.bytes, 256 * 1024);
    EXPECT_LT(g.bytes, 256 * 1024 + 4096);
    EXPECT_EQ(static_cast<long long>(ReadWholeFile(g.path).size()), g.bytes);
    EXPECT_GT(g.functions, 100);
    EXPECT_GT(g.scripts, 100);

    const RunResult listing = RunSkarvel({g.path});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(Count(listing.out, "\n{\n"), g.functions + g.scripts);
    EXPECT_EQ(Count(listing.out, "UNKNOWN"), 0);
    // Every body with code ends with its terminator, so the disassembler's
    // end-of-body rule and its limit of 101 instructions cut nothing.
    const long long bodies = Count(listing.out, "\tTERMINATE\n}\n") +
                             Count(listing.out, "\tRETURNVAL\n}\n") +
                             Count(listing.out, "\tRETURNVOID\n}\n");
    EXPECT_EQ(bodies + Count(listing.out, "\n{\n}\n"), g.functions + g.scripts);

    const RunResult dump = RunChunkview({g.path});
    ASSERT_EQ(dump.status, 0) << dump.out.substr(0, 200);
    EXPECT_EQ(Count(dump.out, "unknown pcode"), 0);
    EXPECT_EQ(Count(dump.out, "** cut"), 0);
    // chunkview's body ranges cover each instruction once, and both tools
    // find the same instructions at the same offsets.
    const std::vector<long long> decoded = Offsets(listing.out, false);
    const std::vector<long long> dumped = Offsets(dump.out, true);
    EXPECT_GT(decoded.size(), 10000u);
    EXPECT_EQ(decoded, dumped);
  }
}

TEST(BenchFiles, CraftedFilesDoTheWorkTheirCountAsks) {
  struct Case {
    const char* kind;
    const char* encoding;
    const char* count;
    std::function<void(const std::string& listing, const std::string& dump)> check;
  };
  const Case cases[] = {
      // Every script starts at offset 0 and ends at the same instruction:
      // the header's magic and offset, then TERMINATE.
      {"imported", "big", "300",
       [](const std::string& listing, const std::string& dump) {
         EXPECT_EQ(Count(listing, "\tTERMINATE\n}\n"), 300);
         EXPECT_EQ(Offsets(listing, false).size(), 3u * 300);
         EXPECT_EQ(Count(listing, "{\n}\n"), 300);  // the imported functions
         EXPECT_EQ(Count(dump, "(imported)\n"), 300);
         EXPECT_EQ(Count(dump, "unknown pcode"), 300);
       }},
      {"imported", "small", "300",
       [](const std::string& listing, const std::string& dump) {
         EXPECT_EQ(Count(listing, "4:\t\tTERMINATE\n}\n"), 300);
         EXPECT_EQ(Offsets(listing, false).size(), 5u * 300);
         EXPECT_EQ(Count(dump, "00000004> terminate\n00000005> terminate\n"), 300);
       }},
      {"zerochunks", "big", "3000",
       [](const std::string& listing, const std::string& dump) {
         EXPECT_EQ(Count(listing, "ZERO\n"), 300);
         EXPECT_EQ(Count(dump, " (0)\n"), 3000);
         EXPECT_EQ(Count(dump, "** cut"), 0);
       }},
      // 259 values: 3 modulo 256, so chunkview pushes three bytes and then
      // meets the zero words as pcodes.
      {"pushbytes", "big", "259",
       [](const std::string& listing, const std::string& dump) {
         EXPECT_EQ(Count(listing, "\tPUSHBYTES" + Repeat(" 0", 259) + "\n"), 1);
         EXPECT_EQ(Count(dump, "> none\n"), 259);
         EXPECT_EQ(Count(dump, "> terminate\n"), 1);
       }},
      {"casetable", "small", "500",
       [](const std::string& listing, const std::string& dump) {
         EXPECT_EQ(Count(listing, "\tCASEGOTOSORTED\n"), 1);
         EXPECT_EQ(Count(listing, "\tTERMINATE\n}\n"), 1);
         EXPECT_EQ(Count(dump, " num-cases=500\n"), 1);
         EXPECT_EQ(Count(dump, ">   case "), 500);
       }},
      {"namelists", "big", "400",
       [](const std::string& listing, const std::string& dump) {
         // Every script is numbered -1, and script -1 is name 0 of SNAM;
         // the other names are still read (and checked) by the loader.
         EXPECT_EQ(Count(listing, "script \"script0\" (void)\n{\n"), 400);
         EXPECT_EQ(Count(listing, "int function"), 400);
         EXPECT_EQ(Count(dump, "table-size=400\n"), 4);  // FNAM, SNAM, MEXP, STRL
         EXPECT_EQ(Count(dump, "[399] "), 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.encoding);
    const Generated g = Generate(c.kind, c.encoding, c.count);
    const RunResult listing = RunSkarvel({g.path});
    EXPECT_EQ(listing.status, 0) << listing.err;
    const RunResult dump = RunChunkview({g.path});
    EXPECT_EQ(dump.status, 0);
    c.check(listing.out, dump.out);
  }
}

// The one-body kind: nested deep around both case forms, and decompiled
// with no dispatcher and no fallback (the decompiler's bench body).
TEST(Genbench, DeepBodyIsOneStructuredBody) {
  const Generated g = Generate("deepbody", "big", "3000");
  const RunResult listing = RunSkarvel({"--full", g.path});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(Count(listing.out, "script 1 (int arg1, int arg2, int arg3, int arg4)\n"), 1);
  EXPECT_GE(Count(listing.out, "\tCASEGOTOSORTED\n"), 1);
  EXPECT_GE(Count(listing.out, "\tCASEGOTO "), 40);
  const RunResult source = RunSkarvel({"--source", g.path});
  ASSERT_EQ(source.status, 0) << source.err;
  EXPECT_EQ(Count(source.out, "skarvel: dispatcher"), 0);
  EXPECT_EQ(Count(source.out, "skarvel: fallback"), 0);
  EXPECT_GE(Count(source.out, "switch (arg1) {"), 2);
}

}  // namespace acs
