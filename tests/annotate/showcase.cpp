#include "tests/annotate/showcase.h"

#include "writer/objwriter.h"
#include "format/pcodes.h"

namespace acs {

namespace {

void Op(CodeWriter& code, int pcode, const std::vector<int64_t>& operands = {}) {
  EmitWords(code, pcode, operands);
}

// A jump whose target is known only later: returns where its target word is.
size_t Jump(CodeWriter& code, int pcode) {
  EmitPcode(code, pcode);
  const size_t at = code.bytes.size();
  EmitInt(code, 0);
  return at;
}

void Patch(CodeWriter& code, size_t at, int target) {
  const std::string word = Le32(target);
  code.bytes.replace(at, 4, word);
}

std::string Pair(int a, int b) { return Le16(a) + Le16(b); }

}  // namespace

std::string ShowcaseModule() {
  CodeWriter code{false, {}};

  // int Pick(int arg): a switch by CASEGOTO, each case returning.
  const int pick = Here(code);
  Op(code, PCD_PUSHSCRIPTVAR, {0});
  const size_t case1 = code.bytes.size() + 8;
  Op(code, PCD_CASEGOTO, {1, 0});
  const size_t case2 = code.bytes.size() + 8;
  Op(code, PCD_CASEGOTO, {2, 0});
  Op(code, PCD_DROP);
  const size_t to_end = Jump(code, PCD_GOTO);
  Patch(code, case1, Here(code));
  Op(code, PCD_PUSHNUMBER, {10});
  Op(code, PCD_RETURNVAL);
  Patch(code, case2, Here(code));
  Op(code, PCD_PUSHNUMBER, {20});
  Op(code, PCD_RETURNVAL);
  Patch(code, to_end, Here(code));
  Op(code, PCD_PUSHNUMBER, {0});
  Op(code, PCD_RETURNVAL);

  // script 1 OPEN net: specials, strings by each way of taking one, named
  // variables and arrays.
  const int open = Here(code);
  Op(code, PCD_LSPEC2DIRECT, {11, 1, 16});            // Door_Open(1, 16)
  Op(code, PCD_LSPEC5DIRECT, {226, 1, 2, 3, 4, 5});    // all five arguments in the comment
  Op(code, PCD_LSPEC1DIRECT, {1, 7});                 // a special without a name
  Op(code, PCD_PUSHNUMBER, {3});
  Op(code, PCD_PUSHNUMBER, {0});
  Op(code, PCD_LSPEC2, {10});                         // the stack form: Door_Close
  Op(code, PCD_BEGINPRINT);
  Op(code, PCD_PUSHNUMBER, {0});                      // PRINTSTRING takes the top
  Op(code, PCD_PRINTSTRING);
  Op(code, PCD_PUSHNUMBER, {6});                      // a string that is not UTF-8
  Op(code, PCD_PRINTSTRING);
  Op(code, PCD_PUSHNUMBER, {99});                     // beyond the table
  Op(code, PCD_PRINTSTRING);
  Op(code, PCD_PUSHNUMBER, {2});                      // a sum is no string index
  Op(code, PCD_PUSHNUMBER, {3});
  Op(code, PCD_ADD);
  Op(code, PCD_PRINTSTRING);
  Op(code, PCD_ENDPRINT);
  Op(code, PCD_PUSHNUMBER, {1});                      // tagged, then the item under the amount
  Op(code, PCD_TAGSTRING);
  Op(code, PCD_PUSHNUMBER, {1});
  Op(code, PCD_GIVEINVENTORY);
  Op(code, PCD_PUSH2BYTES, {2, 5});                   // one of two pushed values
  Op(code, PCD_TAKEINVENTORY);
  Op(code, PCD_SETFONTDIRECT, {3});                   // the index is an operand
  Op(code, PCD_PUSHNUMBER, {4});                      // ACS_NamedExecute("Intro", mapvar1, 7)
  Op(code, PCD_PUSHMAPVAR, {0});
  Op(code, PCD_PUSHNUMBER, {7});
  Op(code, PCD_CALLFUNC, {3, 39});
  Op(code, PCD_CALLFUNC, {0, 5000});                  // a function without a name
  EmitPcode(code, PCD_PUSHBYTES);                     // SpawnSpot("DoomImp", 0, 0, 0)
  EmitInt(code, 4);
  for (int v : {5, 0, 0, 0}) EmitInt(code, v);
  Op(code, PCD_SPAWNSPOT);
  Op(code, PCD_PUSHMAPVAR, {0});                      // exported: counter
  Op(code, PCD_ASSIGNMAPVAR, {1});                    // imported: score
  Op(code, PCD_PUSHNUMBER, {0});
  Op(code, PCD_PUSHMAPARRAY, {2});                    // exported, with its size: table[4]
  Op(code, PCD_PUSHNUMBER, {0});
  Op(code, PCD_PUSHMAPARRAY, {3});                    // imported array: shared[8]
  Op(code, PCD_PUSHMAPVAR, {5});                      // no name
  Op(code, PCD_DROP);
  const int midway = Here(code) + 4;                  // inside the GOTO itself
  Op(code, PCD_GOTO, {midway});
  Op(code, PCD_TERMINATE);

  // script "Showcase" ENTER clientside (and an unnamed flag bit): a loop
  // back to a PRINTSTRING, so the push before it is no certain string.
  const int named = Here(code);
  Op(code, PCD_BEGINPRINT);
  Op(code, PCD_PUSHNUMBER, {1});
  const int loop = Here(code);
  Op(code, PCD_PRINTSTRING);
  Op(code, PCD_PUSHSCRIPTVAR, {0});
  Op(code, PCD_IFGOTO, {loop});

  // script 9 of a type without a name: a sorted case table, one case
  // leading out of the body, and a pcode beyond the set.
  const int sorted = Here(code);
  Op(code, PCD_PUSHNUMBER, {5});
  EmitPcode(code, PCD_CASEGOTOSORTED);
  EmitAlign(code);
  const int after_jump = Here(code) + 4 + 2 * 8;
  EmitInt(code, 2);
  EmitInt(code, 1);
  EmitInt(code, after_jump);
  EmitInt(code, 7);
  EmitInt(code, 1000000);
  EmitInt(code, 1000);
  Op(code, PCD_TERMINATE);

  const std::vector<std::string> strings = {
      "Hello, \"world\"\r\n", "Shotgun", "Clip", "BIGFONT", "Intro", "DoomImp", "Caf\xe9"};

  ObjectLayout layout;
  layout.code = code.bytes;
  layout.chunks = {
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
  };
  return BuildObject(layout);
}

std::string HexenShowcaseModule() {
  CodeWriter code{false, {}};
  const int open = Here(code);
  Op(code, PCD_BEGINPRINT);
  Op(code, PCD_PUSHNUMBER, {1});
  Op(code, PCD_PRINTSTRING);
  Op(code, PCD_ENDPRINT);
  Op(code, PCD_TERMINATE);
  const int closed = Here(code);
  Op(code, PCD_PUSHNUMBER, {0});
  Op(code, PCD_PUSHNUMBER, {0});
  Op(code, PCD_CHANGEFLOOR);
  Op(code, PCD_TERMINATE);
  return BuildHexenObject(code.bytes, {{1, 1, open, 0}, {2, 0, closed, 1}}, {"FLAT20", "Done."});
}

}  // namespace acs
