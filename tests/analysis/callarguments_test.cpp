// The constant arguments of a line special or built-in function, as the
// instruction records give them: a direct form's operands, or the values
// that pushes of constants just before a stack form left, as long as no
// other path can arrive between them (a label) and nothing else touched the
// stack; and a script start's script and map as the value flow finds them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "analysis/instructions.h"
#include "format/pcodes.h"
#include "writer/encoder.h"
#include "writer/objwriter.h"
#include "tests/support/testbytes.h"

namespace acs {
namespace {

void Emit(CodeWriter& code, int pcode, const std::vector<int64_t>& operands = {}) {
  EmitInstruction(code, pcode, operands, READING_SKARVEL);
}

// The arguments of the body's last call of a special or built-in, as
// "1 ? 3" (? for one that is no known constant); "none" when the record
// gives no arguments.
std::string LastCallArguments(const std::function<void(CodeWriter&)>& emit) {
  CodeWriter writer;
  emit(writer);
  Emit(writer, PCD_TERMINATE);
  const std::string file =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, writer.bytes);
  const ByteSource source = MemorySource(file.data(), file.size());
  Cursor code = OpenCursor(source);
  Cursor text = OpenCursor(source);
  const Module module = LoadModule(code, {});
  EXPECT_FALSE(Failed(code));
  ModuleReader reader = OpenModuleReader(module, code, text);
  std::string shown = "no call";
  EXPECT_TRUE(ForEachInstruction(reader, ScriptBody(module, 0), [&](const InstructionRecord& r, const BodyLabels&) {
    if (r.call.kind != CALL_SPECIAL && r.call.kind != CALL_BUILTIN) return;
    shown = r.call.arguments.empty() ? "none" : "";
    for (size_t i = 0; i < r.call.arguments.size(); ++i) {
      const CallArgument& argument = r.call.arguments[i];
      if (i > 0) shown += ' ';
      shown += argument.known ? std::to_string(argument.value) : std::string("?");
    }
  }));
  return shown;
}

TEST(CallArguments, ConstantsAsTheCodeShowsThem) {
  const struct {
    const char* what;
    std::function<void(CodeWriter&)> emit;
    const char* arguments;
  } cases[] = {
      {"direct form", [](CodeWriter& c) { Emit(c, PCD_LSPEC3DIRECT, {80, 1, 2, 3}); }, "1 2 3"},
      {"direct form of bytes", [](CodeWriter& c) { Emit(c, PCD_LSPEC2DIRECTB, {80, 7, 255}); }, "7 255"},
      {"pushes before the stack form",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {4});
         Emit(c, PCD_PUSHBYTE, {5});
         Emit(c, PCD_LSPEC2, {80});
       },
       "4 5"},
      {"one push of several values, and the last of a PUSHBYTES",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHBYTES, {3, 1, 2, 3});
         Emit(c, PCD_PUSH2BYTES, {8, 9});
         Emit(c, PCD_LSPEC3, {80});
       },
       "3 8 9"},
      {"a variable's value is no constant",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {4});
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_PUSHNUMBER, {6});
         Emit(c, PCD_LSPEC3, {80});
       },
       "4 ? 6"},
      {"TAGSTRING keeps the value, CALLFUNC counts its own",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {0});
         Emit(c, PCD_TAGSTRING);
         Emit(c, PCD_PUSHNUMBER, {0});
         Emit(c, PCD_CALLFUNC, {2, 39});
       },
       "0 0"},
      {"an operation between: nothing below it is known",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {1});
         Emit(c, PCD_PUSHNUMBER, {2});
         Emit(c, PCD_PUSHNUMBER, {3});
         Emit(c, PCD_ADD);
         Emit(c, PCD_PUSHNUMBER, {9});
         Emit(c, PCD_LSPEC2, {80});
       },
       "? 9"},
      {"a label between the pushes: another path may bring another value",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {1});
         const int label = Here(c);
         Emit(c, PCD_PUSHNUMBER, {2});
         Emit(c, PCD_LSPEC2, {80});
         Emit(c, PCD_PUSHNUMBER, {0});
         Emit(c, PCD_IFGOTO, {label});
       },
       "? 2"},
      {"a label at the call",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {1});
         const int label = Here(c);
         Emit(c, PCD_LSPEC1, {80});
         Emit(c, PCD_PUSHNUMBER, {0});
         Emit(c, PCD_IFGOTO, {label});
       },
       "?"},
      {"LSPEC5RESULT takes five",
       [](CodeWriter& c) {
         for (int i = 1; i <= 5; ++i) Emit(c, PCD_PUSHNUMBER, {i});
         Emit(c, PCD_LSPEC5RESULT, {84});
       },
       "1 2 3 4 5"},
      {"more arguments than any call takes",
       [](CodeWriter& c) {
         for (int i = 0; i < 17; ++i) Emit(c, PCD_PUSHNUMBER, {i});
         Emit(c, PCD_CALLFUNC, {17, 39});
       },
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LastCallArguments(c.emit), c.arguments);
  }
}

// A script start's script and map that the pushes before it do not show
// come from the value flow where one constant of the body reaches them on
// every path; any other value on some path leaves them unknown, and the
// other arguments are what the pushes show.
TEST(CallArguments, ScriptAndMapOfAScriptStartThroughTheValueFlow) {
  // Script variable 0 set to `first`, or on the other side of an if to
  // `second` (-1: not set on that side), then ACS_Execute(var 0, 0, var 0).
  auto branches = [](int first, int second, int special) {
    return [=](CodeWriter& c) {
      Emit(c, PCD_PUSHSCRIPTVAR, {1});
      const size_t skip = EmitInstruction(c, PCD_IFNOTGOTO, {0}, READING_SKARVEL);
      Emit(c, PCD_PUSHNUMBER, {first});
      Emit(c, PCD_ASSIGNSCRIPTVAR, {0});
      const size_t over = EmitInstruction(c, PCD_GOTO, {0}, READING_SKARVEL);
      FillSlot(c, SlotOf(c, PCD_IFNOTGOTO, skip, 0, READING_SKARVEL), Here(c));
      if (second >= 0) {
        Emit(c, PCD_PUSHNUMBER, {second});
        Emit(c, PCD_ASSIGNSCRIPTVAR, {0});
      }
      FillSlot(c, SlotOf(c, PCD_GOTO, over, 0, READING_SKARVEL), Here(c));
      Emit(c, PCD_PUSHSCRIPTVAR, {0});
      Emit(c, PCD_PUSHNUMBER, {0});
      Emit(c, PCD_PUSHSCRIPTVAR, {0});
      Emit(c, PCD_LSPEC3, {special});
    };
  };
  const struct {
    const char* what;
    std::function<void(CodeWriter&)> emit;
    const char* arguments;
  } cases[] = {
      {"a variable stored once",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {7});
         Emit(c, PCD_ASSIGNSCRIPTVAR, {0});
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_LSPEC2, {80});
       },
       "7 7"},
      {"one constant on both sides of an if", branches(7, 7, 80), "7 0 ?"},
      {"two constants", branches(7, 8, 80), "? 0 ?"},
      {"a side that never stores the variable", branches(7, -1, 80), "? 0 ?"},
      {"a special that starts no script", branches(7, 7, 70), "? 0 ?"},
      {"ACS_ExecuteWithResult has no map", branches(7, 7, 84), "7 0 ?"},
      {"a label between the push and the call",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHNUMBER, {5});
         const size_t jump = EmitInstruction(c, PCD_GOTO, {0}, READING_SKARVEL);
         FillSlot(c, SlotOf(c, PCD_GOTO, jump, 0, READING_SKARVEL), Here(c));
         Emit(c, PCD_PUSHNUMBER, {0});
         Emit(c, PCD_LSPEC2, {226});
       },
       "5 0"},
      {"a map variable's value, which other code sets",
       [](CodeWriter& c) {
         Emit(c, PCD_PUSHMAPVAR, {0});
         Emit(c, PCD_ASSIGNSCRIPTVAR, {0});
         Emit(c, PCD_PUSHSCRIPTVAR, {0});
         Emit(c, PCD_PUSHNUMBER, {0});
         Emit(c, PCD_LSPEC2, {80});
       },
       "? 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LastCallArguments(c.emit), c.arguments);
  }
}

}  // namespace
}  // namespace acs
