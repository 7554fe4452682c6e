// Both tools on archives, run as programs: every module's output is the
// loose file's output under its "==> PATH <==" line, a selected module's is
// the loose file's exactly, and failures name their PATH and let the run
// go on.
#include <gtest/gtest.h>

#include <dirent.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/archive/archivebuild.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"
#include "tests/support/runtool.h"
#include "writer/wadwriter.h"
#include "tests/support/testbytes.h"

namespace acs {

namespace {

struct ModuleFile {
  std::string member;  // the PATH after the archive's path and its colon
  std::string bytes;
};

// The modules list is the expected result, not input: CheckArchive joins the loose files' outputs
// in this order, so it has to follow the order of the members or lumps inside bytes, and it leaves
// out everything that is no module.
struct TestArchive {
  std::string name;
  std::string bytes;
  std::vector<ModuleFile> modules;  // in archive order
};

// A pcode with one byte-class operand: a byte in the small encoding, 4
// bytes in the big one.
void EmitIndexed(CodeWriter& code, int pcode, int index) {
  EmitPcode(code, pcode);
  if (code.compact) {
    EmitByte(code, index);
  } else {
    EmitInt(code, index);
  }
}

// A module with a function, two scripts (one named) and strings, in the
// big or small format: enough for every dump and listing line kind.
std::string RichModule(int number, bool compact) {
  CodeWriter code;
  code.compact = compact;
  // Both positions are taken before their code is emitted, as the SPTR and FUNC entries below must
  // point at the first instruction of each body.
  const int function = Here(code);
  EmitIndexed(code, PCD_PUSHSCRIPTVAR, 0);
  EmitPcode(code, PCD_RETURNVAL);
  const int script = Here(code);
  EmitPcode(code, PCD_PUSHNUMBER);
  // The number goes into the script's number, the pushed constant and the second string. Modules
  // built with different numbers thus give different output, and one listed in another's place
  // shows up as a mismatch.
  EmitInt(code, number);
  EmitIndexed(code, PCD_CALLDISCARD, 0);
  EmitPcode(code, PCD_TERMINATE);
  // Both SPTR entries share the one body at script. The entry numbered -1 is the named script:
  // negative numbers index the SNAM list, and -1 is its first name, Intro.
  return Indirect({
      Chunk("SPTR", ScriptEntry8(number, 0, 0, script) + ScriptEntry8(-1, 1, 1, script)),
      Chunk("SNAM", NameList({"Intro"})),
      Chunk("FUNC", FuncEntry(1, 0, 1, function)),
      Chunk("FNAM", NameList({"Twice"})),
      Chunk("STRL", StringTableBytes({"hello", "module " + std::to_string(number)}, false))}, code.bytes, compact);
}

// A script longer than skarvel's 101-instruction limit: without --full its
// body is cut and the run ends with a note.
std::string LongModule() {
  CodeWriter code;
  const int body = Here(code);
  // 150 pushes and the final terminate make 151 instructions, well past the limit of 101.
  for (int i = 0; i < 150; i++) EmitWords(code, PCD_PUSHNUMBER, {i});
  EmitWords(code, PCD_TERMINATE, {});
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, body))}, code.bytes);
}

// Modules that fail in one tool or the other: cut short, the Hexen form
// (chunkview rejects it), the direct form (skarvel lists nothing).
std::string CutModule() { return RichModule(7, false).substr(0, 30); }
std::string HexenModule() {
  ObjectLayout layout;
  layout.form = FORM_HEXEN;
  return BuildObject(layout);
}
std::string DirectModule() {
  return Direct({Chunk("STRL", StringTableBytes({"direct"}, false))}, "", true);
}

// The three modules are numbered base + 1 to base + 3, so base 0 gives 1, 2, 3 and base 20 gives
// 21, 22, 23. MapWadModules has to build the same modules in the same order; change the two
// together. The A_START and A_END markers and the LANGUAGE text are there to be passed over.
WadLayout MapWad(int base) {
  WadLayout wad;
  wad.lumps = HexenMap("MAP01", RichModule(base + 1, false));
  for (const WadLumpLayout& lump : UdmfMap("MAP02", RichModule(base + 2, true))) wad.lumps.push_back(lump);
  wad.lumps.push_back(Lump("A_START", ""));
  wad.lumps.push_back(Lump("MY LIB", RichModule(base + 3, true)));
  wad.lumps.push_back(Lump("A_END", ""));
  wad.lumps.push_back(Lump("LANGUAGE", "[enu default]\n"));
  return wad;
}

// The modules expected from MapWad(base). The prefix is empty for a WAD that is the archive itself
// and "maps/My Maps.wad:" for one inside another archive, which gives paths with two colons once
// the outer archive's path is put in front.
std::vector<ModuleFile> MapWadModules(const std::string& prefix, int base) {
  return {{prefix + "MAP01/BEHAVIOR", RichModule(base + 1, false)},
          {prefix + "MAP02/BEHAVIOR", RichModule(base + 2, true)},
          {prefix + "MY LIB", RichModule(base + 3, true)}};
}

std::vector<TestArchive> ModArchives() {
  std::vector<TestArchive> archives;
  archives.push_back({"maps.wad", BuildWad(MapWad(0)), MapWadModules("", 0)});
  // The modules that fail stand between two good ones: if a failure ended the run, the output of
  // acs/last.o would be missing. Two of the names hold a space, so paths are tried with spaces
  // too.
  const std::vector<ModuleFile> loose = {{"acs/first.o", RichModule(10, false)},
                                         {"acs/cut short.o", CutModule()},
                                         {"acs/hexen.o", HexenModule()},
                                         {"acs/direct lib", DirectModule()},
                                         {"acs/long.o", LongModule()},
                                         {"acs/last.o", RichModule(11, true)}};
  // Members that are no modules, one of them without any bytes. They go into the archives but not
  // into the expected list.
  std::vector<ArchiveMember> members = {{"readme.txt", "Load after the main game.\n"},
                                        {"graphics/title.png", PngHeader()},
                                        {"empty", ""}};
  for (const ModuleFile& module : loose) members.push_back({module.member, module.bytes});
  // The WAD is added last, so its modules come after all the loose ones in the expected list as
  // well. Base 20 keeps its module numbers apart from 7, 10 and 11 above.
  members.push_back({"maps/My Maps.wad", BuildWad(MapWad(20))});
  std::vector<ModuleFile> modules = loose;
  for (const ModuleFile& m : MapWadModules("maps/My Maps.wad:", 20)) modules.push_back(m);
  // The same members and the same expectations serve for both formats, so ZIP and 7z have to give
  // the same modules in the same order.
  archives.push_back({"mod.pk3", BuildArchive(FORMAT_ZIP, members), modules});
  archives.push_back({"mod.pk7", BuildArchive(FORMAT_7Z, members), modules});
  return archives;
}

// The real compiler output beside the project, when it is there, in a PK3
// and in a WAD of library lumps.
std::vector<TestArchive> CorpusArchives() {
  std::vector<ModuleFile> files;
  // A directory that can't be opened leaves files empty, which ends in an empty result and a
  // skipped test, not a failure.
  if (DIR* dir = opendir(ACS_CORPUS_DIR)) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name.size() < 3) continue;
      const std::string bytes = ReadWholeFile(std::string(ACS_CORPUS_DIR) + "/" + name);
      // Only the three letters are compared, since the fourth byte of the magic differs between
      // the object formats. The size check makes sure that there is a fourth byte.
      if (bytes.size() >= 4 && bytes.compare(0, 3, "ACS") == 0) files.push_back({name, bytes});
    }
    closedir(dir);
  }
  if (files.empty()) return {};
  std::vector<ArchiveMember> members;
  std::vector<ModuleFile> zipped;
  WadLayout wad;
  std::vector<ModuleFile> lumps;
  for (size_t i = 0; i < files.size(); i++) {
    members.push_back({"acs/" + files[i].member, files[i].bytes});
    zipped.push_back({"acs/" + files[i].member, files[i].bytes});
    // Lump names have room for eight characters, so the file names can't be used as they are. The
    // index makes each name unique, such as LIB0 and LIB1, and no repeat marks are needed in the
    // expected paths.
    const std::string lump = "LIB" + std::to_string(i);
    wad.lumps.push_back(Lump(lump, files[i].bytes));
    lumps.push_back({lump, files[i].bytes});
  }
  return {{"corpus.pk3", BuildArchive(FORMAT_ZIP, members), zipped},
          {"corpus.wad", BuildWad(wad), lumps}};
}

struct Mode {
  const char* name;
  bool skarvel;
  std::vector<std::string> options;  // before the file
  bool listing_file = false;          // skarvel's second argument
};

const Mode MODES[] = {
    {"skarvel", true, {}},
    {"skarvel_listing_file", true, {}, true},
    {"skarvel_full", true, {"--full"}},
    {"chunkview", false, {}},
    {"chunkview_list", false, {"-l"}},
    {"chunkview_func", false, {"-c", "FUNC"}},
    {"chunkview_strl", false, {"-c", "strl"}},
};

struct ToolRun {
  RunResult result;
  std::string listing;  // the listing file's contents (listing_file modes)
};

// Runs one tool once, with the arguments in the order options, input, listing file. Modes without
// a listing file leave listing empty, so callers can compare it in every mode.
ToolRun RunMode(const Mode& mode, const std::string& input, const std::string& dir) {
  ToolRun run;
  if (mode.skarvel) {
    std::vector<std::string> args = mode.options;
    args.push_back(input);
    const std::string listing = dir + "/listing.txt";
    if (mode.listing_file) args.push_back(listing);
    run.result = RunSkarvel(args);
    if (mode.listing_file) {
      run.listing = ReadWholeFile(listing);
      // Each run uses the same listing path. Removing the file keeps a later run that writes
      // nothing from being compared with the text of an earlier one.
      remove(listing.c_str());
    }
  } else {
    std::vector<std::string> args = mode.options;
    args.push_back(input);
    run.result = RunChunkview(args);
  }
  return run;
}

// Each header but the first starts with a blank line, which separates it from the output before
// it. The first gives "==> a.pk3:x.o <==" with nothing above.
std::string Header(const std::string& path, bool first) {
  std::string header = first ? "" : "\n";
  header += "==> ";
  header += path;
  header += " <==\n";
  return header;
}

// What each tool prints on standard error for a module it lists among
// others, from what it prints for the loose file.
std::string ModuleMessage(const Mode& mode, const std::string& path, const std::string& loose) {
  // An empty message stays empty, so a module without errors adds no bare path. What chunkview
  // prints is expected unchanged, without a path.
  if (loose.empty() || !mode.skarvel) return loose;
  return path + ": " + loose + (loose.back() == '\n' ? "" : "\n");
}

// Builds the expected output of a whole-archive run out of loose-file runs, one module at a time,
// and checks on the way that selecting the module gives the loose run itself. A failed ASSERT
// leaves only this function, so the callers still go on to their next archive.
void CheckArchive(const TestArchive& archive) {
  const std::string dir = ScratchDir();
  const std::string path = dir + "/" + archive.name;
  {
    // The inner block closes the file before a tool is started, so that the tool finds all the
    // bytes on disk.
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(archive.bytes.data(), 1, archive.bytes.size(), file);
    fclose(file);
  }
  for (const Mode& mode : MODES) {
    SCOPED_TRACE(std::string(mode.name) + " on " + archive.name);
    std::string out;
    std::string err;
    std::string listing;
    int status = 0;
    for (size_t i = 0; i < archive.modules.size(); i++) {
      const ModuleFile& module = archive.modules[i];
      const std::string module_path = path + ":" + module.member;
      // One loose path is written anew for each module, so the runs on it have to be done before
      // the next turn of the loop.
      const std::string loose_path = dir + "/loose.o";
      {
        FILE* file = fopen(loose_path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(module.bytes.data(), 1, module.bytes.size(), file);
        fclose(file);
      }
      const ToolRun loose = RunMode(mode, loose_path, dir);
      // The loose file's name appears in no output but skarvel's
      // not-an-object message, which a module never gets.
      ASSERT_EQ(loose.result.out.find(loose_path), std::string::npos);
      out += Header(module_path, i == 0) + loose.result.out;
      if (mode.listing_file) listing += Header(module_path, i == 0) + loose.listing;
      err += ModuleMessage(mode, module_path, loose.result.err);
      // One failing module makes the whole run's expected status 1, and later modules that succeed
      // don't set it back.
      if (loose.result.status != 0) status = 1;

      // Selected by ARCHIVE:MEMBER: exactly the loose file's run.
      const ToolRun selected = RunMode(mode, module_path, dir);
      EXPECT_EQ(selected.result.out, loose.result.out) << module.member;
      EXPECT_EQ(selected.result.err, loose.result.err) << module.member;
      EXPECT_EQ(selected.result.status, loose.result.status) << module.member;
      EXPECT_EQ(selected.listing, loose.listing) << module.member;
    }
    // The run over the whole archive comes after the loop, when out, err, listing and status hold
    // the parts of all the modules.
    const ToolRun whole = RunMode(mode, path, dir);
    EXPECT_EQ(whole.result.out, out);
    EXPECT_EQ(whole.result.err, err);
    EXPECT_EQ(whole.result.status, status);
    EXPECT_EQ(whole.listing, listing);
  }
}

TEST(ArchiveTools, EveryModuleAsItsLooseFile) {
  for (const TestArchive& archive : ModArchives()) CheckArchive(archive);
}

TEST(ArchiveTools, EveryCorpusModuleAsItsLooseFile) {
  const std::vector<TestArchive> archives = CorpusArchives();
  if (archives.empty()) GTEST_SKIP() << "no real object files in " << ACS_CORPUS_DIR;
  for (const TestArchive& archive : archives) CheckArchive(archive);
}

TEST(ArchiveTools, SelectionOfAMemberWadOrAMap) {
  // Index 1 is mod.pk3, by the order in which ModArchives adds its archives.
  const TestArchive archive = ModArchives()[1];
  const std::string path = WriteScratchFile("mod.pk3", archive.bytes);
  const std::string dir = ScratchDir();
  const std::string loose = dir + "/loose.o";
  const std::string lib = RichModule(23, true);
  // The WAD's name and its directory each select all three modules of the WAD, while the last
  // selection leaves only MAP02/BEHAVIOR. Even that single module is expected under a header,
  // because a map was selected and not the module by its full name; CheckArchive expects no header
  // in the latter case.
  for (const char* member : {"maps/My Maps.wad", "maps", "maps/My Maps.wad:MAP02"}) {
    SCOPED_TRACE(member);
    std::string expected;
    const std::vector<ModuleFile> modules = MapWadModules("maps/My Maps.wad:", 20);
    // Counts the modules that were not skipped. The loop's position would not do: for MAP02 the
    // first module shown is the second in the list, and its header must still come without a blank
    // line.
    size_t shown = 0;
    for (const ModuleFile& module : modules) {
      const std::string module_path = path + ":" + module.member;
      if (std::string(member) == "maps/My Maps.wad:MAP02" && module.member.find("MAP02") == std::string::npos) {
        continue;
      }
      WriteScratchFile("x", "");
      FILE* file = fopen(loose.c_str(), "wb");
      fwrite(module.bytes.data(), 1, module.bytes.size(), file);
      fclose(file);
      expected += Header(module_path, shown++ == 0) + RunChunkview({"-l", loose}).out;
    }
    const RunResult result = RunChunkview({"-l", path + ":" + member});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(ArchiveTools, ArchivesWithoutModules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string member;  // selected, or empty
  };
  const std::string mod = BuildArchive(FORMAT_ZIP, {{"acs/a.o", RichModule(1, false)},
                                                   {"readme.txt", "hi\n"}});
  // The message tells an archive without modules, a member that is no
  // module and a name that no member has apart (%s: the archive's path).
  const Case cases[] = {
      {"text.pk3", BuildArchive(FORMAT_ZIP, {{"readme.txt", "hi\n"}, {"empty", ""}}), ""},
      {"empty.pk7", BuildArchive(FORMAT_7Z, {}), ""},
      {"nothing.wad", BuildWad({}), ""},
      {"mod.pk3", mod, "readme.txt"},
      {"mod.pk3", mod, "acs/b.o"},
  };
  // Matched to cases by index, so a case added or moved there needs the same change here.
  const char* const messages[] = {"no object module in %s", "no object module in %s", "no object module in %s",
                                  "readme.txt in %s is not an object module",
                                  "no member named acs/b.o in %s; near: acs/a.o"};
  for (size_t k = 0; k < std::size(cases); k++) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::string(c.name) + ":" + c.member);
    const std::string archive = WriteScratchFile(c.name, c.bytes);
    const std::string path = c.member.empty() ? archive : archive + ":" + c.member;
    std::string message = messages[k];
    // Replaces the two characters of "%s" with the scratch path, which is known only at run time.
    // Each message has exactly one.
    message.replace(message.find("%s"), 2, archive);
    const RunResult skarvel = RunSkarvel({path});
    EXPECT_EQ(skarvel.out, "");
    EXPECT_EQ(skarvel.err, message + "\n");
    EXPECT_EQ(skarvel.status, 1);
    const RunResult chunkview = RunChunkview({"-l", path});
    EXPECT_EQ(chunkview.out, "");
    // Both tools give the same message; chunkview puts "error: " in front and skarvel prints it
    // bare.
    EXPECT_EQ(chunkview.err, "error: " + message + "\n");
    EXPECT_EQ(chunkview.status, 1);
  }
}

TEST(ArchiveTools, BrokenArchiveIsOneErrorNamingIt) {
  WadLayout truncated;
  truncated.lumps = {Lump("MYLIB", RichModule(1, false))};
  truncated.count_set = true;
  // The largest 32-bit signed count. At 16 bytes an entry it asks for 2147483647 * 16 =
  // 34359738352 bytes, which no 32-bit product can hold, so the expected message also checks that
  // the size is worked out in a wider type.
  truncated.count = 2147483647;
  const std::string bytes = BuildWad(truncated);
  const std::string path = WriteScratchFile("broken.wad", bytes);
  const std::string reason = "truncated WAD directory: 2147483647 entries at offset " +
                             std::to_string(bytes.size() - 16) + " need 34359738352 bytes, 16 remain";
  const std::string listing = ScratchDir() + "/listing.txt";
  const RunResult skarvel = RunSkarvel({path, listing});
  EXPECT_EQ(skarvel.out, "");
  EXPECT_EQ(skarvel.err, "Failed to read " + path + ": " + reason + "\n");
  EXPECT_EQ(skarvel.status, 1);
  EXPECT_EQ(ReadWholeFile(listing), "");
  const RunResult chunkview = RunChunkview({path});
  EXPECT_EQ(chunkview.out, "");
  EXPECT_EQ(chunkview.err, "error: failed to read " + path + ": " + reason + "\n");
  EXPECT_EQ(chunkview.status, 1);

  // The four bytes that open a ZIP member header, then 60 zero bytes: enough to be taken for a
  // ZIP, but nothing that can be read as one.
  const std::string zip = WriteScratchFile("bad.pk3", std::string("PK\3\4", 4) + std::string(60, '\0'));
  const RunResult bad_zip = RunSkarvel({zip});
  EXPECT_EQ(bad_zip.out, "");
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the message and leaves the detailed reason after it open.
  EXPECT_EQ(bad_zip.err.rfind("Failed to read " + zip + ": not a readable ZIP archive: ", 0), 0u)
      << bad_zip.err;
  EXPECT_EQ(bad_zip.status, 1);
}

TEST(ArchiveTools, BrokenMemberWadBetweenTwoModules) {
  WadLayout broken;
  broken.lumps = {Lump("MYLIB", RichModule(2, false))};
  broken.lumps[0].position_set = true;
  // Only the directory entry is changed; the lump's bytes and size stay as they were. The error
  // therefore names the module's true size next to the false offset.
  broken.lumps[0].position = 100000;
  const std::string first = RichModule(1, false);
  const std::string last = RichModule(3, true);
  const std::string path = WriteScratchFile(
      "mod.pk3", BuildArchive(FORMAT_ZIP, {{"a.o", first}, {"b.wad", BuildWad(broken)}, {"c.o", last}}));
  const std::string loose = WriteScratchFile("a.o", first);
  const std::string loose_c = WriteScratchFile("c.o", last);
  const RunResult result = RunSkarvel({path});
  // The broken WAD leaves no trace on standard output, not even a header: c.o follows a.o
  // directly, and the WAD appears only on standard error.
  EXPECT_EQ(result.out, Header(path + ":a.o", true) + RunSkarvel({loose}).out +
                            Header(path + ":c.o", false) + RunSkarvel({loose_c}).out);
  EXPECT_EQ(result.err, "Failed to read " + path + ":b.wad: lump 0 (MYLIB) at offset 100000 of " +
                            std::to_string(RichModule(2, false).size()) +
                            " bytes lies outside the file (" +
                            std::to_string(BuildWad(broken).size()) + " bytes)\n");
  // The status is 1 although both good modules were listed in full.
  EXPECT_EQ(result.status, 1);
}

TEST(ArchiveTools, ListingFileIsNeverAnArchive) {
  const std::string path = WriteScratchFile("mod.wad", BuildWad(MapWad(0)));
  const std::string before = ReadWholeFile(path);
  // The archive is given as input and as listing file at once. It must be refused before the
  // listing is opened for writing, which would destroy the input; the bytes read before and after
  // show that.
  const RunResult result = RunSkarvel({path, path});
  EXPECT_EQ(result.err, "Failed to open " + path + ": is the input file\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadWholeFile(path), before);
  // `skarvel *.wad` matching two archives names the second as the listing:
  // it is left as it is, as every file that is not a listing is.
  const std::string other = WriteScratchFile("other.pk3", BuildArchive(FORMAT_ZIP, {{"a.o", RichModule(1, false)}}));
  const std::string other_before = ReadWholeFile(other);
  const RunResult second = RunSkarvel({path, other});
  // Nothing is listed on standard output either: the refusal stops the run and does not just drop
  // the listing file.
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "Failed to open " + other + ": refusing to overwrite a file that is not a listing\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(ReadWholeFile(other), other_before);
}

}  // namespace

}  // namespace acs
