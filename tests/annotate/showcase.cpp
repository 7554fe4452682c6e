#include "tests/annotate/showcase.h"

#include "writer/assembler.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"

namespace acs {

namespace {

std::string Pair(int a, int b) { return Le16(a) + Le16(b); }

}  // namespace

std::string ShowcaseModule() {
  Assembler code = NewAssembler(false, READING_SKARVEL);

  // int Pick(int arg): a switch by CASEGOTO, each case returning.
  const int pick = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  const Label case1 = NewLabel(code);
  const Label case2 = NewLabel(code);
  const Label no_case = NewLabel(code);
  EmitCaseJump(code, 1, case1);
  EmitCaseJump(code, 2, case2);
  Emit(code, PCD_DROP);
  EmitJump(code, PCD_GOTO, no_case);
  Place(code, case1);
  Emit(code, PCD_PUSHNUMBER, {10});
  Emit(code, PCD_RETURNVAL);
  Place(code, case2);
  Emit(code, PCD_PUSHNUMBER, {20});
  Emit(code, PCD_RETURNVAL);
  Place(code, no_case);
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_RETURNVAL);

  // script 1 OPEN net: specials, strings by each way of taking one, named
  // variables and arrays.
  const int open = Here(code);
  Emit(code, PCD_LSPEC2DIRECT, {11, 1, 16});            // Door_Open(1, 16)
  Emit(code, PCD_LSPEC5DIRECT, {226, 1, 2, 3, 4, 5});    // all five arguments in the comment
  Emit(code, PCD_LSPEC1DIRECT, {1, 7});                 // a special without a name
  Emit(code, PCD_PUSHNUMBER, {3});
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_LSPEC2, {10});                         // the stack form: Door_Close
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHNUMBER, {0});                      // PRINTSTRING takes the top
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_PUSHNUMBER, {6});                      // a string that is not UTF-8
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_PUSHNUMBER, {99});                     // beyond the table
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_PUSHNUMBER, {2});                      // a sum is no string index
  Emit(code, PCD_PUSHNUMBER, {3});
  Emit(code, PCD_ADD);
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_PUSHNUMBER, {1});                      // tagged, then the item under the amount
  Emit(code, PCD_TAGSTRING);
  Emit(code, PCD_PUSHNUMBER, {1});
  Emit(code, PCD_GIVEINVENTORY);
  Emit(code, PCD_PUSH2BYTES, {2, 5});                   // one of two pushed values
  Emit(code, PCD_TAKEINVENTORY);
  Emit(code, PCD_SETFONTDIRECT, {3});                   // the index is an operand
  Emit(code, PCD_PUSHNUMBER, {4});                      // ACS_NamedExecute("Intro", mapvar1, 7)
  Emit(code, PCD_PUSHMAPVAR, {0});
  Emit(code, PCD_PUSHNUMBER, {7});
  Emit(code, PCD_CALLFUNC, {3, 39});
  Emit(code, PCD_CALLFUNC, {0, 5000});                  // a function without a name
  Emit(code, PCD_PUSHBYTES, {4, 5, 0, 0, 0});           // SpawnSpot("DoomImp", 0, 0, 0)
  Emit(code, PCD_SPAWNSPOT);
  Emit(code, PCD_PUSHMAPVAR, {0});                      // exported: counter
  Emit(code, PCD_ASSIGNMAPVAR, {1});                    // imported: score
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_PUSHMAPARRAY, {2});                    // exported, with its size: table[4]
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_PUSHMAPARRAY, {3});                    // imported array: shared[8]
  Emit(code, PCD_PUSHMAPVAR, {5});                      // no name
  Emit(code, PCD_DROP);
  const int midway = Here(code) + 4;                  // inside the GOTO itself
  Emit(code, PCD_GOTO, {midway});
  Emit(code, PCD_TERMINATE);

  // script "Showcase" ENTER clientside (and an unnamed flag bit): a loop
  // back to a PRINTSTRING, so the push before it is no certain string.
  const int named = Here(code);
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHNUMBER, {1});
  const Label loop = LabelHere(code);
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  EmitJump(code, PCD_IFGOTO, loop);

  // script 9 of a type without a name: a sorted case table, one case
  // leading out of the body, and a pcode beyond the set.
  const int sorted = Here(code);
  Emit(code, PCD_PUSHNUMBER, {5});
  const Label after_table = NewLabel(code);
  const size_t table = Emit(code, PCD_CASEGOTOSORTED, {2, 1, 0, 7, 1000000});
  Refer(code, PCD_CASEGOTOSORTED, table, 2, after_table);
  Place(code, after_table);
  Emit(code, 1000);                                   // beyond the pcode set
  Emit(code, PCD_TERMINATE);

  const std::vector<std::string> strings = {
      "Hello, \"world\"\r\n", "Shotgun", "Clip", "BIGFONT", "Intro", "DoomImp", "Caf\xe9"};

  return BuildObject(TakeLayout(code, FORM_INDIRECT, {
      Chunk("SPTR", ScriptEntry8(1, 1, 0, open) + ScriptEntry8(-1, 4, 1, named) +
                        ScriptEntry8(9, 9, 0, sorted)),
      Chunk("SFLG", Pair(1, 1) + Pair(-1, 2 | 4)),
      Chunk("SVCT", Pair(1, 12)),
      Chunk("SNAM", NameList({"Showcase"})),
      Chunk("FUNC", FuncEntry(1, 0, 0, 0) + FuncEntry(1, 1, 1, pick)),
      Chunk("FNAM", NameList({"Log", "Pick"})),
      Chunk("STRE", StringTableBytes(strings, true)),
      Chunk("MEXP", NameList({"counter", "unused", "table"})),
      Chunk("MIMP", Le32(1) + Cstr("score")),
      Chunk("ARAY", Le32(2) + Le32(4)),
      Chunk("AIMP", Le32(1) + Le32(3) + Le32(8) + Cstr("shared")),
      Chunk("LOAD", Cstr("zcommon") + std::string(1, '\0') + Cstr("extra")),
  }));
}

std::string HexenShowcaseModule() {
  Assembler code = NewAssembler(false, READING_SKARVEL);
  const int open = Here(code);
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHNUMBER, {1});
  Emit(code, PCD_PRINTSTRING);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_TERMINATE);
  const int closed = Here(code);
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_CHANGEFLOOR);
  Emit(code, PCD_TERMINATE);
  return BuildHexenObject(code.code.bytes, {{1, 1, open, 0}, {2, 0, closed, 1}}, {"FLAT20", "Done."});
}

}  // namespace acs
