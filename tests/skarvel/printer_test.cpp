// The printer in process: one line per instruction, variables named by the
// body's parameter count, calls named by the function list.
#include <gtest/gtest.h>

// The object writer first: its Chunk function comes before the record Chunk.
#include "tests/skarvel/skarvelcase.h"

#include <climits>
#include <memory>

#include "reader/bytecursor.h"
#include "skarvel/listing.h"
#include "format/pcodes.h"
#include "tests/support/testbytes.h"

namespace acs {

namespace {

constexpr int BASE = 100;

// The lines that PrintBody writes for the big-format body at BASE, with
// `names` as the names of the functions (kept in the file after the body).
std::string Print(const std::string& body, int param_count, const std::vector<std::string>& names = {}) {
  std::string file = std::string(BASE, '\0') + body;
  acs::Module module;
  module.encoding = ENCODING_BIG;
  for (const std::string& name : names) {
    acs::Function function;
    function.name = {static_cast<int64_t>(file.size()), static_cast<int64_t>(name.size())};
    file += name + '\0';
    module.functions.push_back(function);
  }
  Cursor code = OpenCursor(MemorySource(file.data(), file.size()));
  Cursor text = OpenCursor(MemorySource(file.data(), file.size()));
  std::string listing;
  TextOut out;
  EXPECT_TRUE(OpenText(&out, StringSink(&listing)));
  auto run = std::make_unique<ListingRun>(ListingRun{module, code, text, out, {}, false, 0, {}});
  acs::BodyRef body_ref;
  body_ref.extent = {BASE, -1};
  body_ref.param_count = acs::IsParameterCount(param_count) ? param_count : 0;
  PrintBody(*run, body_ref);
  EXPECT_FALSE(Failed(code) || Failed(text));
  FinishText(out);
  return listing;
}

// One instruction and TERMINATE after it; returns the first line's text
// after the position and tabs.
std::string FirstLine(int pcode, const std::vector<int64_t>& operands, int param_count,
                      const std::vector<std::string>& names = {}) {
  std::vector<int64_t> words = {pcode};
  words.insert(words.end(), operands.begin(), operands.end());
  words.push_back(PCD_TERMINATE);
  const std::string text = Print(Words(words), param_count, names);
  const std::string prefix = std::to_string(BASE) + ":\t\t";
  if (text.compare(0, prefix.size(), prefix) != 0) return "(no line at " + std::to_string(BASE) + ") " + text;
  return text.substr(prefix.size(), text.find('\n') - prefix.size());
}

}  // namespace

TEST(Printer, ScriptVariablesFollowTheParameterList) {
  struct Case {
    int param_count;
    int variable;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, 0, "var1"}, {0, 4, "var5"},  {1, 0, "arg"},  {1, 1, "var1"}, {2, 0, "arg1"},
      {2, 1, "arg2"}, {3, 2, "arg3"},  {3, 3, "var1"}, {3, 5, "var3"}, {255, 254, "arg255"},
      {255, 255, "var1"},
      // Operands are signed words in the big format.
      {0, -1, "arg0"}, {1, -1, "arg"}, {0, INT_MAX, "var-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.param_count) + " " + std::to_string(c.variable));
    EXPECT_EQ(FirstLine(PCD_PUSHSCRIPTVAR, {c.variable}, c.param_count), std::string("PUSHSCRIPTVAR ") + c.text);
  }
}

TEST(Printer, VariableNamingByPcode) {
  // Every pcode of each naming class, with variable 4 in a body of one
  // parameter.
  struct Class {
    const char* prefix;
    std::vector<int> pcodes;
  };
  const std::vector<Class> classes = {
      {"var4", {25, 28, 31, 34, 37, 40, 43, 46, 49, 291, 298, 305, 312, 319}},
      {"mapvar5", {26, 29, 32, 35, 38, 41, 44, 47, 50, 292, 299, 306, 313, 320}},
      {"worldvar5", {27, 30, 33, 36, 39, 42, 45, 48, 51, 293, 300, 307, 314, 321}},
      {"globalvar5", {181, 182, 183, 184, 185, 186, 187, 188, 189, 294, 301, 308, 315, 322}},
      // Arrays, line specials and function numbers stay numbers.
      {"4", {207, 215, 226, 243, 295, 297, 302, 304, 309, 311, 316, 318, 323, 325, 364, 377, 359, 4,
             8, 167, 173, 263}},
  };
  for (const Class& c : classes) {
    for (int pcode : c.pcodes) {
      SCOPED_TRACE(pcode);
      EXPECT_EQ(FirstLine(pcode, {4}, 1), std::string(pcode_names[pcode]) + " " + c.prefix);
    }
  }
  EXPECT_EQ(FirstLine(PCD_ASSIGNGLOBALVAR, {63}, 0), "ASSIGNGLOBALVAR globalvar64");
  EXPECT_EQ(FirstLine(PCD_EORWORLDVAR, {4}, 0), "EORWORLDVAR worldvar5");
  EXPECT_EQ(FirstLine(PCD_PUSHMAPVAR, {INT_MAX}, 0), "PUSHMAPVAR mapvar-2147483648");
}

TEST(Printer, CallsNameTheirFunction) {
  const std::vector<std::string> names = {"", "Second", "Third"};
  struct Case {
    int pcode;
    int64_t function;
    const char* text;
  };
  const std::vector<Case> cases = {
      {PCD_CALL, 0, "CALL _func1"},           {PCD_CALL, 2, "CALL Third"},
      {PCD_CALLDISCARD, 1, "CALLDISCARD Second"}, {PCD_CALL, 3, "CALL 3"},
      {PCD_CALL, -1, "CALL -1"},              {PCD_CALLDISCARD, 0x80000000LL, "CALLDISCARD -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FirstLine(c.pcode, {c.function}, 0, names), c.text);
  }
  // With no functions at all every call is a number; CALLFUNC and
  // PUSHFUNCTION are never named.
  EXPECT_EQ(FirstLine(PCD_CALL, {0}, 0), "CALL 0");
  EXPECT_EQ(FirstLine(PCD_CALLFUNC, {1, 2}, 0, names), "CALLFUNC 1 2");
  EXPECT_EQ(FirstLine(PCD_PUSHFUNCTION, {1}, 0, names), "PUSHFUNCTION 1");
}

TEST(Printer, OperandLists) {
  struct Case {
    const char* name;
    int pcode;
    std::vector<int64_t> operands;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"nop_alone", PCD_NOP, {}, "NOP"},
      {"spawndirect_prints_five", PCD_SPAWNDIRECT, {1, 2, 3, 4, 5, 6}, "SPAWNDIRECT 1 2 3 4 5"},
      {"lspec5direct_prints_five", PCD_LSPEC5DIRECT, {80, 1, 2, 3, 4, 5}, "LSPEC5DIRECT 80 1 2 3 4"},
      {"pushbytes_all_values", PCD_PUSHBYTES, {7, 1, 2, 3, 4, 5, 6, 7}, "PUSHBYTES 1 2 3 4 5 6 7"},
      {"pushbytes_none", PCD_PUSHBYTES, {0}, "PUSHBYTES"},
      {"pushbytes_negative_count", PCD_PUSHBYTES, {-2}, "PUSHBYTES"},
      {"pushmaparray_number", PCD_PUSHMAPARRAY, {2}, "PUSHMAPARRAY 2"},
      {"casegotosorted_alone", PCD_CASEGOTOSORTED, {1, 3, 100}, "CASEGOTOSORTED"},
      {"extreme_numbers", PCD_RANDOMDIRECT, {INT_MIN, INT_MAX}, "RANDOMDIRECT -2147483648 2147483647"},
      {"renamed_mnemonics", 265, {}, "GELEVELINFO"},
      {"last_pcode", PCD_STRCPYTOSCRIPTCHRANGE, {}, "STRCPYTOSCRIPTCHRANGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstLine(c.pcode, c.operands, 0), c.text);
  }
}

TEST(Printer, WholeLines) {
  struct Case {
    const char* name;
    std::string body;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"terminate", Words({PCD_TERMINATE}), "100:\t\tTERMINATE\n"},
      {"pushnumber", Words({PCD_PUSHNUMBER, 5, PCD_TERMINATE}),
       "100:\t\tPUSHNUMBER 5\n108:\t\tTERMINATE\n"},
      // Unknown pcodes get a line of their own, and the lines after them
      // still print.
      {"unknown", Words({1000, 0xFFFFFFFF, PCD_TERMINATE}),
       "100:\tUNKNOWN1000 ; output may be garbage from this point\n"
       "104:\tUNKNOWN-1 ; output may be garbage from this point\n108:\t\tTERMINATE\n"},
      {"gotostack", Words({PCD_GOTOSTACK, PCD_TERMINATE}),
       "100:\tGOTOSTACK ; skarvel cannot display the code\t          ; that this instruction will "
       "jump to.\t          ; Also, presence of this instruction\t          ; means that this code "
       "was not compiled by ACC.\tGOTOSTACK\n104:\t\tTERMINATE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Print(c.body, 0), c.lines);
  }
}

TEST(Printer, LongTextCrossesTheBuffer) {
  // A function name longer than the whole output buffer, and a push of
  // more values than fit in it, come out whole.
  const std::string long_name(3 << 20, 'n');
  EXPECT_EQ(Print(Words({PCD_CALL, 0, PCD_TERMINATE}), 0, {long_name}),
            "100:\t\tCALL " + long_name + "\n108:\t\tTERMINATE\n");

  std::vector<int64_t> words = {PCD_PUSHBYTES, 200000};
  std::string expected = "100:\t\tPUSHBYTES";
  for (int i = 0; i < 200000; i++) {
    words.push_back(-1000000000 - i);
    expected += ' ';
    expected += std::to_string(-1000000000 - i);
  }
  words.push_back(PCD_TERMINATE);
  expected += '\n';
  expected += std::to_string(BASE + 8 + 4 * 200000) + ":\t\tTERMINATE\n";
  EXPECT_EQ(Print(Words(words), 0), expected);
}

}  // namespace acs
