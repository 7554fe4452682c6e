// Whole listings: header lines, braces and bodies in order, from the one
// script of the smallest module to functions and named scripts together.
#include <gtest/gtest.h>

#include "format/pcodes.h"
#include "tests/skarvel/skarvelcase.h"

namespace acs {

TEST(Listing, OneScriptThroughTheSmallFormat) {
  // An indirect small-format file with one script numbered 1 and no
  // parameters, whose body is PUSHNUMBER 5 and TERMINATE.
  CodeWriter code;
  code.compact = true;
  EmitPcode(code, PCD_PUSHNUMBER);
  EmitInt(code, 5);
  EmitPcode(code, PCD_TERMINATE);
  ExpectListings({{"one_small_script", Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code.bytes, true),
               SMALLFORMAT + "SPTR\n",
               "script 1 (void)\n{\n8:\t\tPUSHNUMBER 5\n13:\t\tTERMINATE\n}\n\n"}});
}

TEST(Listing, FunctionsThenScriptsWithTheirNames) {
  // A first function without a name that returns a value and takes two
  // parameters; script 1 without parameters; a script known by the name
  // Intro with one parameter.
  CodeWriter code;
  const int func = Here(code);
  EmitWords(code, PCD_PUSHSCRIPTVAR, {0});
  EmitWords(code, PCD_PUSHSCRIPTVAR, {1});
  EmitWords(code, PCD_ADD, {});
  EmitWords(code, PCD_RETURNVAL, {});
  const int script1 = Here(code);
  EmitWords(code, PCD_PUSHNUMBER, {5});
  EmitWords(code, PCD_PUSHNUMBER, {6});
  EmitWords(code, PCD_CALLDISCARD, {0});
  EmitWords(code, PCD_TERMINATE, {});
  const int intro = Here(code);
  EmitWords(code, PCD_PUSHSCRIPTVAR, {0});
  EmitWords(code, PCD_ASSIGNSCRIPTVAR, {1});
  EmitWords(code, PCD_TERMINATE, {});
  const std::string file =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, script1) + ScriptEntry8(-1, 0, 1, intro)),
                       Chunk("SNAM", NameList({"Intro"})), Chunk("FUNC", FuncEntry(2, 0, 1, func)),
                       Chunk("STRL", StringTableBytes({"unused"}, false))}, code.bytes);
  ExpectListings({{"function_and_two_scripts", file, BIGFORMAT + "SPTR\nSNAM\nFUNC\nSTRL\n",
               "int _func1(int arg1, int arg2)\n{\n"
               "8:\t\tPUSHSCRIPTVAR arg1\n16:\t\tPUSHSCRIPTVAR arg2\n24:\t\tADD\n28:\t\tRETURNVAL\n"
               "}\n\n"
               "script 1 (void)\n{\n"
               "32:\t\tPUSHNUMBER 5\n40:\t\tPUSHNUMBER 6\n48:\t\tCALLDISCARD _func1\n56:\t\tTERMINATE\n"
               "}\n\n"
               "script \"Intro\" (int arg)\n{\n"
               "60:\t\tPUSHSCRIPTVAR arg\n68:\t\tASSIGNSCRIPTVAR var1\n76:\t\tTERMINATE\n"
               "}\n\n"}});
}

TEST(Listing, HeaderLines) {
  const std::string terminate = Le32(PCD_TERMINATE);
  auto body = [](const std::string& header) { return Body(header, Line(8, "TERMINATE")); };
  std::string args_255 = "(int arg1";
  for (int k = 2; k <= 255; k++) args_255 += ", int arg" + std::to_string(k);
  args_255 += ")";
  ExpectListings({
      {"parameter_lists",
       Indirect({Chunk("FUNC", FuncEntry(0, 0, 0, 8) + FuncEntry(1, 0, 0, 8) + FuncEntry(2, 0, 1, 8) +
                                         FuncEntry(3, 0, 1, 8) + FuncEntry(255, 0, 0, 8))}, terminate),
       BIGFORMAT + "FUNC\n",
       body("void _func1(void)") + body("void _func2(int arg)") + body("int _func3(int arg1, int arg2)") +
           body("int _func4(int arg1, int arg2, int arg3)") + body("void _func5" + args_255)},
      {"script_names",
       Indirect({Chunk("SPTR", ScriptEntry8(-1, 0, 0, 8) + ScriptEntry8(-2, 1, 0, 8) +
                                         ScriptEntry8(-1, 2, 0, 8) + ScriptEntry8(-1, 0, 255, 8)),
                       Chunk("SNAM", NameList({"Intro"}))}, terminate),
       BIGFORMAT + "SPTR\nSNAM\n",
       // Every script numbered -1 is name 0; -2 would be name 1, which is missing.
       body("script \"Intro\" (void)") + body("script -2 (void)") + body("script \"Intro\" (void)") +
           body("script \"Intro\" " + args_255)},
      {"no_functions_no_scripts", Indirect({Chunk("FUNC", ""), Chunk("SPTR", "")}, terminate),
       BIGFORMAT + "FUNC\nSPTR\n", ""},
  });
}

TEST(Listing, ImportedFunctionsHaveNoBody) {
  // A function whose code offset is 0 has its code in another module; a
  // script at offset 0 is still decoded, from the file's header.
  const std::string file =
      Indirect({Chunk("FUNC", FuncEntry(1, 0, 1, 0) + FuncEntry(0, 0, 0, 8)),
                                  Chunk("FNAM", NameList({"Imp"})),
                                  Chunk("SPTR", ScriptEntry8(7, 0, 0, 0))}, Byte(PCD_TERMINATE), true);
  ASSERT_EQ(file[4], PCD_RSHIFT);  // the header offset, read as a pcode
  ExpectListings({{"imported", file, SMALLFORMAT + "FUNC\nFNAM\nSPTR\n",
               "int Imp(int arg)\n{\n}\n\n" + Body("void _func2(void)", Line(8, "TERMINATE")) +
                   Body("script 7 (void)", Line(0, "CHANGEFLOOR") + Line(1, "CHANGECEILING") +
                                               Line(2, "CLEARLINESPECIAL") + Line(3, "NOP") +
                                               Line(4, "RSHIFT") + Line(5, "NOP") + Line(6, "NOP") +
                                               Line(7, "NOP") + Line(8, "TERMINATE"))}});
}

TEST(Listing, LongBodyStopsAt101Lines) {
  CodeWriter code;
  for (int i = 0; i < 150; i++) EmitWords(code, PCD_NOP, {});
  std::string lines;
  for (int i = 0; i < 101; i++) lines += Line(8 + 4 * i, "NOP");
  lines += CUT_LINE;  // in the listing, so that a listing file shows it too
  ExpectListings({{"nops", Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code.bytes), BIGFORMAT + "SPTR\n",
               Body("script 1 (void)", lines),
               "note: 1 body was cut after 101 instructions; --full lists them whole\n"}});
}

TEST(Listing, LargePushesListEveryValue) {
  // Pushes of more values than the decoder keeps are read again from the
  // file as they are printed: every value comes out in order, between the
  // lines around it, in a function and in the script after it. The counts
  // lie on both sides of the number the decoder keeps (256).
  auto value = [](int push, int i) {
    return static_cast<int>(static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(push));
  };
  CodeWriter code;
  std::string lines[2];
  auto push = [&](int body, int which, int count) {
    lines[body] += std::to_string(Here(code)) + ":\t\tPUSHBYTES";
    EmitWords(code, PCD_PUSHBYTES, {count});
    for (int i = 0; i < count; i++) {
      EmitInt(code, value(which, i));
      lines[body] += ' ';
      lines[body] += std::to_string(value(which, i));
    }
    lines[body] += "\n";
  };
  const int func = Here(code);
  push(0, 0, 300000);
  lines[0] += Line(Here(code), "PUSHNUMBER 7");
  EmitWords(code, PCD_PUSHNUMBER, {7});
  push(0, 1, 256);
  push(0, 2, 257);
  lines[0] += Line(Here(code), "RETURNVAL");
  EmitWords(code, PCD_RETURNVAL, {});
  const int script = Here(code);
  push(1, 3, 1000);
  lines[1] += Line(Here(code), "TERMINATE");
  EmitWords(code, PCD_TERMINATE, {});
  const std::string file = Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, script)),
                                            Chunk("FUNC", FuncEntry(0, 0, 1, func))}, code.bytes);
  ExpectListings({{"large_pushes", file, BIGFORMAT + "SPTR\nFUNC\n",
               Body("int _func1(void)", lines[0]) + Body("script 1 (void)", lines[1])}});
}

}  // namespace acs
