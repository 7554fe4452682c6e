// The three container forms as skarvel reads them: the direct form (magic
// "ACSE"/"ACSe", chunks from the header offset to the end of the file,
// 12-byte script entries), the Hexen form (a script directory and a string
// table at the header offset, no chunks), and the indirect form, which is
// told apart from the Hexen one by the marker before its header offset.
#include <gtest/gtest.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

const std::string ZEROID(4, '\0');

// Direct big module: function Sum at 8, scripts 1, "Open" (-1) and 7 (whose
// parameter count 300 is not a real one) after it.
std::string DirectBigCode() {
  CodeWriter code;
  EmitWords(code, 28, {0});      //  8 PUSHSCRIPTVAR arg1
  EmitWords(code, 28, {1});      // 16 PUSHSCRIPTVAR arg2
  EmitWords(code, 14, {});       // 24 ADD
  EmitWords(code, 206, {});      // 28 RETURNVAL
  EmitWords(code, 167, {7});     // 32 PUSHBYTE: its operand takes 4 bytes in the big encoding
  EmitWords(code, 3, {3});       // 40 PUSHNUMBER
  EmitWords(code, 203, {0});     // 48 CALL Sum
  EmitWords(code, 25, {0});      // 56 ASSIGNSCRIPTVAR var1
  EmitWords(code, 1, {});        // 64 TERMINATE
  EmitWords(code, 1, {});        // 68 TERMINATE ("Open")
  EmitWords(code, 28, {0});      // 72 PUSHSCRIPTVAR
  EmitWords(code, 54, {});       // 80 DROP
  EmitWords(code, 1, {});        // 84 TERMINATE
  return code.bytes;
}

const std::string DIRECTBIG_LISTING =
    Body("int Sum(int arg1, int arg2)", Line(8, "PUSHSCRIPTVAR arg1") + Line(16, "PUSHSCRIPTVAR arg2") +
                                           Line(24, "ADD") + Line(28, "RETURNVAL")) +
    Body("script 1 (void)", Line(32, "PUSHBYTE 7") + Line(40, "PUSHNUMBER 3") + Line(48, "CALL Sum") +
                                Line(56, "ASSIGNSCRIPTVAR var1") + Line(64, "TERMINATE")) +
    Body("script \"Open\" (void)", Line(68, "TERMINATE")) +
    // A count outside 0 to 255 shows as no parameters and a remark; the
    // body's variables are then all local ones.
    Body("script 7 (void) ; parameter count 300 is not valid",
         Line(72, "PUSHSCRIPTVAR var1") + Line(80, "DROP") + Line(84, "TERMINATE"));

std::string DirectBig(const std::vector<ChunkLayout>& chunks) {
  return Direct(chunks, DirectBigCode());
}

const std::string DIRECTBIG_SPTR =
    ScriptEntry12(1, 0, 0, 32) + ScriptEntry12(-1, 1, 0, 68) + ScriptEntry12(7, 0, 300, 72);

}  // namespace

TEST(DirectForm, BigModule) {
  const std::vector<ChunkLayout> chunks = {
      Chunk("SPTR", DIRECTBIG_SPTR), Chunk("SNAM", NameList({"Open"})),
      Chunk("FUNC", FuncEntry(2, 2, 1, 8)), Chunk("FNAM", NameList({"Sum"})),
      Chunk("SFLG", Le16(1) + Le16(1)),
      // Not letters or digits: walked over, neither listed nor used.
      Chunk("AB-C", "xy"), Chunk("ARAY", Words({0, 4}))};
  // Fewer than 8 bytes after the last chunk: a header cut short, unless
  // they are all zero (padding).
  const std::string trailing = DirectBig(chunks) + "12345";
  const std::string padded = DirectBig(chunks) + std::string(5, '\0');
  ExpectListings({
      {"direct_big", DirectBig(chunks),
       BIGFORMAT + "SPTR\nSNAM\nFUNC\nFNAM\n*SFLG\n*ARAY\n", DIRECTBIG_LISTING},
      {"bytes_after_the_last_chunk", trailing, BIGFORMAT + "SPTR\nSNAM\nFUNC\nFNAM\n*SFLG\n*ARAY\n", "",
       "Failed to read a chunk header at offset " + std::to_string(trailing.size() - 5) +
           ": its 8 bytes run past the end of the file (" + std::to_string(trailing.size()) + " bytes)\n",
       1},
      {"zero_bytes_after_the_last_chunk", padded,
       BIGFORMAT + "SPTR\nSNAM\nFUNC\nFNAM\n*SFLG\n*ARAY\n", DIRECTBIG_LISTING},
  });
}

TEST(DirectForm, SmallModuleWithCodeInAZeroIdChunk) {
  // One compiler wraps the code in a chunk whose id is four zero bytes, right
  // after the header: the walk steps over it to the tables.
  CodeWriter code;
  code.compact = true;
  EmitRaw(code, std::string(8, '\0'));  // the zero-id chunk header takes file offsets 8 to 15
  EmitPcode(code, 167);                 // 16 PUSHBYTE 200: one unsigned byte
  EmitByte(code, 200);
  EmitPcode(code, 28);                  // 18 PUSHSCRIPTVAR arg
  EmitByte(code, 0);
  EmitPcode(code, 351);                 // 20 CALLFUNC 3 -1: F0 6F, a byte, a 16-bit value
  EmitByte(code, 3);
  EmitShort(code, -1);
  EmitPcode(code, 3);                   // 25 PUSHNUMBER 5
  EmitInt(code, 5);
  EmitPcode(code, 1);                   // 30 TERMINATE
  EmitPcode(code, 1);                   // 31 TERMINATE
  EmitPcode(code, 69);                  // 32 RESTART
  const std::string body = code.bytes.substr(8);
  const std::string sptr = ScriptEntry12(2, 0, 1, 16) + ScriptEntry12(-2, 0, 0, 31) +
                           ScriptEntry12(-3, 4, 0, 32) + ScriptEntry12(-4, 0, 0, 31) +
                           ScriptEntry12(-1, 1, 0, 31) + ScriptEntry12(9, 0, -1, 31);
  const std::string file =
      Direct({Chunk(ZEROID, body), Chunk("SPTR", sptr),
                    Chunk("SNAM", NameList({"Open", "BrokenDoors", "Airlock1"}))}, "", true);
  const std::string listing =
      Body("script 2 (int arg)", Line(16, "PUSHBYTE 200") + Line(18, "PUSHSCRIPTVAR arg") +
                                     Line(20, "CALLFUNC 3 -1") + Line(25, "PUSHNUMBER 5") +
                                     Line(30, "TERMINATE")) +
      Body("script \"BrokenDoors\" (void)", Line(31, "TERMINATE")) +
      Body("script \"Airlock1\" (void)", Line(32, "RESTART")) +
      Body("script -4 (void)", Line(31, "TERMINATE")) +
      Body("script \"Open\" (void)", Line(31, "TERMINATE")) +
      Body("script 9 (void) ; parameter count -1 is not valid", Line(31, "TERMINATE"));
  ExpectListings({{"direct_small", file, SMALLFORMAT + "SPTR\nSNAM\n", listing}});
}

TEST(DirectForm, WalkRules) {
  const std::string sptr = ScriptEntry12(1, 0, 0, 32);
  // The only body of the file: it is all the code from its start to the
  // first chunk, past its first TERMINATE (code no other body begins in).
  const std::string one = Body("script 1 (void)", Line(32, "PUSHBYTE 7") + Line(40, "PUSHNUMBER 3") +
                                                      Line(48, "CALL 0") + Line(56, "ASSIGNSCRIPTVAR var1") +
                                                      Line(64, "TERMINATE") + Line(68, "TERMINATE") +
                                                      Line(72, "PUSHSCRIPTVAR var1") + Line(80, "DROP") +
                                                      Line(84, "TERMINATE"));
  // Bytes that read as a marker right before the first chunk do not make a
  // direct file indirect: the magic decides.
  const std::string marker_like = Words({1, 8}) + "ACSE";
  ExpectListings({
      // A negative size ends the walk after its chunk, as in the indirect form.
      {"negative_size_ends_walk",
       DirectBig({Chunk("SPTR", sptr), ChunkWithSize("MINI", "", -20), Chunk("FUNC", FuncEntry(0, 0, 0, 8))}),
       BIGFORMAT + "SPTR\n*MINI\n", one},
      {"negative_size_of_unlisted_id_ends_walk",
       DirectBig({Chunk("SPTR", sptr), ChunkWithSize("A.B.", "", -20), Chunk("FUNC", FuncEntry(0, 0, 0, 8))}),
       BIGFORMAT + "SPTR\n", one},
      // A chunk that runs past the end of the file is listed and ends the run:
      // the file is cut.
      {"chunk_past_end_of_file", DirectBig({Chunk("SPTR", sptr), ChunkWithSize("ARAY", "", 100)}),
       BIGFORMAT + "SPTR\n*ARAY\n", "",
       "Failed to read chunk ARAY at offset 108: its 100 bytes of data run past the end of the file (116 "
       "bytes)\n",
       1},
      {"entries_past_end_of_file", DirectBig({ChunkWithSize("SPTR", sptr, 24)}), BIGFORMAT + "SPTR\n", "",
       "Failed to read chunk SPTR at offset 88: its 24 bytes of data run past the end of the file (108 "
       "bytes)\n",
       1},
      {"exactly_a_header_left", DirectBig({Chunk("SPTR", sptr), Chunk("ZZZZ", "")}),
       BIGFORMAT + "SPTR\n*ZZZZ\n", one},
      {"unlisted_id_last", DirectBig({Chunk("SPTR", sptr), Chunk(ZEROID, "abc")}), BIGFORMAT + "SPTR\n",
       one},
      {"no_chunks", DirectBig({}), BIGFORMAT, ""},
      {"first_chunk_beyond_end", "ACSE" + Le32(1000) + Words({1}), BIGFORMAT, "",
       "Failed to read the chunks at offset 1000: they begin past the end of the file (12 bytes)\n", 1},
      {"first_chunk_above_2_gib", "ACSe" + Le32(0xFFFFFFF0LL) + Words({1}), SMALLFORMAT, ""},
      {"header_offset_inside_header", "ACSE" + Le32(4), BIGFORMAT, "",
       "Failed to read a chunk header at offset 4: its 8 bytes run past the end of the file (8 bytes)\n", 1},
      {"marker_before_first_chunk",
       Direct({Chunk("SPTR", ScriptEntry12(1, 0, 0, 8))}, marker_like),
       // (The bytes before the first chunk are code: the body runs to it.)
       BIGFORMAT + "SPTR\n", Body("script 1 (void)", Line(8, "TERMINATE") + Line(12, "LSPEC5 1163084609"))},
  });
}

TEST(HexenForm, ScriptDirectoryAndStrings) {
  CodeWriter code;
  EmitWords(code, 3, {5});    //  8 PUSHNUMBER 5
  EmitWords(code, 1, {});     // 16 TERMINATE
  EmitWords(code, 28, {0});   // 20 PUSHSCRIPTVAR arg
  EmitWords(code, 167, {7});  // 28 PUSHBYTE 7, 4 bytes as in the big encoding
  EmitWords(code, 14, {});    // 36 ADD
  EmitWords(code, 25, {1});   // 40 ASSIGNSCRIPTVAR var1
  EmitWords(code, 28, {1});   // 48 PUSHSCRIPTVAR var1
  EmitWords(code, 79, {68});  // 56 IFNOTGOTO 68: decoding goes on past the TERMINATE
  EmitWords(code, 1, {});     // 64 TERMINATE
  EmitWords(code, 2, {});     // 68 SUSPEND
  EmitWords(code, 1, {});     // 72 TERMINATE
  EmitWords(code, 1, {});     // 76 TERMINATE
  // Stored as number + 1000 x type: 1001 is the open script 1, 2 the closed
  // script 2, 4500 the enter script 500.
  const std::string file = BuildHexenObject(
      code.bytes, {{1, 1, 8, 0}, {2, 0, 20, 1}, {500, 4, 76, 0}, {3, 0, 76, 1000}}, {"Hello", "World"});
  const std::string listing =
      Body("script 1 (void)", Line(8, "PUSHNUMBER 5") + Line(16, "TERMINATE")) +
      Body("script 2 (int arg)", Line(20, "PUSHSCRIPTVAR arg") + Line(28, "PUSHBYTE 7") + Line(36, "ADD") +
                                     Line(40, "ASSIGNSCRIPTVAR var1") + Line(48, "PUSHSCRIPTVAR var1") +
                                     Line(56, "IFNOTGOTO 68") + Line(64, "TERMINATE") +
                                     Line(68, "SUSPEND") + Line(72, "TERMINATE")) +
      Body("script 500 (void)", Line(76, "TERMINATE")) +
      Body("script 3 (void) ; parameter count 1000 is not valid", Line(76, "TERMINATE"));

  std::string other_fourth = file;
  other_fourth[3] = 'x';  // neither a zero byte, "E" nor "e", and no marker: as before, nothing is read
  // The real files of this form with an empty directory: a script count and a
  // string count of 0.
  const std::string empty = std::string("ACS\0", 4) + Words({8, 0, 0});
  // A string with no zero byte before the end of the file.
  const std::string unterminated = std::string("ACS\0", 4) + Words({8, 0, 1, 20}) + "abc";
  HexenLayout many_strings{Words({1}), {{1, 0, 8, 0}}, {"a"}};
  many_strings.string_count_set = true;
  many_strings.string_count = 100000;
  HexenLayout many_scripts{Words({1}), {{1, 0, 8, 0}}, {}};
  many_scripts.script_count_set = true;
  many_scripts.script_count = 0x7FFFFFFF;

  ExpectListings({
      {"hexen", file, HEXENFORMAT, listing},
      {"empty_directory", empty, HEXENFORMAT, ""},
      {"fourth_magic_byte_other", other_fourth, HEXENFORMAT, ""},
      // Counts larger than the file: the table runs past its end.
      {"script_count_beyond_end", BuildHexenObject(many_scripts), HEXENFORMAT, "",
       "Failed to read the script directory at offset 12: its 2147483647 entries run past the end of the "
       "file (32 bytes)\n",
       1},
      {"string_count_beyond_end", BuildHexenObject(many_strings), HEXENFORMAT, "",
       "Failed to read the string table at offset 30: its 100000 offsets run past the end of the file (38 "
       "bytes)\n",
       1},
      {"string_offset_beyond_end", std::string("ACS\0", 4) + Words({8, 0, 1, 5000}), HEXENFORMAT, "",
       ReadFailure(1), 1},
      {"string_offset_negative", std::string("ACS\0", 4) + Words({8, 0, 1, -3}), HEXENFORMAT, "",
       "Failed to seek to offset -3: Invalid argument\n", 1},
      {"string_without_zero_byte", unterminated, HEXENFORMAT, "", ReadFailure(1), 1},
  });
}

TEST(IndirectForm, NamedScriptsByNumber) {
  // Script -(k+1) is name k of SNAM.
  CodeWriter code;
  EmitWords(code, 1, {});
  auto file = [&](const std::string& sptr, const std::vector<ChunkLayout>& more) {
    std::vector<ChunkLayout> chunks = {Chunk("SPTR", sptr)};
    chunks.insert(chunks.end(), more.begin(), more.end());
    return Indirect(chunks, code.bytes);
  };
  auto scripts = [](const std::vector<int>& numbers) {
    std::string entries;
    for (int n : numbers) entries += ScriptEntry8(n, 0, 0, 8);
    return entries;
  };
  auto terminated = [](const std::string& header) { return Body(header, Line(8, "TERMINATE")); };
  const ChunkLayout names = Chunk("SNAM", NameList({"Open", "BrokenDoors", "Airlock1"}));
  ExpectListings({
      {"minus_one_two_three", file(scripts({-1, -2, -3}), {names}), BIGFORMAT + "SPTR\nSNAM\n",
       terminated("script \"Open\" (void)") + terminated("script \"BrokenDoors\" (void)") +
           terminated("script \"Airlock1\" (void)")},
      // Every script numbered -1 is names[0]; numbers beyond the names keep
      // their number.
      {"repeated_and_beyond", file(scripts({-1, 5, -1, -4, -32768, -3}), {names}), BIGFORMAT + "SPTR\nSNAM\n",
       terminated("script \"Open\" (void)") + terminated("script 5 (void)") +
           terminated("script \"Open\" (void)") + terminated("script -4 (void)") +
           terminated("script -32768 (void)") + terminated("script \"Airlock1\" (void)")},
      // An empty name is no name: -1 is then a lost name, the others keep their
      // number.
      {"empty_names", file(scripts({-1, -2, -1, -3}), {Chunk("SNAM", NameList({"", "", "C"}))}),
       BIGFORMAT + "SPTR\nSNAM\n",
       terminated("script \"_LostScriptName1\" (void)") + terminated("script -2 (void)") +
           terminated("script \"_LostScriptName2\" (void)") + terminated("script \"C\" (void)")},
      {"no_snam", file(scripts({-1, -2, -1}), {}), BIGFORMAT + "SPTR\n",
       terminated("script \"_LostScriptName1\" (void)") + terminated("script -2 (void)") +
           terminated("script \"_LostScriptName2\" (void)")},
  });
}

}  // namespace acs
