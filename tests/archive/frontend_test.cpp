// Both tools on archives that attack the front end, run as programs: names
// that forge lines or are not ASCII, repeated names and repeated lumps,
// selections as the engines match them, standard input, JSON Lines that
// stay one document a line, unreadable and oversized members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/archivebuild.h"
#include "tests/support/measure.h"
#include "tests/support/runtool.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

std::string WadOf(const std::vector<WadLumpLayout>& lumps) {
  WadLayout layout;
  layout.lumps = lumps;
  return BuildWad(layout);
}

// Every line of a JSON Lines stream is one document or record: it begins
// with "{", ends with a line feed, and is a whole object ("}" at its end)
// unless it is a document cut by a failure, which the failure's record
// follows on the next line.
void ExpectJsonLines(const std::string& out, size_t lines) {
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  std::vector<std::string> all;
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    all.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  for (size_t k = 0; k < all.size(); k++) {
    const std::string& line = all[k];
    ASSERT_TRUE(!line.empty() && line.front() == '{') << line.substr(0, 200);
    if (line.back() == '}') continue;
    ASSERT_LT(k + 1, all.size()) << "a cut document at the end";
    EXPECT_EQ(all[k + 1].rfind("{\"path\":", 0), 0u) << all[k + 1].substr(0, 200);
    EXPECT_NE(all[k + 1].find("\"error\":"), std::string::npos);
  }
  EXPECT_EQ(all.size(), lines) << out.substr(0, 400);
}

// A module whose last script's code lies far past its end: --json has
// written most of the document when the read fails.
std::string FailingMidway() {
  std::string module = SmallModule(7);
  const size_t sptr = module.find("SPTR");
  // The code offset of the first (only) entry: id, size, then number, type/args, offset.
  module.replace(sptr + 8 + 4, 4, std::string("\0\xff\xff\x7f", 4));
  return module;
}

TEST(ArchiveFrontEnd, JsonLinesKeepEveryModuleOnItsOwnLine) {
  const std::string path = WriteScratchFile(
      "midway.wad", WadOf({Lump("CUT", FailingMidway()), Lump("GOOD", SmallModule(1))}));
  const RunResult r = RunSkarvel({"--json", path});
  EXPECT_EQ(r.status, 1);
  // The cut document, its error record, the good document.
  ExpectJsonLines(r.out, 3);
  const std::string record = "\n{\"path\":\"" + path + ":CUT\",\"error\":\"Failed to ";
  EXPECT_NE(r.out.find(record), std::string::npos) << r.out.substr(0, 300);
  EXPECT_NE(r.err.find(path + ":CUT: Failed to "), std::string::npos) << r.err;
  // With a listing file, the records go where the documents go.
  const std::string listing = ScratchDir() + "/midway.jsonl";
  const RunResult into_file = RunSkarvel({"--json", path, listing});
  EXPECT_EQ(into_file.out, "");
  EXPECT_EQ(ReadWholeFile(listing), r.out);
  EXPECT_NE(r.out.find("\"path\":\"" + path + ":GOOD\""), std::string::npos);
}

TEST(ArchiveFrontEnd, JsonRecordsForMembersThatFail) {
  const std::string wad = std::string("PWAD\1\0\0\0", 8);  // cut short: a broken member WAD
  const std::string path = WriteScratchFile(
      "members.pk3", BuildArchive(FORMAT_ZIP, {{"a.wad", wad}, {"acs/b.o", SmallModule(2)}}));
  const RunResult r = RunSkarvel({"--json", path});
  EXPECT_EQ(r.status, 1);
  ExpectJsonLines(r.out, 2);
  EXPECT_EQ(r.out.rfind("{\"path\":\"" + path + ":a.wad\",\"error\":\"WAD header cut short: 8 of 12 bytes\"}\n", 0), 0u)
      << r.out;
}

TEST(ArchiveFrontEnd, ControlBytesInNamesAreEscapedInTextAndExactInJson) {
  const std::string evil = "evil.o <==\n\n==> forged.pk3:good.o";
  const std::string path =
      WriteScratchFile("evil.pk3", BuildArchive(FORMAT_ZIP, {{evil, SmallModule(1)}, {"bad\tname.o", "ACSE"}}));
  for (const char* tool : {SKARVEL_EXE, CHUNKVIEW_EXE}) {
    const RunResult r = RunTool(tool, {tool == std::string(SKARVEL_EXE) ? "--full" : "-l", path});
    EXPECT_EQ(r.out.find("\n==> forged.pk3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("==> " + path + ":evil.o <==\\n\\n==> forged.pk3:good.o <==\n"), std::string::npos)
        << r.out;
  }
  const RunResult message = RunSkarvel({path});
  EXPECT_NE(message.err.find(path + ":bad\\tname.o: "), std::string::npos) << message.err;
  const RunResult json = RunSkarvel({"--json", path + ":" + evil});
  EXPECT_NE(json.out.find("\"path\":\"" + path + ":evil.o <==\\n\\n==> forged.pk3:good.o\""), std::string::npos)
      << json.out.substr(0, 200);
}

TEST(ArchiveFrontEnd, PathsThatAreNotUtf8HaveTheirExactBytesInJson) {
  const std::string path = WriteScratchFile(
      "latin.wad", WadOf({Lump("\xff", SmallModule(1)), Lump("\xc3\xbf", SmallModule(2))}));
  const RunResult r = RunSkarvel({"--json", path});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectJsonLines(r.out, 2);
  std::string hex;
  for (const unsigned char c : path + ":\xff") {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_NE(r.out.find("\"path\":\"" + path + ":\\u00ff\",\"pathhex\":\"" + hex + "\""), std::string::npos) << r.out;
  // Valid UTF-8 passes as it is, without a hex form.
  EXPECT_NE(r.out.find("\"path\":\"" + path + ":\xc3\xbf\",\"format\""), std::string::npos);
}

TEST(ArchiveFrontEnd, NamesThatAreNotAsciiAreKept) {
  for (const ArchiveFormat format : {FORMAT_ZIP, FORMAT_7Z}) {
    const std::string name = "acs/caf\xc3\xa9.o";
    const std::string path = WriteScratchFile(format == FORMAT_ZIP ? "names.pk3" : "names.pk7",
                                              BuildArchive(format, {{name, SmallModule(1)}}));
    const RunResult all = RunSkarvel({path});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out.rfind("==> " + path + ":" + name + " <==\n", 0), 0u) << all.out;
    const RunResult one = RunChunkview({"-l", path + ":" + name});
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(one.out.rfind("format: ACSE", 0), 0u) << one.out;
  }
}

TEST(ArchiveFrontEnd, RepeatedNamesAreToldApart) {
  const std::string wad = WriteScratchFile(
      "lib.wad", WadOf({Lump("LIB", SmallModule(1)), Lump("LIB", CompactModule(2)), Lump("LIB#1", SmallModule(3))}));
  const RunResult all = RunChunkview({"-l", wad});
  EXPECT_EQ(all.status, 0);
  for (const char* name : {"LIB#00000", "LIB#00001", "LIB#1"}) {
    EXPECT_NE(all.out.find("==> " + wad + ":" + name + " <=="), std::string::npos) << name;
  }
  EXPECT_EQ(RunChunkview({"-l", wad + ":LIB#00001"}).out.rfind("format: ACSe\n", 0), 0u);
  EXPECT_EQ(RunChunkview({"-l", wad + ":LIB#1"}).out.rfind("format: ACSE (indirect)\n", 0), 0u);
  const std::string zip = WriteScratchFile(
      "dup.pk3", BuildArchive(FORMAT_ZIP, {{"acs/x.o", SmallModule(1)}, {"acs/x.o", CompactModule(2)}}));
  const RunResult both = RunChunkview({"-l", zip});
  EXPECT_NE(both.out.find("==> " + zip + ":acs/x.o#0 <=="), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("==> " + zip + ":acs/x.o#1 <=="), std::string::npos) << both.out;
  EXPECT_EQ(RunChunkview({"-l", zip + ":acs/x.o#1"}).out.rfind("format: ACSe\n", 0), 0u);
  const RunResult ambiguous = RunChunkview({"-l", zip + ":acs/x.o"});
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_EQ(ambiguous.err, "error: acs/x.o in " + zip + " names several modules: acs/x.o#0, acs/x.o#1\n");
}

TEST(ArchiveFrontEnd, ZipNamesAreTheCentralDirectorys) {
  // The local header of the first member names it otherwise (same length):
  // the central directory's name counts, as for unzip -l and the games.
  std::string zip = BuildArchive(FORMAT_ZIP, {{"acs/x.o", SmallModule(1)}, {"acs/y.o", SmallModule(2)}},
                                 "zip:compression=store");
  ASSERT_EQ(zip.compare(30, 7, "acs/x.o"), 0);
  zip.replace(30, 7, "acs/L.o");
  const std::string path = WriteScratchFile("local.pk3", zip);
  const RunResult r = RunChunkview({"-l", path});
  EXPECT_NE(r.out.find("==> " + path + ":acs/x.o <=="), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("acs/L.o"), std::string::npos);
  EXPECT_EQ(RunChunkview({"-l", path + ":acs/x.o"}).status, 0);
}

TEST(ArchiveFrontEnd, MembersAreMatchedAsEnginesMatchThem) {
  const std::string path = WriteScratchFile(
      "sel.pk3", BuildArchive(FORMAT_ZIP, {{"acs/", "", true},
                                           {"acs/main.o", SmallModule(1)},
                                           {"acs/other.o", SmallModule(2)},
                                           {"Acs/Readme.txt", "hello"},
                                           {"acs/dup.o", "text"},
                                           {"acs/DUP.O", SmallModule(3)},
                                           {std::string(250, 'a') + ".o", SmallModule(4)}}));
  const std::string main = RunSkarvel({path + ":acs/main.o"}).out;
  ASSERT_EQ(main.rfind("ACS Format:", 0), 0u);
  const struct {
    std::string member;
    int status;
    std::string out;  // the start of standard output
    std::string err;
  } cases[] = {
      {"ACS/MAIN.O", 0, main, ""},
      {"./acs/main.o", 0, main, ""},
      {"acs/", 0, "==> " + path + ":acs/main.o <==\n", ""},
      {"acs//", 0, "==> " + path + ":acs/main.o <==\n", ""},
      {"acs/dup.o", 1, "", "acs/dup.o in " + path + " is not an object module\n"},  // the exact name
      {"ACS/Dup.o", 0, "ACS Format:", ""},  // two of that name without case: one is a module
      {std::string(250, 'a') + ".o", 0, "ACS Format:", ""},
      {"acs/mian.o", 1, "", "no member named acs/mian.o in " + path + "; near: acs/main.o\n"},
      {"acs/readme.txt", 1, "", "acs/readme.txt in " + path + " is not an object module\n"},
      {"nothing/here", 1, "", "no member named nothing/here in " + path + "\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunSkarvel({path + ":" + c.member});
    EXPECT_EQ(r.status, c.status) << c.member << "\n" << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.member;
    EXPECT_EQ(r.err, c.err) << c.member;
  }
  const RunResult chunkview = RunChunkview({"-l", path + ":acs/mian.o"});
  EXPECT_EQ(chunkview.err, "error: no member named acs/mian.o in " + path + "; near: acs/main.o\n");
}

TEST(ArchiveFrontEnd, StandardInputIsReadWhole) {
  const std::string module = WriteScratchFile("one.o", SmallModule(5));
  const std::string wad = WriteScratchFile("one.wad", WadOf({Lump("LIB", SmallModule(5))}));
  const std::string zip = WriteScratchFile("one.pk3", BuildArchive(FORMAT_ZIP, {{"acs/lib.o", SmallModule(5)}}));
  const RunResult loose = RunSkarvel({module});
  for (const auto& [tool, option] : {std::pair<const char*, const char*>{SKARVEL_EXE, "--full"},
                                     std::pair<const char*, const char*>{CHUNKVIEW_EXE, "-l"}}) {
    const RunResult file = RunTool(tool, {option, module});
    const RunResult piped = RunTool("/bin/sh", {"-c", "exec \"$0\" \"$1\" - < \"$2\"", tool, option, module});
    EXPECT_EQ(piped.status, 0) << piped.err << piped.out;
    EXPECT_EQ(piped.out, file.out);
    const RunResult fromcat = RunTool("/bin/sh", {"-c", "cat \"$2\" | \"$0\" \"$1\" -", tool, option, wad});
    EXPECT_EQ(fromcat.status, 0) << fromcat.err;
    EXPECT_EQ(fromcat.out.rfind("==> -:LIB <==\n", 0), 0u) << fromcat.out;
    const RunResult zipped = RunTool("/bin/sh", {"-c", "exec \"$0\" \"$1\" - < \"$2\"", tool, option, zip});
    EXPECT_EQ(zipped.out.rfind("==> -:acs/lib.o <==\n", 0), 0u) << zipped.out << zipped.err;
  }
  // After "--", "-" is a file of that name.
  const RunResult dashfile = RunTool("/bin/sh", {"-c", "cd \"$(dirname \"$1\")\" && cp \"$1\" ./- && exec \"$0\" -- -", SKARVEL_EXE, module});
  EXPECT_EQ(dashfile.status, 0) << dashfile.err;
  EXPECT_EQ(dashfile.out, loose.out);
}

TEST(ArchiveFrontEnd, RepeatedLumpsAreListedFromOneRead) {
  // One lump named by 200 entries: the same output under each heading, and
  // for JSON each document with its own path.
  const std::string module = SmallModule(9);
  WadLayout layout;
  for (int k = 0; k < 200; k++) {
    std::string name = "L";
    name += std::to_string(k);
    layout.lumps.push_back(Lump(name, module));
    if (k > 0) {
      layout.lumps.back().position_set = true;
      layout.lumps.back().position = 12;
    }
  }
  const std::string path = WriteScratchFile("repeat.wad", BuildWad(layout));
  const std::string loose = RunSkarvel({WriteScratchFile("m.o", module)}).out;
  const RunResult r = RunSkarvel({path});
  EXPECT_EQ(r.status, 0);
  std::string expected;
  for (int k = 0; k < 200; k++) {
    if (k > 0) expected += "\n";
    expected.append("==> ").append(path).append(":L").append(std::to_string(k)).append(" <==\n").append(loose);
  }
  EXPECT_EQ(r.out, expected);
  const RunResult json = RunSkarvel({"--json", path});
  ExpectJsonLines(json.out, 200);
  // The same documents into a listing file, where JSON goes then.
  const std::string listing = ScratchDir() + "/repeat.jsonl";
  const RunResult into_file = RunSkarvel({"--json", path, listing});
  EXPECT_EQ(into_file.out, "");
  EXPECT_EQ(ReadWholeFile(listing), json.out);
  const RunResult one = RunSkarvel({"--json", path + ":L0"});
  const std::string rest = one.out.substr(one.out.find(",\"format\""));
  EXPECT_NE(json.out.find("{\"version\":1,\"path\":\"" + path + ":L199\"" + rest), std::string::npos);
}

TEST(ArchiveFrontEnd, OverlappingLumpsAreReadUpToTwiceTheWad) {
  // A module of 1,100 bytes at position 12, named again by nine entries at
  // the same position, each 8 bytes larger: the WAD is 1,272 bytes, so the
  // lumps read may take 2,544; the first two take 2,208 and the third
  // (1,116 more) and every later one would pass it.
  const std::string module = SmallModule(1) + std::string(1100 - SmallModule(1).size(), '\0');
  WadLayout layout;
  layout.lumps.push_back(Lump("L0", module));
  // Each name appended in pieces: GCC 12 at -O3 takes "L" + a number for an
  // overlapping copy (-Wrestrict).
  const auto name = [](int k) {
    std::string text = "L";
    text += std::to_string(k);
    return text;
  };
  for (int k = 1; k < 10; k++) {
    WadLumpLayout entry = Lump(name(k), "");
    entry.position_set = true;
    entry.position = 12;
    entry.size_set = true;
    entry.size = 1100 + 8 * k;
    layout.lumps.push_back(entry);
  }
  const std::string wad = BuildWad(layout);
  ASSERT_EQ(wad.size(), 1272u);
  const std::string path = WriteScratchFile("overlap.wad", wad);
  for (const char* tool : {SKARVEL_EXE, CHUNKVIEW_EXE}) {
    SCOPED_TRACE(tool);
    const RunResult r = RunTool(tool, {path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("==> " + path + ":L0 <==\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("==> " + path + ":L1 <==\n"), std::string::npos) << r.out;
    for (int k = 2; k < 10; k++) {
      EXPECT_EQ(r.out.find(path + ":" + name(k) + " <=="), std::string::npos) << r.out;
      EXPECT_NE(r.err.find(path + ":" + name(k) +
                           ": not read: it overlaps lumps already read, which together pass twice the WAD's size\n"),
                std::string::npos)
          << r.err;
    }
  }
  // One of them selected alone is read.
  const RunResult one = RunSkarvel({path + ":L9"});
  EXPECT_EQ(one.status, 0) << one.err;
}

TEST(ArchiveFrontEnd, MembersThatCannotBeReadAreNamed) {
  const std::string encrypted = WriteScratchFile(
      "enc.pk3", BuildArchive(FORMAT_ZIP, {{"acs/x.o", SmallModule(1)}}, "zip:encryption=zipcrypt", "secret"));
  const RunResult r = RunSkarvel({encrypted});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to read " + encrypted + ":acs/x.o: encrypted: it cannot be read without its passphrase\n");
  // An encrypted member whose name is no module's is passed over with a note.
  const std::string readme = WriteScratchFile(
      "readme.pk3", BuildArchive(FORMAT_ZIP, {{"readme.txt", "hello"}}, "zip:encryption=zipcrypt", "secret"));
  const RunResult note = RunChunkview({"-l", readme});
  EXPECT_EQ(note.err, "note: " + readme + ":readme.txt: passed over: encrypted, and its name is not a module's\n"
                      "error: no object module in " + readme + "\n");
}

TEST(ArchiveFrontEnd, OversizedMembersAreToldFromTheirStatedSize) {
  // A member that says it holds 3,000,000,000 bytes (and holds more than
  // libarchive's first block): refused from that size after the first
  // block, never read whole.
  std::string zip = BuildArchive(FORMAT_ZIP, {{"acs/big.o", SmallModule(1) + std::string(size_t{1} << 20, '\0')}});
  for (const char* signature : {"PK\3\4", "PK\1\2"}) {
    const size_t at = zip.find(signature);
    ASSERT_NE(at, std::string::npos);
    zip.replace(at + (signature[2] == 3 ? 22 : 24), 4, std::string("\x00\x5e\xd0\xb2", 4));
  }
  const std::string path = WriteScratchFile("big.pk3", zip);
  const RunResult view = RunChunkview({"-l", path});
  EXPECT_EQ(view.status, 1);
  EXPECT_EQ(view.out, "==> " + path + ":acs/big.o <==\nerror: file too large: " + path +
                          ":acs/big.o (3000000000 bytes; at most 2147483647 can be viewed)\n");
  const RunResult list = RunSkarvel({path});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, path + ":acs/big.o: too large: 3000000000 bytes; at most 2147483647 can be listed\n");
}

TEST(ArchiveFrontEnd, ADirectoryOfMarkersTakesLittleMemory) {
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
  // A directory of 2^24 entries in a sparse file: nothing of it is kept, so
  // even a small address space is enough, and what fails fails as a message.
  const std::string path = ScratchDir() + "/huge.wad";
  const int64_t count = int64_t{1} << 24;
  const RunResult made = RunTool("/bin/sh", {"-c", "printf 'PWAD\\000\\000\\000\\001\\014\\000\\000\\000' > \"$0\" && truncate -s " +
                                                       std::to_string(12 + count * 16) + " \"$0\"", path});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* tool : {CHUNKVIEW_EXE, SKARVEL_EXE}) {
    const RunResult r = RunTool("/bin/sh", {"-c", "ulimit -v 400000; exec \"$0\" \"$1\"", tool, path});
    EXPECT_EQ(r.status, 1) << tool << r.out << r.err;
    EXPECT_NE(r.out + r.err, "");
    EXPECT_NE((r.out + r.err).find("no object module in " + path), std::string::npos) << r.out << r.err;
  }
}

}  // namespace

}  // namespace acs
