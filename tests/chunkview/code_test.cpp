// The code dumper: operand shapes of both encodings, case tables, where
// each function and script body ends, and code that runs off the file.
#include <gtest/gtest.h>

#include "format/pcodes.h"
#include "tests/support/viewcase.h"

namespace acs {

namespace {

// The entry line of a FUNC dump with zero counts.
std::string Fn(int index, int offset) {
  // The index is the entry's position in the chunk and is not stored in the entry. The offset is
  // printed as a signed decimal, so an entry at -4 gives "offset=-4".
  return "index=" + std::to_string(index) + " params=0 size=0 has-return=0 offset=" +
         std::to_string(offset) + "\n";
}

// A file whose only function starts at offset 8 and runs to the chunks.
std::string OneFunction(const CodeWriter& code) {
  // The compact flag goes into the file along with the bytes, so that the format tag matches the
  // encoding the code was written in.
  return Direct({Chunk("FUNC", FuncEntry(0, 0, 0, 8))}, code.bytes, code.compact);
}

}  // namespace

// The offsets in the expected text check the operand widths, since the gap between two lines is
// the length of the first instruction. For example, lspec1direct at 10 takes a pcode byte, a
// special byte and a 4-byte integer, 6 bytes in all, so the next line is at 16.
TEST(Code, SmallEncoding) {
  CodeWriter c{true, {}};
  EmitPcode(c, PCD_PUSHSCRIPTVAR), EmitByte(c, 0xC8);
  EmitPcode(c, PCD_LSPEC1DIRECT), EmitByte(c, 0xC8), EmitInt(c, 7);
  EmitPcode(c, PCD_LSPEC1DIRECTB), EmitByte(c, 0xC8), EmitByte(c, 0xC8);
  EmitPcode(c, PCD_PUSHBYTES), EmitByte(c, 2), EmitByte(c, 1), EmitByte(c, 0xFF);
  EmitPcode(c, PCD_PUSHBYTES), EmitByte(c, 0);
  // The function index is one byte and the second operand a 16-bit value: 0xFE is 254 and 0x1234
  // is 4660. The pcode itself takes two bytes here, so the instruction runs from 25 to 30.
  EmitPcode(c, PCD_CALLFUNC), EmitByte(c, 0xFE), EmitShort(c, 0x1234);
  EmitRaw(c, "\xF0\x05");  // 245
  // A first byte of 240 or more is added to the byte after it. Both this pair and F0 06 therefore
  // mean 246, and the dumper has to accept either spelling.
  EmitRaw(c, "\xF1\x05");  // 241 + 5: also 246
  EmitPcode(c, PCD_PUSHNUMBER), EmitInt(c, -5);
  EmitPcode(c, PCD_GOTO), EmitInt(c, 8);
  EmitPcode(c, PCD_PUSHBYTE), EmitByte(c, 0x80);
  EmitPcode(c, PCD_PUSH3BYTES), EmitByte(c, 1), EmitByte(c, 2), EmitByte(c, 0xFD);
  EmitPcode(c, PCD_LSPEC3DIRECT), EmitByte(c, 0xFF), EmitInt(c, 1), EmitInt(c, 2), EmitInt(c, 3);
  EmitPcode(c, PCD_CASEGOTO), EmitInt(c, 5), EmitInt(c, 8);
  EmitPcode(c, PCD_PUSHMAPARRAY), EmitByte(c, 3);
  EmitPcode(c, PCD_PUSHFUNCTION), EmitByte(c, 5);
  EmitPcode(c, PCD_LSPEC5RESULT), EmitByte(c, 2);
  EmitPcode(c, PCD_RSGLOBALARRAY), EmitByte(c, 1);
  EmitPcode(c, PCD_GETLEVELINFO);
  EmitPcode(c, PCD_DELAYDIRECTB), EmitByte(c, 35);
  EmitPcode(c, PCD_RANDOMDIRECTB), EmitByte(c, 1), EmitByte(c, 0xFF);
  // Terminate does not end a function's range: the dump goes on to the bytes at 92.
  EmitPcode(c, PCD_TERMINATE);
  EmitRaw(c, "\xF0\x7C");  // 364: unknown, ends the range
  // This instruction must not show up in the dump. The length of an unknown pcode's operands
  // cannot be known, so nothing after it can be decoded.
  EmitPcode(c, PCD_TERMINATE);
  // The counts in a function entry are signed bytes, unlike the byte operands in code: 0xFF prints
  // as params=-1 and 0x80 as size=-128.
  std::string file = Direct({Chunk("FUNC", FuncEntry(0xFF, 0x80, 1, 8))}, c.bytes, true);
  ExpectViews({{"small", file, {}, SMALL + "-- FUNC (8)\n"
                "index=0 params=-1 size=-128 has-return=1 offset=8\n"
                "00000008> pushscriptvar 200\n"
                "00000010> lspec1direct 200 7\n"
                "00000016> lspec1directb 200 200\n"
                "00000019> pushbytes count=2 1 255\n"
                "00000023> pushbytes count=0\n"
                "00000025> callfunc 254 4660\n"
                "00000030> setactorproperty\n"
                "00000032> getactorproperty\n"
                "00000034> pushnumber -5\n"
                "00000039> goto 8\n"
                "00000044> pushbyte 128\n"
                "00000046> push3bytes 1 2 253\n"
                "00000050> lspec3direct 255 1 2 3\n"
                "00000064> casegoto 5 8\n"
                "00000073> pushmaparray 3\n"
                "00000075> pushfunction 5\n"
                "00000078> lspec5result 2\n"
                "00000081> rsglobalarray 1\n"
                "00000084> getlevelinfo\n"
                "00000086> delaydirectb 35\n"
                "00000088> randomdirectb 1 255\n"
                "00000091> terminate\n"
                "00000092> unknown pcode: 364\n"}});
}

// Byte operands are shown as the engine reads them, 0 to 255, on both sides
// of the sign bit: special 243 is `lspec1 243`, not -13.
TEST(Code, ByteOperandsAsTheEngineReadsThem) {
  CodeWriter c{true, {}};
  // The three values 0x7F, 0x80 and 0xFF straddle the sign bit. Read as signed bytes they would
  // print as 127, -128 and -1 instead of 127, 128 and 255.
  EmitPcode(c, PCD_PUSHBYTE), EmitByte(c, 0x7F);
  EmitPcode(c, PCD_PUSHBYTE), EmitByte(c, 0x80);
  EmitPcode(c, PCD_PUSHBYTE), EmitByte(c, 0xFF);
  EmitPcode(c, PCD_LSPEC1), EmitByte(c, 0xF3);
  EmitPcode(c, PCD_PUSH3BYTES), EmitByte(c, 0x7F), EmitByte(c, 0x80), EmitByte(c, 0xFF);
  // This shape has a byte for the special and one for each argument, so a sign error in any slot
  // would show.
  EmitPcode(c, PCD_LSPEC2DIRECTB), EmitByte(c, 0xF3), EmitByte(c, 0x80), EmitByte(c, 0xFF);
  EmitPcode(c, PCD_PUSHBYTES), EmitByte(c, 3), EmitByte(c, 0x7F), EmitByte(c, 0x80), EmitByte(c, 0xFF);
  EmitPcode(c, PCD_PUSHMAPVAR), EmitByte(c, 0xFF);
  EmitPcode(c, PCD_TERMINATE);
  const std::string file = Direct({Chunk("FUNC", FuncEntry(0, 0, 0, 8))}, c.bytes, true);
  ExpectViews({{"small", file, {"-c", "FUNC", FILE_ARG}, SMALL + "-- FUNC (8)\n" + Fn(0, 8) +
                "00000008> pushbyte 127\n"
                "00000010> pushbyte 128\n"
                "00000012> pushbyte 255\n"
                "00000014> lspec1 243\n"
                "00000016> push3bytes 127 128 255\n"
                "00000020> lspec2directb 243 128 255\n"
                "00000024> pushbytes count=3 127 128 255\n"
                "00000029> pushmapvar 255\n"
                "00000031> terminate\n"}});
}

// Here a pcode takes 4 bytes and most operands are signed 4-byte words. The same bits 0xC8 that
// print as 200 from a byte would need a full word to be 200 here, while the word -56 stays
// negative.
TEST(Code, BigEncoding) {
  CodeWriter c;
  EmitWords(c, PCD_PUSHSCRIPTVAR, {-56});
  EmitWords(c, PCD_LSPEC1DIRECT, {200, 7});
  // The byte shapes keep their byte operands in this encoding too: 4 bytes of pcode and 2 of
  // operands take the dump from 28 to 34.
  EmitPcode(c, PCD_LSPEC1DIRECTB), EmitByte(c, 0xC8), EmitByte(c, 0xC8);
  EmitPcode(c, PCD_PUSHBYTES), EmitByte(c, 2), EmitByte(c, 1), EmitByte(c, 0xFF);
  EmitPcode(c, PCD_PUSHBYTE), EmitByte(c, 0x80);
  // Both operands are words here, not a byte and a 16-bit value as in the small encoding. The
  // function index can therefore be negative, and the instruction takes 12 bytes, from 46 to 58.
  EmitWords(c, PCD_CALLFUNC, {-2, 4660});
  EmitWords(c, PCD_PUSHMAPARRAY, {300});
  EmitWords(c, PCD_LSPEC3DIRECT, {-1, 1, 2, 3});
  // Earlier byte operands leave this pcode at 86, so it ends at 90 and two filler bytes lead to
  // the count at 92. The first case is at 96. The filler is nonzero, so a reader that did not skip
  // it would get a wrong count.
  EmitPcode(c, PCD_CASEGOTOSORTED), EmitRaw(c, "\xEE\xEE"), EmitInt(c, 1), EmitInt(c, 7),
      EmitInt(c, 8);
  EmitWords(c, PCD_TERMINATE, {});
  EmitInt(c, -1);  // FFFFFFFF: unknown, ends the range
  EmitWords(c, PCD_TERMINATE, {});
  ExpectViews({{"big", OneFunction(c), {}, BIG + "-- FUNC (8)\n" + Fn(0, 8) +
                "00000008> pushscriptvar -56\n"
                "00000016> lspec1direct 200 7\n"
                "00000028> lspec1directb 200 200\n"
                "00000034> pushbytes count=2 1 255\n"
                "00000041> pushbyte 128\n"
                "00000046> callfunc -2 4660\n"
                "00000058> pushmaparray 300\n"
                "00000066> lspec3direct -1 1 2 3\n"
                "00000086> casegotosorted num-cases=1\n"
                "00000096>   case 7: 8\n"
                "00000104> terminate\n"
                "00000108> unknown pcode: -1\n"}});
}

// The case table starts at the next multiple of 4 after the pcode; the
// bytes skipped (EE here) are not printed.
TEST(Code, CaseTableAlignment) {
  CodeWriter none{true, {}}, one{true, {}}, two{true, {}}, three{true, {}}, big;
  // The pcode takes two bytes, 10 and 11, so the count follows at 12 with no filler. With zero
  // cases the next instruction comes straight after the count, at 16.
  EmitPcode(none, PCD_PUSHBYTE), EmitByte(none, 1), EmitPcode(none, PCD_CASEGOTOSORTED);
  EmitInt(none, 0), EmitPcode(none, PCD_TERMINATE);
  // The pcode ends at 11, so one filler byte leads to the count at 12. PCD_NOP is printed as
  // "none".
  EmitPcode(one, PCD_NOP), EmitPcode(one, PCD_CASEGOTOSORTED), EmitRaw(one, "\xEE");
  EmitInt(one, 1), EmitInt(one, 3), EmitInt(one, 20), EmitPcode(one, PCD_TERMINATE);
  // The pcode ends at 10 and two bytes are skipped. The cases are deliberately out of order, 1
  // before -5: the dump keeps the order of the file and does not sort them.
  EmitPcode(two, PCD_CASEGOTOSORTED), EmitRaw(two, "\xEE\xEE");
  EmitInt(two, 2), EmitInt(two, 1), EmitInt(two, 100), EmitInt(two, -5), EmitInt(two, 200);
  EmitPcode(two, PCD_TERMINATE);
  // The pcode ends at 13, so three bytes are skipped and the count is at 16, the first case at 20.
  EmitPcode(three, PCD_PUSH2BYTES), EmitByte(three, 1), EmitByte(three, 2);
  EmitPcode(three, PCD_CASEGOTOSORTED), EmitRaw(three, "\xEE\xEE\xEE");
  EmitInt(three, 1), EmitInt(three, 9), EmitInt(three, 9), EmitPcode(three, PCD_TERMINATE);
  // In the big encoding the pushbyte takes 5 bytes and the next pcode 4, ending at 17. Three
  // filler bytes bring the count to 20 and the terminate to 24.
  EmitPcode(big, PCD_PUSHBYTE), EmitByte(big, 4), EmitPcode(big, PCD_CASEGOTOSORTED);
  EmitRaw(big, "\xEE\xEE\xEE"), EmitInt(big, 0), EmitWords(big, PCD_TERMINATE, {});
  const std::string head = "-- FUNC (8)\n" + Fn(0, 8);
  ExpectViews({
      {"skip_none", OneFunction(none), {}, SMALL + head + "00000008> pushbyte 1\n"
       "00000010> casegotosorted num-cases=0\n00000016> terminate\n"},
      {"skip_one", OneFunction(one), {}, SMALL + head + "00000008> none\n"
       "00000009> casegotosorted num-cases=1\n00000016>   case 3: 20\n00000024> terminate\n"},
      {"skip_two", OneFunction(two), {}, SMALL + head + "00000008> casegotosorted num-cases=2\n"
       "00000016>   case 1: 100\n00000024>   case -5: 200\n00000032> terminate\n"},
      {"skip_three", OneFunction(three), {}, SMALL + head + "00000008> push2bytes 1 2\n"
       "00000011> casegotosorted num-cases=1\n00000020>   case 9: 9\n00000028> terminate\n"},
      {"skip_three_big", OneFunction(big), {}, BIG + head + "00000008> pushbyte 4\n"
       "00000013> casegotosorted num-cases=0\n00000024> terminate\n"},
  });
}

// A function's body runs up to the offset of the next entry that has code, and the last one runs
// up to the start of the chunks. Entries with offset 0 are imported: they have no body and do not
// end the one before.
TEST(Code, FunctionBodies) {
  CodeWriter c;  // 8: pushnumber 5, 16: terminate; the chunks start at 20
  // The operand 5 is also a valid pcode, lspec2. A body that starts at 12 therefore reads it as an
  // instruction and takes the terminate word, 1, as its operand.
  EmitWords(c, PCD_PUSHNUMBER, {5});
  EmitWords(c, PCD_TERMINATE, {});
  auto file = [&](const std::vector<int>& offsets) {
    std::string entries;
    for (int offset : offsets) entries += FuncEntry(0, 0, 0, offset);
    return Direct({Chunk("FUNC", entries)}, c.bytes);
  };
  // With offsets 8, 0, 16, 0 the first body is [8, 16) and the third [16, 20). With 16, 8 the
  // first range ends before it starts and prints nothing, while the second runs from 8 to 20. In
  // the last row the size 10 holds one whole 8-byte entry, and the two bytes left over are dropped
  // without a cut notice.
  ExpectViews({
      {"next_with_code_skipping_imported", file({8, 0, 16, 0}), {},
       BIG + "-- FUNC (32)\n" + Fn(0, 8) + "00000008> pushnumber 5\n" + Fn(1, 0) + "(imported)\n" +
           Fn(2, 16) + "00000016> terminate\n" + Fn(3, 0) + "(imported)\n"},
      {"inverted_range_prints_nothing", file({16, 8}), {},
       BIG + "-- FUNC (16)\n" + Fn(0, 16) + Fn(1, 8) +
           "00000008> pushnumber 5\n00000016> terminate\n"},
      // The instruction at 8 starts inside [8, 12) and is printed whole;
      // the next body starts inside its operand.
      {"instruction_past_range_end", file({8, 12}), {},
       BIG + "-- FUNC (16)\n" + Fn(0, 8) + "00000008> pushnumber 5\n" + Fn(1, 12) +
           "00000012> lspec2 1\n"},
      {"partial_entry_ignored", Direct({Chunk("FUNC", FuncEntry(0, 0, 0, 16) + "\x01\x02")}, c.bytes),
       {}, BIG + "-- FUNC (10)\n" + Fn(0, 16) + "00000016> terminate\n"},
  });
}

// A script's body ends at the next script's code. Where no later script supplies an end, it ends
// at the first function with code, or at the chunks if there is none.
TEST(Code, ScriptBodies) {
  CodeWriter c;  // 8: pushnumber 1, 16: terminate; the chunks start at 20
  EmitWords(c, PCD_PUSHNUMBER, {1});
  EmitWords(c, PCD_TERMINATE, {});
  const std::string code = c.bytes;
  const std::string s1 = ScriptEntry12(1, 0, 0, 8);
  const std::string s1_line = "-- SPTR (12)\nscript=1 type=closed params=0 offset=8\n";
  // The two possible bodies of script 1: up to the chunks at 20, or, in `first`, up to a function
  // at 16. The rows below differ mainly in which of the two they expect.
  const std::string both = "00000008> pushnumber 1\n00000016> terminate\n";
  const std::string first = "00000008> pushnumber 1\n";
  // The end of the scripts depends on this chunk even when -c selects sptr alone and the chunk
  // itself is not printed.
  const ChunkLayout func_at_16 = Chunk("FUNC", FuncEntry(0, 0, 0, 16));
  const std::string sel = "-c";

  CodeWriter s{true, {}};  // 8 pushbyte 1, 10 pushbyte 2, 12 terminate, 13 suspend, 14 terminate
  EmitPcode(s, PCD_PUSHBYTE), EmitByte(s, 1), EmitPcode(s, PCD_PUSHBYTE), EmitByte(s, 2);
  EmitPcode(s, PCD_TERMINATE), EmitPcode(s, PCD_SUSPEND), EmitPcode(s, PCD_TERMINATE);
  // In the first row script 2 ends at 13, since the function with offset 0 is imported and does
  // not count. In the second, script 1 ends at 16 and not at the next script's 0, while that
  // script's own body reads the file's first four bytes, "ACSE", as the pcode 1163084609. An empty
  // FUNC does not stop the search for a later one. A lower-case func chunk is dumped like FUNC but
  // gives the scripts no end.
  ExpectViews({
      {"ends_at_next_script_then_first_function",
       Direct({Chunk("SPTR", ScriptEntry12(1, 1, 0, 8) + ScriptEntry12(2, 4, 3, 10)),
               Chunk("FUNC", FuncEntry(0, 0, 0, 0) + FuncEntry(0, 0, 0, 13))},
              s.bytes, true),
       {},
       SMALL + "-- SPTR (24)\nscript=1 type=open params=0 offset=8\n00000008> pushbyte 1\n"
               "script=2 type=enter params=3 offset=10\n00000010> pushbyte 2\n"
               "00000012> terminate\n-- FUNC (16)\n" + Fn(0, 0) + "(imported)\n" + Fn(1, 13) +
               "00000013> suspend\n00000014> terminate\n"},
      // Offset 0 is not special for scripts: that body starts at the header.
      {"next_entry_without_code", Direct({Chunk("SPTR", s1 + ScriptEntry12(2, 0, 0, 0)), func_at_16}, code),
       {sel, "sptr", FILE_ARG},
       BIG + "-- SPTR (24)\nscript=1 type=closed params=0 offset=8\n" + first +
           "script=2 type=closed params=0 offset=0\n00000000> unknown pcode: 1163084609\n"},
      {"no_func_chunk", Direct({Chunk("SPTR", s1)}, code), {}, BIG + s1_line + both},
      {"func_of_size_0_stepped_over", Direct({Chunk("SPTR", s1), Chunk("FUNC", ""), func_at_16}, code),
       {sel, "sptr", FILE_ARG}, BIG + s1_line + first},
      {"only_imported_functions",
       Direct({Chunk("SPTR", s1), Chunk("FUNC", FuncEntry(0, 0, 0, 0) + FuncEntry(1, 0, 0, 0))}, code),
       {sel, "sptr", FILE_ARG}, BIG + s1_line + both},
      {"func_in_lower_case_not_looked_for",
       Direct({Chunk("SPTR", s1), Chunk("func", FuncEntry(0, 0, 0, 16))}, code), {},
       BIG + s1_line + both + "-- func (8)\n" + Fn(0, 16) + "00000016> terminate\n"},
      {"func_before_scripts_counts_too", Direct({func_at_16, Chunk("SPTR", s1)}, code),
       {sel, "sptr", FILE_ARG}, BIG + s1_line + first},
  });
}

// The entry size follows the form of the file and not its code encoding, so the two files cross
// them: indirect with big code has 64 / 8 = 8 entries, direct with small code 48 / 12 = 4.
TEST(Code, ScriptEntriesAndTypes) {
  CodeWriter big;
  EmitWords(big, PCD_TERMINATE, {});
  CodeWriter small{true, {}};
  EmitPcode(small, PCD_TERMINATE);
  // Type and parameter count are signed bytes in this form, so 255 prints as -1. All the scripts
  // share offset 8, which makes each range but the last empty: the terminate is printed once,
  // after the last entry.
  const std::string indirect =
      Indirect({Chunk("SPTR", ScriptEntry8(-1, 1, 0, 8) + ScriptEntry8(2, 9, 255, 8) +
                                  ScriptEntry8(3, 17, 2, 8) + ScriptEntry8(4, 0xFF, 0, 8) +
                                  ScriptEntry8(5, 16, 0, 8) + ScriptEntry8(6, 12, 0, 8) +
                                  ScriptEntry8(7, 0x80, 0x80, 8) + ScriptEntry8(8, 0x7F, 0x7F, 8))},
               big.bytes);
  // The parameter count is a full word in this form, so 100000 survives. Types 10 and 11 have no
  // name although 15 does, so a table of names needs gaps.
  const std::string direct =
      Direct({Chunk("SPTR", ScriptEntry12(7, -2, 100000, 8) + ScriptEntry12(8, 11, 0, 8) +
                                ScriptEntry12(9, 15, -1, 8) + ScriptEntry12(10, 10, 0, 8))},
             small.bytes, true);
  ExpectViews({
      {"indirect_big_has_8_byte_entries", indirect, {"-c", "sptr", FILE_ARG},
       "format: ACSE (indirect)\n-- SPTR (64)\n"
       "script=-1 type=open params=0 offset=8\n"
       "script=2 type=unknown:9 params=-1 offset=8\n"
       "script=3 type=unknown:17 params=2 offset=8\n"
       "script=4 type=unknown:-1 params=0 offset=8\n"
       "script=5 type=event params=0 offset=8\n"
       "script=6 type=lightning params=0 offset=8\n"
       // The signed-byte boundary: 0x80 is the lowest value, 0x7F the highest.
       "script=7 type=unknown:-128 params=-128 offset=8\n"
       "script=8 type=unknown:127 params=127 offset=8\n"
       "00000008> terminate\n"},
      {"direct_small_has_12_byte_entries", direct, {},
       SMALL + "-- SPTR (48)\n"
               "script=7 type=unknown:-2 params=100000 offset=8\n"
               "script=8 type=unknown:11 params=0 offset=8\n"
               "script=9 type=return params=-1 offset=8\n"
               "script=10 type=unknown:10 params=0 offset=8\n"
               "00000008> terminate\n"},
  });
}

// An instruction, case or entry that does not fit in the file is not
// printed: the cut notice ends its range (the chunk dump goes on with the
// next entry) or its chunk dump.
TEST(Code, BoundsOfTheFile) {
  // FUNC at 8 with bodies at 40 (the data of XTRA, the last chunk) and 140.
  auto tail = [](const std::string& bytes, bool compact, int64_t first = 40) {
    // With no code the chunks start at 8: FUNC has its data at 16 to 32, and XTRA its header at 32
    // and its data at 40. The second function's offset, 140, lies past the end of the file, so the
    // end of the file is what stops the first body.
    return Direct({Chunk("FUNC", FuncEntry(0, 0, 0, first) + FuncEntry(0, 0, 0, 140)),
                   Chunk("XTRA", bytes)},
                  "", compact);
  };
  // Selecting FUNC keeps XTRA's own lines out of the expected text.
  const std::vector<std::string> func = {"-c", "func", FILE_ARG};
  const std::string head = "-- FUNC (16)\n" + Fn(0, 40);
  const std::string second = Fn(1, 140);  // runs from 140 to 8: empty
  // The cut notice gives the start of the item that does not fit, not the byte where the file
  // ends: a pushnumber at 40 with one operand byte is cut at 40. Case tables are cut case by case.
  // In cases_cut the count is at 44, the first case fills 48 to 56, and the second has 4 of its 8
  // bytes, so the notice says 56. A count of 2147483647 is printed as it stands, and the file's
  // end stops the loop.
  ExpectViews({
      {"big_operand_cut", tail(Le32(3) + "\x05", false), func, BIG + head + Cut(40) + second},
      {"big_pcode_cut", tail(Le32(1) + std::string("\x01\x00", 2), false), func,
       BIG + head + "00000040> terminate\n" + Cut(44) + second},
      {"small_escape_byte_last", tail("\x01\xF0", true), func,
       SMALL + head + "00000040> terminate\n" + Cut(41) + second},
      {"small_operand_cut", tail("\x03\x05", true), func, SMALL + head + Cut(40) + second},
      {"pushbytes_count_past_end", tail("\xAF\x05\x01\x02", true), func,
       SMALL + head + Cut(40) + second},
      {"pushbytes_count_missing", tail("\xAF", true), func, SMALL + head + Cut(40) + second},
      {"case_count_cut", tail(std::string("\xF0\x10\0\0", 4), true), func,
       SMALL + head + Cut(40) + second},
      {"cases_cut", tail(std::string("\xF0\x10\0\0", 4) + Words({2, 1, 2, 3}), true), func,
       SMALL + head + "00000040> casegotosorted num-cases=2\n00000048>   case 1: 2\n" + Cut(56) +
           second},
      {"huge_case_count", tail(std::string("\xF0\x10\0\0", 4) + Words({0x7FFFFFFF, 1, 2}), true),
       func,
       SMALL + head + "00000040> casegotosorted num-cases=2147483647\n00000048>   case 1: 2\n" +
           Cut(56) + second},
      {"range_starting_past_end", tail("", false, 100), func,
       BIG + "-- FUNC (16)\n" + Fn(0, 100) + Cut(100) + second},
      {"range_starting_before_file",
       Direct({Chunk("FUNC", FuncEntry(0, 0, 0, -4) + FuncEntry(0, 0, 0, 0))}), {},
       BIG + "-- FUNC (16)\n" + Fn(0, -4) + Cut(-4) + Fn(1, 0) + "(imported)\n"},
  });
}

TEST(Code, BoundsOfEntries) {
  CodeWriter c;  // 8: pushnumber 1, 16: terminate; the chunks start at 20
  EmitWords(c, PCD_PUSHNUMBER, {1});
  EmitWords(c, PCD_TERMINATE, {});
  const std::string s1_line = "-- SPTR (12)\nscript=1 type=closed params=0 offset=8\n";
  const std::string both = "00000008> pushnumber 1\n00000016> terminate\n";
  // This chunk starts at 20, so its entry fills 28 to 40 and whatever follows it starts at 40. The
  // offsets in the notices below build on that.
  const ChunkLayout sptr = Chunk("SPTR", ScriptEntry12(1, 0, 0, 8));
  CodeWriter s{true, {}};
  // One byte of code puts the chunks at 9 in the first row. The first entry is then at 17 and the
  // second at 29, with 6 of its 12 bytes present.
  EmitPcode(s, PCD_TERMINATE);
  // A size of -8 cancels the 8-byte chunk header, so the walk would stay at 40 forever: it reports
  // a stall, and the FUNC behind it gives the script no end. With size -4 the next chunk is taken
  // to start at 40 + 8 - 4 = 44, on the size field itself, whose bytes become the escaped name.
  // Its own size is the zero word at 48, which puts the following header at 52, where 4 bytes are
  // left.
  ExpectViews({
      // The next entry's code offset lies past the file: the script runs to
      // the end of the last script, and the next entry is cut.
      {"sptr_entry_cut", Direct({Chunk("SPTR", ScriptEntry12(1, 0, 0, 8) + Le16(2) + Le32(9))},
                                s.bytes, true),
       {}, SMALL + "-- SPTR (18)\nscript=1 type=closed params=0 offset=8\n00000008> terminate\n" +
               Cut(29)},
      {"func_entries_past_end_of_file", Direct({sptr, ChunkWithSize("FUNC", std::string(4, '\0'), 8)}, c.bytes),
       {}, BIG + s1_line + both + "-- FUNC (8)\n" + Cut(48)},
      {"script_end_walk_stalls", Direct({sptr, ChunkWithSize("SVCT", "", -8), Chunk("FUNC", FuncEntry(0, 0, 0, 16))}, c.bytes),
       {}, BIG + s1_line + both + "-- SVCT (-8)\n" + Stall(40, -8)},
      {"script_end_walk_truncated", Direct({sptr}, c.bytes) + "FUNC\x08", {},
       BIG + s1_line + both + Cut(40)},
      // A negative FUNC size: no end for the scripts; the entries, counted
      // on the size as unsigned, run to the end of the file.
      {"func_negative_size", Direct({sptr, ChunkWithSize("FUNC", FuncEntry(0, 0, 0, 16), -4)}, c.bytes),
       {},
       BIG + s1_line + both + "-- FUNC (-4)\n" + Fn(0, 16) + "00000016> terminate\n" + Cut(56) +
           "-- \\xfc\\xff\\xff\\xff (0)\nchunk not supported\n" + Cut(52)},
  });
}

// Half a million scripts without code offsets each end at the first
// function with code, which follows half a million imported functions:
// that end is found once, and the whole dump stays linear.
TEST(Code, ManyScriptsAndImportedFunctions) {
  constexpr int N = 500000;
  CodeWriter c;  // 8: suspend (the last script), 12: terminate (the function)
  EmitWords(c, PCD_SUSPEND, {});
  EmitWords(c, PCD_TERMINATE, {});
  std::string scripts, functions, expected = BIG + "-- SPTR (" + std::to_string(12 * N) + ")\n";
  // A body at offset 0 starts with the header bytes "ACSE", an unknown pcode, so each of these
  // scripts costs two lines of output however far its range reaches.
  for (int i = 0; i < N - 1; i++) {
    scripts += ScriptEntry12(1, 0, 0, 0);
    expected += "script=1 type=closed params=0 offset=0\n00000000> unknown pcode: 1163084609\n";
  }
  // The last script has code at 8 and must stop at 12, where the function starts. The single
  // suspend line shows that the end was found behind all the imported entries.
  scripts += ScriptEntry12(1, 0, 0, 8);
  expected += "script=1 type=closed params=0 offset=8\n00000008> suspend\n";
  expected += "-- FUNC (" + std::to_string(8 * (N + 1)) + ")\n";
  // The imported entries come first, so a search for the first function with code has to pass all
  // N of them. Repeating it for each script would take about N * N steps, 250 billion.
  for (int i = 0; i < N; i++) {
    functions += FuncEntry(0, 0, 0, 0);
    expected += Fn(i, 0) + "(imported)\n";
  }
  functions += FuncEntry(0, 0, 0, 12);
  expected += Fn(N, 12) + "00000012> terminate\n";
  const std::string path =
      WriteScratchFile("many.o", Direct({Chunk("SPTR", scripts), Chunk("FUNC", functions)}, c.bytes));
  const RunResult result = RunChunkview({path});
  EXPECT_EQ(result.status, 0);
  // Compare inside EXPECT_TRUE so that a failure reports the size and does not print two strings
  // of many megabytes.
  EXPECT_TRUE(result.out == expected) << "output of " << result.out.size() << " bytes differs";
}

}  // namespace acs
