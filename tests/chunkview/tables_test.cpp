// The twelve table dumps: one strong case each, their edge cases, and what
// they do where the file ends before the data they would print.
#include <gtest/gtest.h>

#include "tests/support/viewcase.h"

namespace acs {

namespace {

// One SFLG entry is four bytes, the script number first and then the flag bits, so the seven
// entries of the "sflg" row make its size of 28. Bit 0 is shown as net and bit 1 as clientside,
// and higher bits add no name: 4 gives an empty list and 0xFFFF the same text as 3. The script
// number is read back signed, which is why -1 is among the cases.
std::string Flags(int script, int flags) { return Le16(script) + Le16(flags); }

// A lone terminator, which stands for an empty name after the fixed words of an AIMP or MIMP
// entry. It is built by count because a "\0" literal converted to std::string stops at its first
// zero byte and would add nothing, leaving the name unterminated at the end of the file.
const std::string zero(1, '\0');

}  // namespace

// The kinds differ in what they do with leftover bytes, and these rows hold them to it. ARAY
// rounds its entry count up, so 12 bytes make two entries of 8 and the last reads on into the next
// header. AINI and MSTR round down: 6 bytes of AINI hold the index and no value, and 7 bytes of
// MSTR hold one word. LOAD skips empty names, so its leading and doubled zero bytes print no line,
// while FNAM, AIMP and MIMP do print an entry whose name is empty.
TEST(Tables, EachKind) {
  // With a single chunk, its data starts at file offset 16, after 8 bytes of file header and 8 of
  // chunk header. Name offsets in FNAM and MEXP count from that data: two MEXP entries take 4 + 2
  // * 4 = 12 bytes, so "a" is at 12 and "bc", after two bytes, at 14. An offset of -16 therefore
  // lands on file offset 0, where the name read is the magic and the 08 byte after it, up to the
  // next zero.
  ExpectViews({
      {"aray", Direct({Chunk("ARAY", Words({0, 10, 5, -1}))}), {},
       BIG + "-- ARAY (16)\nindex=0 size=10\nindex=5 size=-1\n"},
      {"aray_lower_case_id", Direct({Chunk("aray", Words({2, 3}))}), {},
       BIG + "-- aray (8)\nindex=2 size=3\n"},
      // The second entry's size is the first word of the next chunk header.
      {"aray_partial_entry_reads_on", Direct({Chunk("ARAY", Words({1, 2, 3})), Chunk("SVCT", "")}),
       {}, BIG + "-- ARAY (12)\nindex=1 size=2\nindex=3 size=1413699155\n-- SVCT (0)\n"},
      {"aini", Direct({Chunk("AINI", Words({7, 100, -200}))}), {},
       BIG + "-- AINI (12)\nindex=7\n[0] = 100\n[1] = -200\n"},
      {"aini_of_6_bytes", Direct({Chunk("AINI", Words({7}) + "\x01\x02")}), {},
       BIG + "-- AINI (6)\nindex=7\n"},
      {"aimp", Direct({Chunk("AIMP", Words({2, 3, 10}) + Cstr("arr") + Words({4, 0}) + zero)}), {},
       BIG + "-- AIMP (25)\ntotal-imported=2\nindex=3 arr[10]\nindex=4 [0]\n"},
      {"aimp_count_0", Direct({Chunk("AIMP", Words({0, 3, 10}) + Cstr("arr"))}), {},
       BIG + "-- AIMP (16)\ntotal-imported=0\n"},
      {"aimp_negative_count", Direct({Chunk("AIMP", Words({-1}))}), {},
       BIG + "-- AIMP (4)\ntotal-imported=-1\n"},
      {"astr", Direct({Chunk("ASTR", Words({1, -2}))}), {}, BIG + "-- ASTR (8)\ntagged=1\ntagged=-2\n"},
      {"mstr_partial_word_ignored", Direct({Chunk("MSTR", Words({5}) + "xyz")}), {},
       BIG + "-- MSTR (7)\ntagged=5\n"},
      {"load", Direct({Chunk("LOAD", std::string("\0\0abc\0\0def\0", 11))}), {},
       BIG + "-- LOAD (11)\nimported-module=abc\nimported-module=def\n"},
      {"fnam", Direct({Chunk("FNAM", NameList({"main", ""}))}), {},
       BIG + "-- FNAM (18)\ntable-size=2\n[0] main\n[1] \n"},
      {"fnam_count_0", Direct({Chunk("FNAM", NameList({}))}), {}, BIG + "-- FNAM (4)\ntable-size=0\n"},
      {"mini", Direct({Chunk("MINI", Words({5, 10, 20, 30}))}), {},
       BIG + "-- MINI (16)\nfirst-var=5\nindex=5 value=10\nindex=6 value=20\nindex=7 value=30\n"},
      {"mini_of_4_bytes", Direct({Chunk("MINI", Words({5}))}), {}, BIG + "-- MINI (4)\nfirst-var=5\n"},
      {"mimp", Direct({Chunk("MIMP", Words({2}) + Cstr("x") + Words({-1}) + zero)}), {},
       BIG + "-- MIMP (11)\nindex=2 name=x\nindex=-1 name=\n"},
      {"mexp", Direct({Chunk("MEXP", NameList({"a", "bc"}))}), {},
       BIG + "-- MEXP (17)\ntable-size=2\n[0] offset=12 a\n[1] offset=14 bc\n"},
      {"mexp_count_0", Direct({Chunk("MEXP", Words({0}))}), {}, BIG + "-- MEXP (4)\ntable-size=0\n"},
      // A negative name offset that still lands inside the file is followed.
      {"mexp_offset_before_chunk", Direct({Chunk("MEXP", Words({1, -16}))}), {},
       BIG + "-- MEXP (8)\ntable-size=1\n[0] offset=-16 ACSE\\x08\n"},
      {"sflg", Direct({Chunk("SFLG", Flags(1, 3) + Flags(2, 1) + Flags(3, 2) + Flags(4, 0) +
                                         Flags(5, 4) + Flags(-1, 6) + Flags(7, 0xFFFF))}),
       {},
       BIG + "-- SFLG (28)\nscript=1 flags=net|clientside\nscript=2 flags=net\n"
             "script=3 flags=clientside\nscript=4 flags=\nscript=5 flags=\n"
             "script=-1 flags=|clientside\nscript=7 flags=net|clientside\n"},
      {"svct", Direct({Chunk("SVCT", Le16(-1) + Le16(300) + Le16(7) + Le16(-2))}), {},
       BIG + "-- SVCT (8)\nscript=-1 new-size=300\nscript=7 new-size=-2\n"},
      {"negative_sizes_print_nothing",
       Direct({ChunkWithSize("ARAY", "", -4), ChunkWithSize("LOAD", "", -4),
               ChunkWithSize("MIMP", "", -4), ChunkWithSize("SFLG", "", -4),
               ChunkWithSize("SVCT", "", -4)}) + std::string(16, 'x'),
       {"-c", "aray", FILE_ARG}, BIG + "-- ARAY (-4)\n"},
  });
}

// Every line is printed whole or not at all: where the bytes a line needs
// run past the end of the file, the dump prints the cut notice and ends.
// Counts computed on a size taken as unsigned run until that point.
TEST(Tables, BoundsOfTheFile) {
  // Cut takes the file offset where the unprintable entry begins, not where the file ends. In
  // "aimp_unterminated_name" the count is at 16 and the entry at 20, so the notice says 20
  // although the name starts at 28; for FNAM and MEXP it is the entry's offset word. A notice ends
  // only that chunk's dump: the short AINI is cut at 28, yet SVCT still follows. The negative
  // sizes need -c, since the walk goes on inside the same chunk (16 - 1 = 15 for MINI) and would
  // list the bytes there as another chunk.
  ExpectViews({
      {"aray_partial_last_entry", Direct({Chunk("ARAY", Words({1, 2}) + "\x05")}), {},
       BIG + "-- ARAY (9)\nindex=1 size=2\n" + Cut(24)},
      {"aini_smaller_than_4_at_end", Direct({Chunk("AINI", "\x01\x02")}), {},
       BIG + "-- AINI (2)\n" + Cut(16)},
      {"aini_smaller_than_4_reads_on", Direct({Chunk("AINI", ""), Chunk("SVCT", Le16(1) + Le16(2))}),
       {},
       BIG + "-- AINI (0)\nindex=1413699155\n[0] = 4\n[1] = 131073\n" + Cut(28) +
           "-- SVCT (4)\nscript=1 new-size=2\n"},
      {"astr_negative_size", Direct({ChunkWithSize("ASTR", Words({9, 8}), -4)}),
       {"-c", "astr", FILE_ARG}, BIG + "-- ASTR (-4)\ntagged=9\ntagged=8\n" + Cut(24)},
      {"mini_negative_size", Direct({ChunkWithSize("MINI", Words({5, 1}), -1)}),
       {"-c", "mini", FILE_ARG}, BIG + "-- MINI (-1)\nfirst-var=5\nindex=5 value=1\n" + Cut(24)},
      {"mini_first_word_missing", Direct({Chunk("MINI", "")}), {}, BIG + "-- MINI (0)\n" + Cut(16)},
      {"sflg_partial_last_entry", Direct({Chunk("SFLG", Flags(1, 1) + Le16(2))}), {},
       BIG + "-- SFLG (6)\nscript=1 flags=net\n" + Cut(20)},
      {"svct_partial_last_entry", Direct({Chunk("SVCT", Le16(1) + Le16(2) + "\x03")}), {},
       BIG + "-- SVCT (5)\nscript=1 new-size=2\n" + Cut(20)},
      {"aimp_count_past_entries", Direct({Chunk("AIMP", Words({3, 1, 2}) + Cstr("a"))}), {},
       BIG + "-- AIMP (14)\ntotal-imported=3\nindex=1 a[2]\n" + Cut(30)},
      {"aimp_unterminated_name", Direct({Chunk("AIMP", Words({1, 1, 2}) + "abc")}), {},
       BIG + "-- AIMP (15)\ntotal-imported=1\n" + Cut(20)},
      {"aimp_count_missing", Direct({Chunk("AIMP", "")}), {}, BIG + "-- AIMP (0)\n" + Cut(16)},
      {"load_unterminated_name", Direct({Chunk("LOAD", Cstr("ab") + "cd")}), {},
       BIG + "-- LOAD (5)\nimported-module=ab\n" + Cut(19)},
      {"load_size_past_end", Direct({ChunkWithSize("LOAD", Cstr("ab") + std::string(2, '\0'), 10)}),
       {}, BIG + "-- LOAD (10)\nimported-module=ab\n" + Cut(21)},
      {"mimp_unterminated_name", Direct({Chunk("MIMP", Words({4}) + "xy")}), {},
       BIG + "-- MIMP (6)\n" + Cut(16)},
      {"mimp_index_cut", Direct({Chunk("MIMP", "\x01\x02")}), {}, BIG + "-- MIMP (2)\n" + Cut(16)},
      {"fnam_offset_past_end", Direct({Chunk("FNAM", Words({2, 12, 1000}) + Cstr("ok"))}), {},
       BIG + "-- FNAM (15)\ntable-size=2\n[0] ok\n" + Cut(24)},
      {"fnam_count_past_offsets", Direct({Chunk("FNAM", Words({5, 8}) + Cstr("a"))}), {},
       BIG + "-- FNAM (10)\ntable-size=5\n[0] a\n" + Cut(24)},
      {"fnam_unterminated_name", Direct({Chunk("FNAM", Words({1, 8}) + "abc")}), {},
       BIG + "-- FNAM (11)\ntable-size=1\n" + Cut(20)},
      {"mexp_offset_before_file", Direct({Chunk("MEXP", Words({1, -17}))}), {},
       BIG + "-- MEXP (8)\ntable-size=1\n" + Cut(20)},
      {"mexp_count_missing", Direct({Chunk("MEXP", "\x01")}), {}, BIG + "-- MEXP (1)\n" + Cut(16)},
  });
}

}  // namespace acs
