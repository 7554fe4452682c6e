// The module iterator over WAD, ZIP and 7z archives: which members it finds,
// in which order and under which PATH, how a selection narrows them, and how
// broken archives and members are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/archives.h"
#include "tests/archive/archivebuild.h"
#include "tests/support/runtool.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

// One event of a walk, copied into values the test owns, so that a whole walk can be held in a
// vector and compared with an expected one. Module events fill path, named and bytes and leave
// error empty; the other kinds fill path and error and leave bytes empty.
struct Visited {
  InputEventKind kind;
  std::string path;
  bool named = false;
  std::string bytes;
  std::string error;
};

// Compares all five fields, so a test that compares whole walks also checks the order of events,
// the exact bytes and the full error text. A field added to Visited must be added here too, or a
// difference in it goes unnoticed.
bool operator==(const Visited& a, const Visited& b) {
  return a.kind == b.kind && a.path == b.path && a.named == b.named && a.bytes == b.bytes &&
         a.error == b.error;
}

// Used by GoogleTest when a comparison fails. It prints the size of the bytes and not the binary
// content, so two events that differ only in content print alike.
std::ostream& operator<<(std::ostream& out, const Visited& v) {
  return out << "{" << v.kind << " " << v.path << (v.named ? " named" : "") << " "
             << v.bytes.size() << " bytes " << v.error << "}";
}

// Builds the event expected for a module that was read without trouble. The flag named stays false
// unless the selection spells out that one module, as the selection test does.
Visited Module(const std::string& path, const std::string& bytes, bool named = false) {
  return {INPUT_MODULE, path, named, bytes, ""};
}

// Every event of the walk, in order.
std::vector<Visited> Walk(const std::string& path) {
  const InputPath input = ResolveInputPath(path);
  // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions return without a value and
  // so work only in functions that return void.
  EXPECT_NE(input.kind, ARCHIVE_NONE) << path;
  std::vector<Visited> visited;
  ForEachInputModule(input, {}, [&visited](const InputEvent& event) {
    std::string bytes;
    if (event.kind == INPUT_MODULE) {
      // The bytes are copied inside the callback because the iterator reuses one buffer for its
      // members; a kept pointer would show later content.
      bytes.assign(reinterpret_cast<const char*>(event.module.data), event.module.size);
      visited.push_back({event.kind, event.module.path, event.module.named, bytes, ""});
    } else {
      // Events that are not modules carry their path in the event itself and not in event.module.
      // Notes come this way as well, with their text in error.
      visited.push_back({event.kind, event.path, false, "", event.error});
    }
  });
  return visited;
}

// A WAD of two maps, one in each layout, libraries between A_START and
// A_END, a library lump whose name is used twice, and lumps that are not
// modules (text, and a map's SCRIPTS source).
std::string MapsWad(int base) {
  // The three modules are numbered base + 1 to base + 3, so their bytes show which lump they came
  // from, and two of these WADs can be told apart by giving them different bases.
  WadLayout wad;
  for (const WadLumpLayout& lump : HexenMap("MAP01", SmallModule(base + 1))) wad.lumps.push_back(lump);
  wad.lumps.push_back(Lump("SCRIPTS", "script 1 open { }\n"));  // still MAP01's
  for (const WadLumpLayout& lump : UdmfMap("MAP02", CompactModule(base + 2))) wad.lumps.push_back(lump);
  wad.lumps.push_back(Lump("A_START", ""));
  wad.lumps.push_back(Lump("MYLIB", SmallModule(base + 3)));
  wad.lumps.push_back(Lump("A_END", ""));
  wad.lumps.push_back(Lump("DECORATE", "actor Foo {}\n"));
  return BuildWad(wad);
}

// The walk expected of MapsWad(base), in directory order; the two functions must change together.
// A map's module is named MAP/BEHAVIOR, a library by its lump name alone. The prefix must bring
// its own closing colon, as in "maps.wad:".
std::vector<Visited> MapsWadModules(const std::string& prefix, int base) {
  return {Module(prefix + "MAP01/BEHAVIOR", SmallModule(base + 1)),
          Module(prefix + "MAP02/BEHAVIOR", CompactModule(base + 2)),
          Module(prefix + "MYLIB", SmallModule(base + 3))};
}

TEST(WadModules, MapsAndLibrariesInDirectoryOrder) {
  const std::string path = WriteScratchFile("maps.wad", MapsWad(0));
  EXPECT_EQ(Walk(path), MapsWadModules(path + ":", 0));
}

// Checks the WAD builder itself, byte for byte, since the broken archive tests depend on the exact
// layout: a 12 byte header, the lump data, then 16 bytes for each directory entry. With 3 bytes of
// data the directory starts at 15 (0x0f), and the second lump at 12 + 2 = 14 (0x0e).
TEST(WadModules, WriterLayout) {
  WadLayout layout;
  layout.lumps = {Lump("A", "xy"), Lump("LONGNAME1", "z")};
  // size_set changes only the size written in the directory. The one byte "z" is still stored,
  // which is why the directory offset stays 15 while the entry says -1. The nine letter name is
  // cut to the eight a WAD entry holds.
  layout.lumps[1].size_set = true;
  layout.lumps[1].size = -1;
  const std::string expected = std::string("PWAD\2\0\0\0\x0f\0\0\0xyz", 15) +
                               std::string("\x0c\0\0\0\2\0\0\0A\0\0\0\0\0\0\0", 16) +
                               std::string("\x0e\0\0\0\xff\xff\xff\xffLONGNAME", 16);
  EXPECT_EQ(BuildWad(layout), expected);
}

// The members of the PK3 and PK7 tests: loose modules under any name, a
// member WAD, a WAD inside that WAD (not searched), and members that are
// not modules.
std::vector<ArchiveMember> ModMembers() {
  // This library would appear as an extra module if the iterator went into a WAD within a member
  // WAD, so the expected lists leave it out.
  WadLayout inner;
  inner.lumps = {Lump("DEEPLIB", SmallModule(90))};
  WadLayout nested;
  nested.lumps = HexenMap("MAP07", SmallModule(20));
  nested.lumps.push_back(Lump("INNERWAD", BuildWad(inner)));
  nested.lumps.push_back(Lump("LIB TWO", CompactModule(21)));
  return {
      {"acs/", "", true},
      {"acs/foo.o", SmallModule(1)},
      {"readme.txt", "Put this in your autoload folder.\n"},
      {"graphics/logo.png", PngHeader()},
      {"empty", ""},
      {"tiny", "AC"},
      {"maps/MAP07.wad", BuildWad(nested)},
      {"acs/library without extension", CompactModule(2)},
      {"my mod/acs/with spaces.o", SmallModule(3)},
      {"maps/maps.wad", MapsWad(40)},
  };
}

// The walk expected of ModMembers() when the archive lies at path. The order matters twice: it is
// the archive's order, and the selection test refers to these modules by index, 0 for acs/foo.o up
// to 7 for MYLIB in maps/maps.wad.
std::vector<Visited> ModModules(const std::string& path) {
  std::vector<Visited> modules = {
      Module(path + ":acs/foo.o", SmallModule(1)),
      Module(path + ":maps/MAP07.wad:MAP07/BEHAVIOR", SmallModule(20)),
      Module(path + ":maps/MAP07.wad:LIB TWO", CompactModule(21)),
      Module(path + ":acs/library without extension", CompactModule(2)),
      Module(path + ":my mod/acs/with spaces.o", SmallModule(3)),
  };
  // These become indexes 5 to 7. The base of 40 must match the one given to MapsWad in
  // ModMembers().
  for (const Visited& v : MapsWadModules(path + ":maps/maps.wad:", 40)) modules.push_back(v);
  return modules;
}

struct FormatCase {
  ArchiveFormat format;
  const char* file;
};

// Tests of this fixture run once for each FormatCase, so ZIP and 7z are held to the same expected
// walk.
class ArchiveModules : public testing::TestWithParam<FormatCase> {};

TEST_P(ArchiveModules, EveryModuleInArchiveOrderWithNestedWads) {
  const std::string path =
      WriteScratchFile(GetParam().file, BuildArchive(GetParam().format, ModMembers()));
  EXPECT_EQ(Walk(path), ModModules(path));
}

// The .txt name gives no hint of the format, so a correct kind can come only from the first bytes
// of the file.
TEST_P(ArchiveModules, RecognisedByContentNotByName) {
  const std::string path =
      WriteScratchFile("mod.txt", BuildArchive(GetParam().format, ModMembers()));
  EXPECT_EQ(ResolveInputPath(path).kind, GetParam().format == FORMAT_ZIP ? ARCHIVE_ZIP : ARCHIVE_7Z);
  EXPECT_EQ(Walk(path), ModModules(path));
}

// Appends each member to the archive path after a colon and compares the walk with a subset of the
// full one. A selection that matches nothing gives an empty walk, with no error event.
TEST_P(ArchiveModules, SelectionOfOneModuleOrOfAGroup) {
  const std::string path =
      WriteScratchFile(GetParam().file, BuildArchive(GetParam().format, ModMembers()));
  const std::vector<Visited> all = ModModules(path);
  struct Case {
    std::string member;
    std::vector<size_t> modules;  // indexes into `all`
    // True when the selection is the full name of one module, false when it names a group around
    // it, even if the group holds a single module, as "my mod" does.
    bool named;
  };
  // A group matches whole path parts from the start of the path. So "acs" takes modules 0 and 3
  // but not 4, whose acs directory lies below "my mod", and "maps" takes the modules of both
  // member WADs: 1 and 2, then 5 to 7.
  const Case cases[] = {
      {"acs/foo.o", {0}, true},
      {"maps/MAP07.wad:LIB TWO", {2}, true},
      {"my mod/acs/with spaces.o", {4}, true},
      {"maps/MAP07.wad", {1, 2}, false},            // the modules of a member WAD
      {"maps/MAP07.wad:MAP07", {1}, false},         // of a map
      {"acs", {0, 3}, false},                       // of a directory
      {"my mod", {4}, false},
      {"maps", {1, 2, 5, 6, 7}, false},
      {"maps/maps.wad:MAP02/BEHAVIOR", {6}, true},
      {"readme.txt", {}, false},                    // not a module
      {"acs/fo", {}, false},                        // a prefix is not a name
      {"maps/MAP07.wad:INNERWAD:DEEPLIB", {}, false},  // one level only
      {"nothing/here.o", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<Visited> expected;
    for (size_t i : c.modules) {
      expected.push_back(all[i]);
      // The entries of `all` were built with named false, so the flag is set on the copy.
      expected.back().named = c.named;
    }
    // Checks the split on its own first. Only the archive path is cut off; later colons, as in
    // "maps/MAP07.wad:LIB TWO", stay in the member.
    const InputPath input = ResolveInputPath(path + ":" + c.member);
    EXPECT_EQ(input.file, path) << c.member;
    EXPECT_EQ(input.member, c.member);
    EXPECT_EQ(Walk(path + ":" + c.member), expected) << c.member;
  }
}

// Having no modules is not an error: the walk gives no events at all, whether the archive holds
// only other members or has no members.
TEST_P(ArchiveModules, ArchiveWithoutModules) {
  const std::string path = WriteScratchFile(
      GetParam().file,
      BuildArchive(GetParam().format, {{"readme.txt", "hello\n"}, {"empty", ""}, {"d/", "", true}}));
  EXPECT_EQ(Walk(path), std::vector<Visited>{});
  const std::string none = WriteScratchFile(GetParam().file, BuildArchive(GetParam().format, {}));
  EXPECT_EQ(Walk(none), std::vector<Visited>{});
}

// A broken member WAD costs one INPUT_MEMBER_FAILED event and the walk goes on to b.o. The same
// damage in a WAD opened directly ends the walk with INPUT_ARCHIVE_FAILED.
TEST_P(ArchiveModules, BrokenMemberWadBetweenTwoModules) {
  WadLayout broken;
  broken.lumps = {Lump("MYLIB", SmallModule(5))};
  broken.count_set = true;
  // The WAD really has one entry. Its directory starts at 12 + 48 = 60, after the header and the
  // 48 byte module, so 1000 entries need 16000 bytes where 16 remain. A change to the size of
  // SmallModule changes the numbers in the expected message.
  broken.count = 1000;
  const std::string path = WriteScratchFile(
      GetParam().file, BuildArchive(GetParam().format, {{"a.o", SmallModule(1)},
                                                         {"maps/broken.wad", BuildWad(broken)},
                                                         {"b.o", SmallModule(2)}}));
  const std::vector<Visited> expected = {
      Module(path + ":a.o", SmallModule(1)),
      {INPUT_MEMBER_FAILED, path + ":maps/broken.wad", false, "",
       "truncated WAD directory: 1000 entries at offset 60 need 16000 bytes, 16 remain"},
      Module(path + ":b.o", SmallModule(2))};
  EXPECT_EQ(Walk(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveModules,
                         testing::Values(FormatCase{FORMAT_ZIP, "mod.pk3"},
                                         FormatCase{FORMAT_7Z, "mod.pk7"}),
                         [](const testing::TestParamInfo<FormatCase>& param) {
                           // GoogleTest adds this to the test name, so it must be unique among the
                           // cases and hold only letters, digits and underscores.
                           return param.param.format == FORMAT_ZIP ? "Pk3" : "Pk7";
                         });

TEST(ArchiveModules, DamagedZipMemberIsReportedAndTheNextIsRead) {
  // A stored member whose data no longer matches its CRC.
  const std::string module = SmallModule(1);
  // Stored without compression, so that the module's bytes can be found in the archive and a
  // changed byte reaches the CRC check and not a decompressor.
  std::string zip =
      BuildArchive(FORMAT_ZIP, {{"a.o", module}, {"b.o", SmallModule(2)}}, "zip:compression=store");
  // The search finds the first match, which is a.o's data because that member is written first.
  const size_t at = zip.find(module.substr(0, 16));
  ASSERT_NE(at, std::string::npos);
  // Changes one byte of the data and no length, so the ZIP structure stays whole and b.o can still
  // be reached.
  zip[at + 12] ^= 0x55;
  const std::string path = WriteScratchFile("damaged.pk3", zip);
  const std::vector<Visited> visited = Walk(path);
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[0].kind, INPUT_MEMBER_FAILED);
  EXPECT_EQ(visited[0].path, path + ":a.o");
  // Looks only for "CRC", so the test does not depend on the rest of the message.
  EXPECT_NE(visited[0].error.find("CRC"), std::string::npos) << visited[0].error;
  EXPECT_EQ(visited[1], Module(path + ":b.o", SmallModule(2)));
}

TEST(ArchiveModules, EncryptedMembersAreReportedNotGuessed) {
  // Encrypted members cannot be looked into, so whether they are modules is
  // not known: one whose name may be a module's is a failure of its own, one
  // whose name is no module's is passed over with a note.
  const std::string zip = BuildArchive(FORMAT_ZIP, {{"a.o", SmallModule(1)}, {"notes.txt", "x\n"}},
                                       "zip:encryption=zipcrypt", "secret");
  const std::string path = WriteScratchFile("locked.pk3", zip);
  const std::vector<Visited> expected = {
      {INPUT_MEMBER_FAILED, path + ":a.o", false, "", "encrypted: it cannot be read without its passphrase"},
      {INPUT_NOTE, path + ":notes.txt", false, "", "passed over: encrypted, and its name is not a module's"}};
  EXPECT_EQ(Walk(path), expected);
}

// Checks how a path is split into file and member. Nothing is walked, so the members named need
// not exist in the archive, as "a:b" shows.
TEST(InputPaths, WhatAPathNames) {
  const std::string dir = ScratchDir();
  const std::string pk3 = dir + "/mod.pk3";
  WriteScratchFile("x", "");  // (another directory)
  {
    const std::string bytes = BuildArchive(FORMAT_ZIP, {{"acs/foo.o", SmallModule(1)}});
    // Written by hand to place the archive in `dir`, whose path the cases need for the missing
    // files and for the directory itself.
    FILE* f = fopen(pk3.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // The colon in the name shows that an existing file is taken whole before any split at a colon
  // is tried.
  const std::string loose = WriteScratchFile("odd:name.o", SmallModule(1));
  struct Case {
    std::string path;
    std::string file;
    std::string member;
    ArchiveKind kind;
  };
  // When no prefix is an archive, the whole text stays in file and member stays empty. For loose +
  // ":x" the part before ":x" exists but is a module, so nothing is cut off.
  const Case cases[] = {
      {pk3, pk3, "", ARCHIVE_ZIP},
      {pk3 + ":acs/foo.o", pk3, "acs/foo.o", ARCHIVE_ZIP},
      {pk3 + ":a:b", pk3, "a:b", ARCHIVE_ZIP},  // the longest prefix that is an archive
      {pk3 + ":", pk3, "", ARCHIVE_ZIP},
      {loose, loose, "", ARCHIVE_NONE},          // a file of the full name wins
      {loose + ":x", loose + ":x", "", ARCHIVE_NONE},  // a module is no archive
      {dir + "/missing.o", dir + "/missing.o", "", ARCHIVE_NONE},
      {dir + "/missing.pk3:acs/foo.o", dir + "/missing.pk3:acs/foo.o", "", ARCHIVE_NONE},
      {dir, dir, "", ARCHIVE_NONE},              // a directory is for the tool to report
      {"/dev/null", "/dev/null", "", ARCHIVE_NONE},  // not a regular file: never read here
  };
  for (const Case& c : cases) {
    const InputPath input = ResolveInputPath(c.path);
    EXPECT_EQ(input.file, c.file) << c.path;
    EXPECT_EQ(input.member, c.member) << c.path;
    EXPECT_EQ(input.kind, c.kind) << c.path;
  }
}

TEST(InputPaths, RecognisedMagics) {
  struct Case {
    std::string bytes;
    ArchiveKind kind;
  };
  // A kind needs its full magic: four bytes for WAD and ZIP, six for 7z, in exact case. "PK\5\6"
  // counts too, because a ZIP without members begins with its end record. The explicit lengths
  // keep zero bytes in the string.
  const Case cases[] = {
      {"IWAD", ARCHIVE_WAD},
      {std::string("PWAD\1\0\0\0", 8), ARCHIVE_WAD},
      {std::string("PK\3\4", 4), ARCHIVE_ZIP},
      {std::string("PK\5\6", 4), ARCHIVE_ZIP},
      {std::string("7z\xBC\xAF\x27\x1C", 6), ARCHIVE_7Z},
      {std::string("7z\xBC\xAF\x27", 5), ARCHIVE_NONE},
      {"PWA", ARCHIVE_NONE},
      {"pwad", ARCHIVE_NONE},
      {std::string("ACS\0", 4), ARCHIVE_NONE},
      {"", ARCHIVE_NONE},
  };
  for (const Case& c : cases) {
    // The size is passed along, so the short and empty inputs check that a magic is not matched
    // beyond the bytes given.
    EXPECT_EQ(RecogniseArchive(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.kind)
        << c.bytes;
  }
}

// One error for the whole archive, naming the reason, and nothing after it.
TEST(BrokenArchives, OneErrorWithTheReason) {
  auto wad = [](const WadLayout& layout) { return BuildWad(layout); };
  WadLayout truncated;
  truncated.lumps = {Lump("MYLIB", SmallModule(1)), Lump("OTHER", "x")};
  truncated.count_set = true;
  // Two entries are written but three are claimed. The directory starts at 12 + 48 + 1 = 61, so 48
  // bytes are needed and 32 remain.
  truncated.count = 3;
  WadLayout huge = truncated;
  // 2147483647 entries of 16 bytes are 34359738352 bytes, more than 32 bits hold; the expected
  // message proves the product is computed in a wider type.
  huge.count = 2147483647;
  WadLayout negative_count = truncated;
  negative_count.count = -1;
  WadLayout outside;
  outside.lumps = {Lump("MYLIB", SmallModule(1)), Lump("FAR", "abcd")};
  outside.lumps[1].position_set = true;
  // Only the directory entry moves; the data stays where it was. The file is 12 + 48 + 4 + 32 = 96
  // bytes long, so position 1000 lies past its end.
  outside.lumps[1].position = 1000;
  WadLayout overlong;
  overlong.lumps = {Lump("MYLIB", SmallModule(1))};
  overlong.lumps[0].size_set = true;
  // Position 12 plus this size exceeds a signed 32-bit integer, so a sum in that type would
  // overflow and could not be trusted to show that the lump leaves the file.
  overlong.lumps[0].size = 2147483647;
  WadLayout negative_size = overlong;
  negative_size.lumps[0].size = -4;
  WadLayout negative_position;
  negative_position.lumps = {Lump("MYLIB", SmallModule(1))};
  negative_position.lumps[0].position_set = true;
  // Written as a subtraction because 2147483648 does not fit an int, so the plain negative literal
  // would have a wider type.
  negative_position.lumps[0].position = -2147483647 - 1;
  // Without lumps the file is the 12 byte header alone, which is the size the message for
  // far_directory gives.
  WadLayout negative_directory;
  negative_directory.directory_offset_set = true;
  negative_directory.directory_offset = -12;
  WadLayout far_directory = negative_directory;
  far_directory.directory_offset = 2147483647;
  const std::string zip = BuildArchive(FORMAT_ZIP, {{"a.o", SmallModule(1)}});
  const std::string seven_zip = BuildArchive(FORMAT_7Z, {{"a.o", SmallModule(1)}});
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // An error ending in a space is only the start of the message; the library's own reason follows
  // and is not compared. The other errors must match in full.
  const Case cases[] = {
      {"wad_header_cut_short", std::string("PWAD\1\0\0", 7), "WAD header cut short: 7 of 12 bytes"},
      {"truncated_wad_directory", wad(truncated),
       "truncated WAD directory: 3 entries at offset 61 need 48 bytes, 32 remain"},
      {"directory_count_2147483647", wad(huge),
       "truncated WAD directory: 2147483647 entries at offset 61 need 34359738352 bytes, 32 remain"},
      {"negative_lump_count", wad(negative_count), "negative lump count -1"},
      {"negative_directory_offset", wad(negative_directory), "negative directory offset -12"},
      {"directory_past_the_end", wad(far_directory),
       "directory offset 2147483647 past the end of the file (12 bytes)"},
      {"lump_outside_the_file", wad(outside),
       "lump 1 (FAR) at offset 1000 of 4 bytes lies outside the file (96 bytes)"},
      {"lump_size_2147483647", wad(overlong),
       "lump 0 (MYLIB) at offset 12 of 2147483647 bytes lies outside the file (76 bytes)"},
      {"negative_lump_size", wad(negative_size), "lump 0 (MYLIB) has a negative size -4"},
      {"negative_lump_position", wad(negative_position),
       "lump 0 (MYLIB) has a negative position -2147483648"},
      {"bad_zip", std::string("PK\3\4", 4) + std::string(100, 'x'),
       "not a readable ZIP archive: "},
      {"zip_without_central_directory", zip.substr(0, zip.size() / 2),
       "not a readable ZIP archive: "},
      {"truncated_7z", seven_zip.substr(0, seven_zip.size() - 10), "broken 7z archive: "},
  };
  for (const Case& c : cases) {
    const std::string path = WriteScratchFile(std::string(c.name) + ".pk", c.bytes);
    const std::vector<Visited> visited = Walk(path);
    // One event, even where an earlier lump is sound: in lump_outside_the_file MYLIB is valid, yet
    // it must not be yielded before the fault in lump 1 is found. The ASSERT also guards the use
    // of visited[0] below.
    ASSERT_EQ(visited.size(), 1u) << c.name;
    EXPECT_EQ(visited[0].kind, INPUT_ARCHIVE_FAILED) << c.name;
    EXPECT_EQ(visited[0].path, path) << c.name;
    if (c.error.back() == ' ') {
      EXPECT_EQ(visited[0].error.substr(0, c.error.size()), c.error) << c.name;
      // The message must be longer than the fixed start, so an empty reason fails the test.
      EXPECT_GT(visited[0].error.size(), c.error.size()) << c.name;  // libarchive's reason follows
    } else {
      EXPECT_EQ(visited[0].error, c.error) << c.name;
    }
  }
}

TEST(BrokenArchives, ZeroSizeLumpsAnywhereAreMarkers) {
  // Markers are often written with position 0 or past the last lump; they
  // read nothing, so only a negative position is refused.
  WadLayout layout;
  // Both markers keep size 0 and only their positions are odd. MYLIB between them must still be
  // found, at its own valid position.
  layout.lumps = {Lump("A_START", ""), Lump("MYLIB", SmallModule(1)), Lump("A_END", "")};
  layout.lumps[0].position_set = true;
  layout.lumps[0].position = 0;
  layout.lumps[2].position_set = true;
  layout.lumps[2].position = 2147483647;
  const std::string path = WriteScratchFile("markers.wad", BuildWad(layout));
  EXPECT_EQ(Walk(path), std::vector<Visited>{Module(path + ":MYLIB", SmallModule(1))});
}

// The directory is the last thing in the WAD, so each cut shorter than the file loses part of it.
// The single failure event shows that modules lying whole before the cut are not yielded.
TEST(BrokenArchives, EveryCutOfAWadFailsCleanly) {
  const std::string wad = MapsWad(0);
  for (size_t length = 0; length < wad.size(); length++) {
    const std::string path = WriteScratchFile("cut.wad", wad.substr(0, length));
    // Fewer than four bytes cannot hold the magic, so the file is not recognised as an archive and
    // Walk, which expects one, must not be called.
    if (length < 4) {
      EXPECT_EQ(ResolveInputPath(path).kind, ARCHIVE_NONE);
      continue;
    }
    const std::vector<Visited> visited = Walk(path);
    ASSERT_EQ(visited.size(), 1u) << length;
    EXPECT_EQ(visited[0].kind, INPUT_ARCHIVE_FAILED) << length;
  }
}

}  // namespace

namespace {

// Cut at every length, and every byte flipped in turn: the walk ends, and
// every module it yields is one of the archive's modules, byte for byte
// (damage is found by the archive's own checks, never passed on).
TEST(BrokenArchives, EveryCutAndFlipOfAZipOr7zEndsCleanly) {
  WadLayout nested;
  nested.lumps = {Lump("MYLIB", SmallModule(2))};
  const std::vector<ArchiveMember> members = {{"a.o", SmallModule(1)},
                                              {"maps/m.wad", BuildWad(nested)},
                                              {"readme.txt", "hello\n"}};
  const std::vector<std::string> modules = {SmallModule(1), SmallModule(2)};
  for (ArchiveFormat format : {FORMAT_ZIP, FORMAT_7Z}) {
    const std::string archive = BuildArchive(format, members);
    std::vector<std::string> damaged;
    // Index i in the failure messages tells the damage: below archive.size() it is a cut to i
    // bytes, from there on a flip of byte i - archive.size().
    for (size_t length = 0; length < archive.size(); length++) damaged.push_back(archive.substr(0, length));
    for (size_t at = 0; at < archive.size(); at++) {
      damaged.push_back(archive);
      // XOR with a value other than zero changes the byte whatever it was, so no copy equals the
      // intact archive.
      damaged.back()[at] = static_cast<char>(damaged.back()[at] ^ 0x21);
    }
    const std::string dir = ScratchDir();
    for (size_t i = 0; i < damaged.size(); i++) {
      const std::string path = dir + "/damaged" + std::to_string(i);
      FILE* file = fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      fwrite(damaged[i].data(), 1, damaged[i].size(), file);
      fclose(file);
      const InputPath input = ResolveInputPath(path);
      // Damage to the magic, or a cut within it, leaves a file that is no archive, and there is
      // nothing to walk.
      if (input.kind == ARCHIVE_NONE) continue;
      int events = 0;
      ForEachInputModule(input, {}, [&](const InputEvent& event) {
        events++;
        // Failures and notes are both accepted here, as long as they say something. Which kind
        // comes depends on where the damage lies.
        if (event.kind != INPUT_MODULE) {
          EXPECT_FALSE(event.error.empty()) << i;
          return;
        }
        const std::string bytes(reinterpret_cast<const char*>(event.module.data), event.module.size);
        // Accepts either module and does not ask that one be found, since the damage may hide
        // both. What must not happen is a module with altered or shortened bytes.
        EXPECT_TRUE(bytes == modules[0] || bytes == modules[1]) << i << " " << event.module.path;
      });
      // The intact archive gives two module events. The limit leaves room for failures but catches
      // a walk that reports the same damage again and again.
      EXPECT_LT(events, 100) << i;
      remove(path.c_str());
    }
  }
}

}  // namespace

}  // namespace acs
