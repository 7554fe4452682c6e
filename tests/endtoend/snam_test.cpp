// chunkview dumps SNAM, the script names, as the name list it is: in the
// layout and with the bounds of its FNAM dump, in the full dump and on its
// own with -c.
#include <gtest/gtest.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

TEST(ScriptNames, DumpedLikeFunctionNames) {
  const std::string names = NameList({"Open", "BrokenDoors", ""});
  const std::string size = std::to_string(names.size());
  const std::string dump = "-- SNAM (" + size + ")\ntable-size=3\n[0] Open\n[1] BrokenDoors\n[2] \n";
  const std::string fnam = "-- FNAM (" + size + ")\ntable-size=3\n[0] Open\n[1] BrokenDoors\n[2] \n";
  const std::string file = Direct({Chunk("SNAM", names), Chunk("ARAY", Words({0, 4})), Chunk("snam", NameList({}))});
  ExpectViews({
      {"full_dump", file, {}, "format: ACSE\n" + dump + "-- ARAY (8)\nindex=0 size=4\n-- snam (4)\ntable-size=0\n"},
      {"one_kind", file, {"-c", "SNAM", FILE_ARG}, "format: ACSE\n" + dump + "-- snam (4)\ntable-size=0\n"},
      {"one_kind_any_case", file, {"-c", "snams", FILE_ARG}, "format: ACSE\n" + dump + "-- snam (4)\ntable-size=0\n"},
      {"list", file, {"-l", FILE_ARG}, "format: ACSE\n-- SNAM (" + size + ")\n-- ARAY (8)\n-- snam (4)\n"},
      // The same bytes under FNAM print the same lines.
      {"same_as_fnam", Direct({Chunk("FNAM", names)}), {}, "format: ACSE\n" + fnam},
      {"not_found", Direct({Chunk("FNAM", names)}), {"-c", "SNAM", FILE_ARG}, "format: ACSE\nerror: `SNAM` chunk not found\n",
       1},
  });
}

TEST(ScriptNames, Bounds) {
  // Chunk data from 16 in these direct files; the offset slots from 20.
  ExpectViews({
      {"offset_past_end", Direct({Chunk("SNAM", Words({2, 12, 1000}) + Cstr("ok"))}), {},
       "format: ACSE\n-- SNAM (15)\ntable-size=2\n[0] ok\n" + Cut(24)},
      {"count_past_offsets", Direct({Chunk("SNAM", Words({5, 8}) + Cstr("a"))}), {},
       "format: ACSE\n-- SNAM (10)\ntable-size=5\n[0] a\n" + Cut(24)},
      {"unterminated_name", Direct({Chunk("SNAM", Words({1, 8}) + "abc")}), {},
       "format: ACSE\n-- SNAM (11)\ntable-size=1\n" + Cut(20)},
      {"count_missing", Direct({Chunk("SNAM", "\x01")}), {}, "format: ACSE\n-- SNAM (1)\n" + Cut(16)},
      {"negative_count", Direct({Chunk("SNAM", Words({-3}))}), {}, "format: ACSE\n-- SNAM (4)\ntable-size=-3\n"},
  });
}

}  // namespace acs
