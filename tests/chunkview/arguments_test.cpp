// Argument scanning: only the letter after a dash counts, -l wins over -c,
// the first error ends the scan, and the file name ends it too.
#include <gtest/gtest.h>

#include "chunkview/entry.h"
#include "textout/textout.h"
#include "tests/support/viewcase.h"

namespace acs {

namespace {

// One script whose body is TERMINATE, and one array.
const std::string file =
    Direct({Chunk("SPTR", ScriptEntry12(1, 0, 0, 8)), Chunk("ARAY", Words({0, 4}))}, Words({1}));
// The number in brackets is the size of the chunk's data, without its 8-byte header: 12 for the
// one script entry and 8 for the two words of ARAY.
const std::string listing = BIG + "-- SPTR (12)\n-- ARAY (8)\n";
// The one code word sits right after the 8-byte file header, so both the script's offset and its
// instruction line say 8.
const std::string scripts = BIG + "-- SPTR (12)\nscript=1 type=closed params=0 offset=8\n"
                                  "00000008> terminate\n";
// Chunks are dumped in file order, and SPTR comes first, so the dump of SPTR alone is a prefix of
// the whole dump.
const std::string everything = scripts + "-- ARAY (8)\nindex=0 size=4\n";

}  // namespace

// The trailing 1 in a row is the expected exit status. Scan errors appear without the format line
// because they come before the file is read. An unsupported or absent chunk name is reported after
// that line, so "-c nosuch" followed by "-l" still lists.
TEST(Arguments, ScanTable) {
  // Rows that leave this out test a command line without an object file, although they still carry
  // the file's bytes.
  const std::string f = FILE_ARG;
  ExpectViews({
      {"list", file, {"-l", f}, listing},
      {"list_long_spelling", file, {"-list", f}, listing},
      {"chunk_long_spelling", file, {"-chunk", "sptr", f}, scripts},
      {"all_chunks", file, {f}, everything},
      {"later_c_replaces_earlier", file, {"-c", "x", "-c", "sptr", f}, scripts},
      {"l_after_c_wins", file, {"-c", "sptr", "-l", f}, listing},
      {"l_before_c_wins", file, {"-l", "-c", "sptr", f}, listing},
      {"l_wins_over_unknown_name", file, {"-c", "nosuch", "-l", f}, listing},
      {"arguments_after_file_ignored", file, {f, "-l"}, everything},
      {"error_after_file_ignored", file, {"-c", "SpTr", f, "-x", "-c"}, scripts},
      {"name_taken_by_first_four", file, {"-c", "SPTRS", f}, scripts},
      {"c_takes_dash_argument_as_name", file, {"-c", "-l", f},
       BIG + "error: unsupported chunk: -l\n", 1},
      {"short_name_matches_nothing", file, {"-c", "spt", f},
       BIG + "error: unsupported chunk: spt\n", 1},
      {"kind_not_in_file", file, {"-c", "mstr", f}, BIG + "error: `mstr` chunk not found\n", 1},
      {"missing_object_file", file, {"-l"}, "error: missing object file\n", 1},
      {"missing_object_file_after_name", file, {"-c", "func"}, "error: missing object file\n", 1},
      {"missing_chunk_name", file, {"-l", "-c"}, "error: missing chunk to view\n", 1},
      {"unknown_option", file, {"-x", f}, "error: unknown option: x\n", 1},
      {"unknown_option_stops_scan", file, {"-x", "-c"}, "error: unknown option: x\n", 1},
      {"unknown_option_after_list", file, {"-l", "-q", f}, "error: unknown option: q\n", 1},
      // A lone "-" is standard input (empty here): the file, not an option.
      {"lone_dash_is_standard_input", file, {"-", f}, "error: unsupported format\n", 1},
      {"dash_after_chunk_name", file, {"-c", "func", "-", f}, "error: unsupported format\n", 1},
      {"file_not_found", file, {"no/such/file.o"}, "error: failed to open file: no/such/file.o\n",
       1},
      {"empty_file_name", file, {""}, "error: failed to open file: \n", 1},
  });
}

// A command line with no arguments is an error, status 1, yet the help goes to standard output and
// standard error stays empty.
TEST(Arguments, UsageNamesTheInvocation) {
  const std::string usage = " [options] <object-file>\nOptions:\n"
                            "  -c <chunk>    View selected chunk\n"
                            "  -l            List chunks in object file\n";
  // The second name holds a directory, so a usage line cut down to the base name would fail.
  for (const std::string argv0 : {"chunkview", "./bin/cv"}) {
    SCOPED_TRACE(argv0);
    const RunResult result = RunChunkview({}, argv0);
    EXPECT_EQ(result.out, argv0 + usage);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
  }
}

// An empty argument vector (possible through exec) has no invocation name
// to print: the usage text names the program itself.
TEST(Arguments, EmptyArgumentVector) {
  // With a count of 0 the null terminator is already argv[0], so the scan must check the count
  // before it uses the name.
  const char* const argv[] = {nullptr};
  std::string out;
  TextOut text;
  ASSERT_TRUE(OpenText(&text, StringSink(&out)));
  ChunkviewOptions options;
  EXPECT_EQ(ScanArguments(0, argv, &options, text), 1);
  // Finish the text before comparing: output may still be buffered until then.
  EXPECT_EQ(FinishText(text), 0);
  EXPECT_EQ(out, "chunkview [options] <object-file>\nOptions:\n"
                 "  -c <chunk>    View selected chunk\n"
                 "  -l            List chunks in object file\n");
  // The file name must stay null when the scan stops with the usage text.
  EXPECT_EQ(options.filename, nullptr);
}

}  // namespace acs
