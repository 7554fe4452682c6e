// Loading: the format line, the chunk walk and its list, scripts and
// functions with their names, and the failure messages of a file that does
// not hold what its header promises.
#include <gtest/gtest.h>

#include "skarvel/loader.h"
#include "tests/skarvel/skarvelcase.h"

namespace acs {

namespace {

// A body that prints as one line: TERMINATE.
const std::string TERMINATE_BIG = Le32(1);
const std::string TERMINATE_SMALL = Byte(1);

std::string Scripts(const std::vector<int>& numbers) {
  std::string entries;
  for (int number : numbers) entries += ScriptEntry8(number, 0, 0, 8);
  return entries;
}

std::string Terminated(const std::string& header) { return Body(header, Line(8, "TERMINATE")); }

}  // namespace

TEST(Loader, FormatLineAndChunkList) {
  // Chunks the listing is made of are listed plainly, all others with "*".
  const std::vector<ChunkLayout> six = {Chunk("SPTR", ""), Chunk("SFLG", ""), Chunk("FUNC", ""),
                                      Chunk("FNAM", NameList({})), Chunk("STRL", ""),
                                      Chunk("MINI", "")};
  const std::string six_list = "SPTR\n*SFLG\nFUNC\nFNAM\nSTRL\n*MINI\n";
  std::string acsx = Indirect(six);
  acsx[3] = 'X';  // only the first three bytes of the magic count
  ExpectListings({
      {"big", Indirect(six), BIGFORMAT + six_list, ""},
      {"small", Indirect(six, "", true), SMALLFORMAT + six_list, ""},
      {"fourth_magic_byte_ignored", acsx, BIGFORMAT + six_list, ""},
      {"hexen", BuildHexenObject(TERMINATE_BIG, {}, {}), HEXENFORMAT, ""},
      // The direct form is told by its magic, and has 12-byte script entries.
      {"direct", Direct({Chunk("SPTR", ScriptEntry12(1, 0, 0, 8))}, TERMINATE_BIG),
       BIGFORMAT + "SPTR\n", Terminated("script 1 (void)")},
      {"no_chunks", Indirect({}, TERMINATE_BIG), BIGFORMAT, ""},
      {"lower_case_and_digits_listed_with_mark",
       Indirect({Chunk("ab12", "xyz"), Chunk("SNAM", NameList({})), Chunk("9999", "")}),
       BIGFORMAT + "*ab12\nSNAM\n*9999\n", ""},
      {"id_that_is_not_letters_or_digits_ends_walk",
       Indirect({Chunk("STRL", ""), Chunk("AB-C", ""), Chunk("SPTR", Scripts({1}))}),
       BIGFORMAT + "STRL\n", ""},
      {"zero_byte_in_id_ends_walk", Indirect({Chunk(std::string("FU\0C", 4), ""), Chunk("SPTR", "")}),
       BIGFORMAT, ""},
      {"size_zero_then_next", Indirect({Chunk("ARAY", ""), Chunk("SPTR", Scripts({4}))}, TERMINATE_BIG),
       BIGFORMAT + "*ARAY\nSPTR\n", Terminated("script 4 (void)")},
      // A negative size would walk backwards: the walk ends at that chunk.
      {"negative_size_ends_walk",
       Indirect({Chunk("SPTR", Scripts({4})), ChunkWithSize("ARAY", "", -16),
                           Chunk("FUNC", FuncEntry(0, 0, 0, 8))}, TERMINATE_BIG),
       BIGFORMAT + "SPTR\n*ARAY\n", Terminated("script 4 (void)")},
      {"negative_size_of_sptr_gives_no_scripts",
       Indirect({ChunkWithSize("SPTR", Scripts({4}), -8)}, TERMINATE_BIG), BIGFORMAT + "SPTR\n", ""},
  });
}

TEST(Loader, ScriptsAndFunctions) {
  std::string twenty = Scripts({1, 2}) + Words({-1});
  ExpectListings({
      {"later_sptr_replaces_earlier",
       Indirect({Chunk("SPTR", Scripts({1, 2})), Chunk("SPTR", Scripts({7}))}, TERMINATE_BIG),
       BIGFORMAT + "SPTR\nSPTR\n", Terminated("script 7 (void)")},
      {"partial_entry_ignored", Indirect({Chunk("SPTR", twenty)}, TERMINATE_BIG), BIGFORMAT + "SPTR\n",
       Terminated("script 1 (void)") + Terminated("script 2 (void)")},
      {"script_numbers_are_signed_16_bit",
       Indirect({Chunk("SPTR", Scripts({0xFFFE, 32767, 0x8000}))}, TERMINATE_BIG), BIGFORMAT + "SPTR\n",
       Terminated("script -2 (void)") + Terminated("script 32767 (void)") +
           Terminated("script -32768 (void)")},
      {"counts_are_unsigned_bytes",
       Indirect({Chunk("SPTR", ScriptEntry8(1, 255, 2, 8)),
                           Chunk("FUNC", FuncEntry(1, 255, 200, 8))}, TERMINATE_BIG),
       BIGFORMAT + "SPTR\nFUNC\n",
       Terminated("int _func1(int arg)") + Terminated("script 1 (int arg1, int arg2)")},
  });
}

TEST(Loader, Names) {
  // Each case's file holds one TERMINATE at 8 that every body shares.
  auto file = [](const std::vector<ChunkLayout>& chunks) { return Indirect(chunks, TERMINATE_BIG); };
  ExpectListings({
      // Script -(k + 1) is name k: every script numbered -1 is the first name.
      {"snam_names_every_script_numbered_minus_one",
       file({Chunk("SPTR", Scripts({-1, 5, -1})), Chunk("SNAM", NameList({"Intro"}))}),
       BIGFORMAT + "SPTR\nSNAM\n",
       Terminated("script \"Intro\" (void)") + Terminated("script 5 (void)") +
           Terminated("script \"Intro\" (void)")},
      {"minus_two_is_the_second_name",
       file({Chunk("SPTR", Scripts({-2, -3})), Chunk("SNAM", NameList({"A", "B"}))}),
       BIGFORMAT + "SPTR\nSNAM\n", Terminated("script \"B\" (void)") + Terminated("script -3 (void)")},
      {"snam_before_sptr", file({Chunk("SNAM", NameList({"Intro"})), Chunk("SPTR", Scripts({-1}))}),
       BIGFORMAT + "SNAM\nSPTR\n", Terminated("script \"Intro\" (void)")},
      {"snam_without_sptr", file({Chunk("SNAM", NameList({"Intro"}))}), BIGFORMAT + "SNAM\n", ""},
      {"empty_and_quoted_names",
       file({Chunk("SPTR", Scripts({-1, -2, -3})), Chunk("SNAM", NameList({"", "say \"hi\"", ""}))}),
       BIGFORMAT + "SPTR\nSNAM\n",
       Terminated("script \"_LostScriptName1\" (void)") + Terminated("script \"say \"hi\"\" (void)") +
           Terminated("script -3 (void)")},
      {"fnam_names_functions_by_position",
       file({Chunk("FUNC", FuncEntry(0, 0, 0, 8) + FuncEntry(0, 0, 1, 8) + FuncEntry(0, 0, 0, 8)),
             Chunk("FNAM", NameList({"Stop", ""}))}),
       BIGFORMAT + "FUNC\nFNAM\n",
       Terminated("void Stop(void)") + Terminated("int _func2(void)") + Terminated("void _func3(void)")},
      {"extra_function_names_dropped",
       file({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", NameList({"One", "Two", "Three"}))}),
       BIGFORMAT + "FUNC\nFNAM\n", Terminated("void One(void)")},
      // Without FUNC the FNAM is not read at all: its count would fail.
      {"fnam_without_func_not_read", file({Chunk("FNAM", Words({0x7FFFFFFF}))}), BIGFORMAT + "FNAM\n",
       ""},
      {"negative_name_count_gives_no_names",
       file({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", Words({-1, 4, 0}))}),
       BIGFORMAT + "FUNC\nFNAM\n", Terminated("void _func1(void)")},
      // Offsets may point anywhere in the chunk, also into one another.
      {"names_share_bytes",
       file({Chunk("FUNC", FuncEntry(0, 0, 0, 8) + FuncEntry(0, 0, 0, 8) + FuncEntry(0, 0, 0, 8)),
             Chunk("FNAM", Words({3, 18, 16, 18}) + Cstr("LongName"))}),
       BIGFORMAT + "FUNC\nFNAM\n",
       Terminated("void ngName(void)") + Terminated("void LongName(void)") +
           Terminated("void ngName(void)")},
  });
}

TEST(Loader, FailureMessages) {
  auto header = [](int64_t dir_offset) { return std::string("ACS\0", 4) + Le32(dir_offset); };
  const std::string big_marker = std::string("ACSE");
  // The first-chunk offset and marker right after the header, so that the
  // chunks can be cut anywhere: the first chunk header is at 16.
  const std::string early = header(16) + Le32(16) + "ACSE";
  // The chunk's size skips past the last position a file can have: the seek
  // names the exact position, it does not wrap around.
  const std::string huge_skip = Indirect({ChunkWithSize("ARAY", "", 0x7FFFFFFF)});
  const int64_t huge_target = 16 + 0x7FFFFFFFLL;
  // FNAM whose only name starts at the marker "ACSE", the last four bytes.
  std::string unterminated = Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", Words({1, 0}))});
  const int fnam_data = 8 + 16 + 8;
  const int marker_at = static_cast<int>(unterminated.size()) - 4;
  unterminated.replace(fnam_data + 4, 4, Le32(marker_at - fnam_data));

  ExpectListings({
      {"file_of_0_bytes", "", "", "", ReadFailure(4), 1},
      {"file_of_3_bytes", "ACS", "", "", ReadFailure(4), 1},
      {"not_acs_but_3_bytes", "XYZ", "", "", ReadFailure(4), 1},
      {"truncated_header_offset", std::string("ACS\0\x10\0", 6), "", "", ReadFailure(4), 1},
      {"header_offset_0", header(0), "", "", "Failed to seek to offset -4: Invalid argument\n", 1},
      {"header_offset_3", header(3), "", "", "Failed to seek to offset -1: Invalid argument\n", 1},
      {"header_offset_above_2_gib", header(0xFFFFFFF0LL), "", "",
       "Failed to seek to offset -20: Invalid argument\n", 1},
      {"marker_beyond_end", header(1000), "", "", ReadFailure(4), 1},
      // The magic "ACSE" is the direct form, whatever lies before its header
      // offset; a first chunk inside the header leaves too little for a chunk:
      // a header cut short.
      {"direct_first_chunk_inside_header", big_marker + Le32(4), BIGFORMAT, "",
       "Failed to read a chunk header at offset 4: its 8 bytes run past the end of the file (8 bytes)\n", 1},
      {"first_chunk_beyond_end", header(16) + Le32(1000) + "ACSE", BIGFORMAT, "", ReadFailure(4), 1},
      {"first_chunk_negative", header(16) + Le32(-12) + "ACSE", BIGFORMAT, "",
       "Failed to seek to offset -12: Invalid argument\n", 1},
      {"walk_runs_into_end_of_file", early + "ARAY" + Le32(0), BIGFORMAT + "*ARAY\n", "",
       ReadFailure(4), 1},
      {"walk_skips_past_end_of_file", Indirect({ChunkWithSize("ARAY", "", 8)}), BIGFORMAT + "*ARAY\n",
       "", ReadFailure(4), 1},
      {"truncated_chunk_header", early + "SPTR" + Le16(8), BIGFORMAT, "", ReadFailure(4), 1},
      {"truncated_chunk_id", early + "SP", BIGFORMAT, "", ReadFailure(4), 1},
      {"chunk_size_passes_last_position", huge_skip, BIGFORMAT + "*ARAY\n", "",
       "Failed to read chunk ARAY at offset 8: its " + std::to_string(huge_target - 16) +
           " bytes of data run past the end of the file (24 bytes)\n",
       1},
      {"name_count_beyond_end",
       Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", Words({0x7FFFFFFF}))}),
       BIGFORMAT + "FUNC\nFNAM\n", "",
       "Failed to read the FNAM name list at offset 32: its 2147483647 offsets run past the end of the "
       "file (44 bytes)\n",
       1},
      {"name_offset_negative",
       Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", Words({1, -100}))}),
       BIGFORMAT + "FUNC\nFNAM\n", "", "Failed to seek to offset -68: Invalid argument\n", 1},
      {"name_offset_beyond_end",
       Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 8)), Chunk("FNAM", Words({1, 5000}))}),
       BIGFORMAT + "FUNC\nFNAM\n", "", ReadFailure(1), 1},
      // Names beyond the number of functions are read too, and fail alike.
      {"dropped_name_beyond_end",
       Indirect({Chunk("FUNC", ""), Chunk("FNAM", Words({2, 12, 5000}) + Cstr("A"))}),
       BIGFORMAT + "FUNC\nFNAM\n", "", ReadFailure(1), 1},
      {"name_without_zero_byte", unterminated, BIGFORMAT + "FUNC\nFNAM\n", "", ReadFailure(1), 1},
      {"snam_count_beyond_end", Indirect({Chunk("SNAM", Words({5, 12}))}), BIGFORMAT + "SNAM\n", "",
       "Failed to read the SNAM name list at offset 16: its 5 offsets run past the end of the file (32 "
       "bytes)\n",
       1},
      // What was written before a failure stays: here the header and brace.
      {"code_beyond_end", Indirect({Chunk("FUNC", FuncEntry(0, 0, 1, 4000))}), BIGFORMAT + "FUNC\n",
       "int _func1(void)\n{\n", ReadFailure(4), 1},
      {"code_offset_negative", Indirect({Chunk("SPTR", ScriptEntry8(3, 0, 0, -8))}),
       BIGFORMAT + "SPTR\n", "script 3 (void)\n{\n", "Failed to seek to offset -8: Invalid argument\n", 1},
      {"body_runs_into_end_of_file",
       Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8) + ScriptEntry8(2, 0, 0, 48))}, TERMINATE_BIG),
       BIGFORMAT + "SPTR\n", Terminated("script 1 (void)") + "script 2 (void)\n{\n", ReadFailure(4), 1},
  });
}

TEST(Loader, HexenStringsAreFoundByIndex) {
  // The listing prints no strings, but the model keeps where the Hexen
  // string table is, and each string can be found again by its index.
  const std::vector<std::string> strings = {"Hello", "", "World!"};
  const std::string file = BuildHexenObject(Words({1}), {{1, 1, 8, 0}}, strings);
  Cursor cursor = OpenCursor(MemorySource(file.data(), file.size()));
  std::string standard;
  TextOut out;
  ASSERT_TRUE(OpenText(&out, StringSink(&standard)));
  const acs::Module module = LoadListedModule(cursor, out);
  ASSERT_FALSE(Failed(cursor));
  ASSERT_EQ(module.scripts.size(), 1u);
  EXPECT_EQ(module.scripts[0].number, 1);
  ASSERT_EQ(module.hexen_strings.count, 3);
  for (int32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const TextRef text = acs::ReadHexenString(cursor, module.hexen_strings, i);
    ASSERT_FALSE(Failed(cursor));
    EXPECT_EQ(file.substr(static_cast<size_t>(text.offset), static_cast<size_t>(text.length)), strings[i]);
  }
  FinishText(out);
  EXPECT_EQ(standard, HEXENFORMAT);
}

}  // namespace acs
