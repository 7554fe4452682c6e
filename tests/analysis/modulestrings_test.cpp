// Strings across calls: which parameters of a module's functions are
// strings, and the constants that callers pass there becoming string uses
// of the callers' records; the map variables and arrays read into string
// places.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "analysis/instructions.h"
#include "analysis/modulestrings.h"
#include "format/pcodes.h"
#include "tests/support/testbytes.h"
#include "writer/encoder.h"
#include "writer/objwriter.h"

namespace acs {
namespace {

void Emit(CodeWriter& code, int pcode, const std::vector<int64_t>& operands = {}) {
  EmitInstruction(code, pcode, operands, READING_SKARVEL);
}

// A function: its parameter count and its code (which ends it).
struct Shape {
  const char* what;
  int params;
  std::function<void(CodeWriter&)> code;
  std::vector<int> strings;  // the parameters that are strings
};

constexpr int SCRIPT_VALUES = 100;  // the script passes 100 + 10 * function + parameter

// The functions one after another, then a script that calls each with its
// constants, then one call whose constant reaches the argument through a
// variable.
std::string BuildModule(const std::vector<Shape>& shapes) {
  CodeWriter code;
  std::string func;
  for (const Shape& shape : shapes) {
    func += FuncEntry(shape.params, shape.params + 1, 0, Here(code));
    shape.code(code);
  }
  const int script = Here(code);
  for (size_t f = 0; f < shapes.size(); ++f) {
    for (int k = 0; k < shapes[f].params; ++k) {
      Emit(code, PCD_PUSHBYTE, {SCRIPT_VALUES + 10 * static_cast<int64_t>(f) + k});
    }
    Emit(code, PCD_CALLDISCARD, {static_cast<int64_t>(f)});
  }
  // var0 = 99; f0(var0): the value flow carries the constant to the call.
  Emit(code, PCD_PUSHBYTE, {99});
  Emit(code, PCD_ASSIGNSCRIPTVAR, {0});
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_CALLDISCARD, {0});
  Emit(code, PCD_TERMINATE);
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, script)), Chunk("FUNC", func)}, code.bytes);
}

TEST(ModuleStrings, AParameterIsAStringWhenEveryUseIsAStringsPlace) {
  const auto print_first = [](CodeWriter& c) {
    Emit(c, PCD_BEGINPRINT);
    Emit(c, PCD_PUSHSCRIPTVAR, {0});
    Emit(c, PCD_PRINTSTRING);
    Emit(c, PCD_ENDPRINT);
    Emit(c, PCD_RETURNVOID);
  };
  const std::vector<Shape> shapes = {
      {"printed with s:", 1, print_first, {0}},
      {"passed on to a string parameter; the other one unused", 2,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {1});
         Emit(c, PCD_CALLDISCARD, {0});
         Emit(c, PCD_RETURNVOID);
       },
       {1}},
      {"compared with 0 before it is a font (a default font's sentinel)", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_PUSHBYTE, {0});
         Emit(c, PCD_EQ);
         Emit(c, PCD_DROP);
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_SETFONT);
         Emit(c, PCD_RETURNVOID);
       },
       {}},
      {"stored into before it is a font", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHBYTE, {5});
         Emit(c, PCD_ASSIGNSCRIPTVAR, {0});
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_SETFONT);
         Emit(c, PCD_RETURNVOID);
       },
       {}},
      {"only passed to itself", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_CALLDISCARD, {4});
         Emit(c, PCD_RETURNVOID);
       },
       {}},
      {"a font, and passed to the next function, which passes it back", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_SETFONT);
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_CALLDISCARD, {6});
         Emit(c, PCD_RETURNVOID);
       },
       {0}},
      {"passed back to the one before", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_CALLDISCARD, {5});
         Emit(c, PCD_RETURNVOID);
       },
       {0}},
      {"passed to a parameter that is no string", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_CALLDISCARD, {2});
         Emit(c, PCD_RETURNVOID);
       },
       {}},
      {"copied by DUP: the copy's use is not seen", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_DUP);
         Emit(c, PCD_SETFONT);
         Emit(c, PCD_SETFONT);
         Emit(c, PCD_RETURNVOID);
       },
       {}},
      {"a font, and passed on to the function before, whose parameter is no string", 1,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_SETFONT);
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_CALLDISCARD, {7});
         Emit(c, PCD_RETURNVOID);
       },
       {}},
      {"the item of GiveInventory below its amount, the amount a number", 2,
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_PUSHSCRIPTVAR, {1});
         Emit(c, PCD_GIVEINVENTORY);
         Emit(c, PCD_RETURNVOID);
       },
       {0}},
  };
  const std::string file = BuildModule(shapes);
  const ByteSource source = MemorySource(file.data(), file.size());
  Cursor code = OpenCursor(source);
  Cursor text = OpenCursor(source);
  const Module module = LoadModule(code, {});
  ASSERT_FALSE(Failed(code));
  ASSERT_EQ(module.functions.size(), shapes.size());
  ModuleReader reader = OpenModuleReader(module, code, text);
  std::set<int32_t> expected = {99};  // through the variable, to function 0
  for (size_t f = 0; f < shapes.size(); ++f) {
    SCOPED_TRACE(shapes[f].what);
    for (int k = 0; k < shapes[f].params; ++k) {
      const bool string = std::find(shapes[f].strings.begin(), shapes[f].strings.end(), k) != shapes[f].strings.end();
      EXPECT_EQ(IsStringParameter(reader.across, f, k), string) << "parameter " << k;
      if (string) expected.insert(SCRIPT_VALUES + 10 * static_cast<int32_t>(f) + k);
    }
  }
  // The script's constants at string parameters are string uses.
  std::set<int32_t> found;
  ASSERT_TRUE(ForEachInstruction(reader, ScriptBody(module, 0), [&](const InstructionRecord& r, const BodyLabels&) {
    for (const StringOperand& operand : r.strings) found.insert(operand.index);
  }));
  EXPECT_EQ(found, expected);
}

// A map variable or array whose every read goes to a string's place
// (directly, or passed to a string parameter) holds strings; one read as a
// number, also besides a string's place, or counted with, does not; a
// plain store changes nothing.
TEST(ModuleStrings, MapVariablesAndArraysReadIntoStringPlaces) {
  CodeWriter code;
  const int function = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_SETFONT);
  Emit(code, PCD_RETURNVOID);
  const int script = Here(code);
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHBYTE, {1});
  Emit(code, PCD_PUSHMAPARRAY, {0});  // s:names[1]
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_PUSHBYTE, {2});
  Emit(code, PCD_PUSHMAPARRAY, {1});  // d:counts[2]
  Emit(code, PCD_PRINTNUMBER);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_PUSHMAPVAR, {2});  // f(font)
  Emit(code, PCD_CALLDISCARD, {0});
  Emit(code, PCD_PUSHMAPVAR, {3});  // delay(wait)
  Emit(code, PCD_DELAY);
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHBYTE, {0});
  Emit(code, PCD_PUSHMAPARRAY, {5});  // s:pairs[0], d:pairs[1]
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_PUSHBYTE, {1});
  Emit(code, PCD_PUSHMAPARRAY, {5});
  Emit(code, PCD_PRINTNUMBER);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_PUSHMAPVAR, {6});  // SetFont(counted); counted++
  Emit(code, PCD_SETFONT);
  Emit(code, PCD_INCMAPVAR, {6});
  Emit(code, PCD_PUSHBYTE, {3});  // stored = 3; SetFont(stored)
  Emit(code, PCD_ASSIGNMAPVAR, {7});
  Emit(code, PCD_PUSHMAPVAR, {7});
  Emit(code, PCD_SETFONT);
  Emit(code, PCD_TERMINATE);
  const std::string file = Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, script)),
                                     Chunk("FUNC", FuncEntry(1, 1, 0, function)),
                                     Chunk("ARAY", Words({0, 4, 1, 4, 5, 2})), Chunk("MINI", Words({2, 0, 0}))},
                                    code.bytes);
  const ByteSource source = MemorySource(file.data(), file.size());
  const Module module = [&] {
    Cursor cursor = OpenCursor(source);
    Module m = LoadModule(cursor, {});
    ReadModuleDetails(m, cursor);
    return m;
  }();
  const ModuleStrings strings = FindModuleStrings(module, source, true);
  EXPECT_EQ(strings.map_arrays, std::vector<int32_t>{0});
  EXPECT_EQ(strings.map_variables, (std::vector<int32_t>{2, 7}));
  EXPECT_TRUE(IsStringParameter(strings, 0, 0));
}

}  // namespace
}  // namespace acs
