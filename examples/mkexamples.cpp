// Writes the example object files that come with the tools:
//
//   module.o        a map module in the big encoding, indirect form: scripts
//                   by number and by name, functions, a switch, a string
//                   table
//   module-small.o  the same module in the small encoding
//   direct.o        a module in the direct form (small encoding)
//   scrambled.o     a module whose strings are stored scrambled (STRE)
//   library.o       a library that imports functions and variables from
//                   another library (LOAD, MEXP, MIMP, AIMP)
//   mod.wad         a WAD file as a mod ships them: a map MAP01 whose
//                   BEHAVIOR lump is module.o, and library.o as the lump
//                   TOOLS between A_START and A_END
//
// Each file holds the code a compiler emits for the ACS source quoted above
// the function that makes it, laid out as compilers lay it out: the code of
// every script and function from file offset 8 in source order, then the
// chunks.
//
// Usage: mkexamples <directory>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "writer/assembler.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

// The two encodings differ in the width of operands (the encoder knows
// them). In the small one, variable, array, function and line-special
// numbers are single bytes, and small constants are pushed with the byte
// forms of the push, delay and line-special pcodes. The byte forms are used
// for 0 to 127 only: those values read the same whether a reader takes the
// byte as signed or not.
bool FitsByte(int value) { return value >= 0 && value <= 127; }

// The byte forms appear in the small encoding only, where both tools read
// them alike; the big encoding here is read the same way by both.
constexpr OperandReading READING = READING_SKARVEL;

void PushNumber(Assembler& code, int value) {
  Emit(code, code.code.compact && FitsByte(value) ? PCD_PUSHBYTE : PCD_PUSHNUMBER, {value});
}

void Delay(Assembler& code, int tics) {
  Emit(code, code.code.compact && FitsByte(tics) ? PCD_DELAYDIRECTB : PCD_DELAYDIRECT, {tics});
}

// A line special with constant arguments, e.g. Door_Open(1, 16).
void LineSpecialDirect(Assembler& code, int special, const std::vector<int>& args) {
  const int n = static_cast<int>(args.size());
  bool bytes = code.code.compact;
  for (int a : args) bytes = bytes && FitsByte(a);
  std::vector<int64_t> operands = {special};
  operands.insert(operands.end(), args.begin(), args.end());
  Emit(code, (bytes ? PCD_LSPEC1DIRECTB : PCD_LSPEC1DIRECT) + n - 1, operands);
}

// print(s:<string>, ...): the string is pushed by its number in the table.
void PrintString(Assembler& code, int string) {
  PushNumber(code, string);
  Emit(code, PCD_PRINTSTRING);
}

constexpr int DOOR_OPEN = 11; // Door_Open(tag, speed, lighttag)

constexpr int SCRIPT_CLOSED = 0;
constexpr int SCRIPT_OPEN = 1;
constexpr int SCRIPT_ENTER = 4;

constexpr int NAMED_SCRIPT = -1; // the number of a script known by name

// The map module:
//
//   int kills;
//   int limit = 100;
//
//   script 1 OPEN
//   {
//       Door_Open(1, 16);
//       delay(35);
//       Announce(kills);
//   }
//
//   script 2 (int amount)
//   {
//       kills = Clamp(kills + amount, limit);
//       Announce(kills);
//   }
//
//   script 3 (int choice)
//   {
//       switch (choice)
//       {
//       case 1:
//           Announce(kills);
//           break;
//       case 2:
//           kills = 0;
//           break;
//       }
//   }
//
//   script "Intro" ENTER
//   {
//       print(s:"Welcome, ", n:0);
//   }
//
//   function int Clamp(int value, int high)
//   {
//       if (value > high)
//           return high;
//       return value;
//   }
//
//   function void Announce(int n)
//   {
//       print(s:"Kills: ", d:n);
//   }
std::string MapModule(bool compact) {
  enum { KILLS, LIMIT };       // map variables
  enum { CLAMP, ANNOUNCE };    // functions
  enum { WELCOME, KILLSTEXT }; // strings
  Assembler code = NewAssembler(compact, READING);

  const int script1 = Here(code);
  LineSpecialDirect(code, DOOR_OPEN, {1, 16});
  Delay(code, 35);
  Emit(code, PCD_PUSHMAPVAR, {KILLS});
  Emit(code, PCD_CALLDISCARD, {ANNOUNCE});
  Emit(code, PCD_TERMINATE);

  const int script2 = Here(code);
  Emit(code, PCD_PUSHMAPVAR, {KILLS});
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_ADD);
  Emit(code, PCD_PUSHMAPVAR, {LIMIT});
  Emit(code, PCD_CALL, {CLAMP});
  Emit(code, PCD_ASSIGNMAPVAR, {KILLS});
  Emit(code, PCD_PUSHMAPVAR, {KILLS});
  Emit(code, PCD_CALLDISCARD, {ANNOUNCE});
  Emit(code, PCD_TERMINATE);

  // A switch pushes its value and jumps over the cases to the case table,
  // which jumps back to the matching case; each case ends with a jump past
  // the table. Without a match the value is dropped.
  const int script3 = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  const Label to_table = NewLabel(code);
  const Label breaks = NewLabel(code);
  EmitJump(code, PCD_GOTO, to_table);
  const Label case1 = LabelHere(code);
  Emit(code, PCD_PUSHMAPVAR, {KILLS});
  Emit(code, PCD_CALLDISCARD, {ANNOUNCE});
  EmitJump(code, PCD_GOTO, breaks);
  const Label case2 = LabelHere(code);
  PushNumber(code, 0);
  Emit(code, PCD_ASSIGNMAPVAR, {KILLS});
  EmitJump(code, PCD_GOTO, breaks);
  // The case table starts at the next multiple of 4 in both encodings and
  // holds (value, target) pairs sorted by value.
  Place(code, to_table);
  EmitCaseTable(code, {{1, case1}, {2, case2}});
  Emit(code, PCD_DROP);
  Place(code, breaks);
  Emit(code, PCD_TERMINATE);

  const int intro = Here(code);
  Emit(code, PCD_BEGINPRINT);
  PrintString(code, WELCOME);
  PushNumber(code, 0);
  Emit(code, PCD_PRINTNAME);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_TERMINATE);

  const int clamp = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PUSHSCRIPTVAR, {1});
  Emit(code, PCD_GT);
  const Label not_above = NewLabel(code);
  EmitJump(code, PCD_IFNOTGOTO, not_above);
  Emit(code, PCD_PUSHSCRIPTVAR, {1});
  Emit(code, PCD_RETURNVAL);
  Place(code, not_above);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_RETURNVAL);

  const int announce = Here(code);
  Emit(code, PCD_BEGINPRINT);
  PrintString(code, KILLSTEXT);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PRINTNUMBER);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_RETURNVOID);

  return BuildObject(TakeLayout(code, FORM_INDIRECT, {
      Chunk("SPTR", ScriptEntry8(1, SCRIPT_OPEN, 0, script1) +
                        ScriptEntry8(2, SCRIPT_CLOSED, 1, script2) +
                        ScriptEntry8(3, SCRIPT_CLOSED, 1, script3) +
                        ScriptEntry8(NAMED_SCRIPT, SCRIPT_ENTER, 0, intro)),
      Chunk("SNAM", NameList({"Intro"})),
      Chunk("FUNC", FuncEntry(2, 2, 1, clamp) + FuncEntry(1, 1, 0, announce)),
      Chunk("FNAM", NameList({"Clamp", "Announce"})),
      Chunk("STRL", StringTableBytes({"Welcome, ", "Kills: "}, false)),
      Chunk("MINI", Le32(LIMIT) + Le32(100)),
  }));
}

// A module in the direct form, where the header itself names the encoding
// and the script entries are 12 bytes:
//
//   script 1 OPEN
//   {
//       print(s:"Hello from a direct file");
//   }
//
//   script 7 (int tag, int speed) NET
//   {
//       Door_Open(tag, speed);
//   }
std::string DirectModule() {
  constexpr int FLAG_NET = 1;
  Assembler code = NewAssembler(true, READING);

  const int script1 = Here(code);
  Emit(code, PCD_BEGINPRINT);
  PrintString(code, 0);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_TERMINATE);

  const int script7 = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PUSHSCRIPTVAR, {1});
  Emit(code, PCD_LSPEC2, {DOOR_OPEN});
  Emit(code, PCD_TERMINATE);

  return BuildObject(TakeLayout(code, FORM_DIRECT, {
      Chunk("SPTR", ScriptEntry12(1, SCRIPT_OPEN, 0, script1) +
                        ScriptEntry12(7, SCRIPT_CLOSED, 2, script7)),
      Chunk("SFLG", Le16(7) + Le16(FLAG_NET)),
      Chunk("STRL", StringTableBytes({"Hello from a direct file"}, false)),
  }));
}

// A module compiled with its strings scrambled, so that they do not show
// as plain text in the file:
//
//   script 1 ENTER
//   {
//       print(s:"Welcome, traveller.\nThe gate is \"shut\".");
//   }
//
//   script 2 (void)
//   {
//       printbold(s:"Find the red key");
//   }
std::string ScrambledModule() {
  Assembler code = NewAssembler(false, READING);

  const int script1 = Here(code);
  Emit(code, PCD_BEGINPRINT);
  PrintString(code, 0);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_TERMINATE);

  const int script2 = Here(code);
  Emit(code, PCD_BEGINPRINT);
  PrintString(code, 1);
  Emit(code, PCD_ENDPRINTBOLD);
  Emit(code, PCD_TERMINATE);

  return BuildObject(TakeLayout(code, FORM_INDIRECT, {
      Chunk("SPTR",
            ScriptEntry8(1, SCRIPT_ENTER, 0, script1) + ScriptEntry8(2, SCRIPT_CLOSED, 0, script2)),
      Chunk("STRE",
            StringTableBytes({"Welcome, traveller.\nThe gate is \"shut\".", "Find the red key"}, true)),
  }));
}

// A library that uses another one. The imported function keeps its place
// in the function table but has no code here (code offset 0); the imported
// variable and array take the map variable numbers after the library's own.
//
//   #library "tools"
//   #import "common.acs"    // int score; int table[4]; function void Log(int n);
//
//   int counter;
//
//   function int Double(int x)
//   {
//       return x * 2;
//   }
//
//   function void Bump(int by)
//   {
//       counter += by;
//       score += Double(by);
//       table[0] = counter;
//       Log(score);
//   }
std::string Library() {
  enum { COUNTER, SCORE, TABLE }; // map variables and arrays
  enum { LOG, DOUBLE, BUMP };     // functions
  Assembler code = NewAssembler(false, READING);

  const int doubled = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  PushNumber(code, 2);
  Emit(code, PCD_MULTIPLY);
  Emit(code, PCD_RETURNVAL);

  const int bump = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_ADDMAPVAR, {COUNTER});
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_CALL, {DOUBLE});
  Emit(code, PCD_ADDMAPVAR, {SCORE});
  PushNumber(code, 0);
  Emit(code, PCD_PUSHMAPVAR, {COUNTER});
  Emit(code, PCD_ASSIGNMAPARRAY, {TABLE});
  Emit(code, PCD_PUSHMAPVAR, {SCORE});
  Emit(code, PCD_CALLDISCARD, {LOG});
  Emit(code, PCD_RETURNVOID);

  return BuildObject(TakeLayout(code, FORM_INDIRECT, {
      Chunk("LOAD", Cstr("common")),
      Chunk("FUNC", FuncEntry(1, 1, 0, 0) + FuncEntry(1, 1, 1, doubled) + FuncEntry(1, 1, 0, bump)),
      Chunk("FNAM", NameList({"Log", "Double", "Bump"})),
      Chunk("MIMP", Le32(SCORE) + Cstr("score")),
      Chunk("AIMP", Le32(1) + Le32(TABLE) + Le32(4) + Cstr("table")),
      Chunk("MEXP", NameList({"counter"})),
  }));
}

// The library that library.o loads, with what it imports from it:
//
//   #library "common"
//
//   int score;
//   int table[4];
//
//   function void Log(int n)
//   {
//       print(d:n);
//   }
std::string Common() {
  Assembler code = NewAssembler(false, READING);
  const int log = Here(code);
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PRINTNUMBER);
  Emit(code, PCD_ENDPRINT);
  Emit(code, PCD_RETURNVOID);

  return BuildObject(TakeLayout(code, FORM_INDIRECT, {
      Chunk("FUNC", FuncEntry(1, 1, 0, log)),
      Chunk("FNAM", NameList({"Log"})),
      Chunk("MEXP", NameList({"score", "table"})),
      Chunk("ARAY", Le32(1) + Le32(4)),
  }));
}

// A map and its libraries the way a WAD holds them: the map's lumps after
// its marker (the geometry left empty here), its compiled scripts last; the
// libraries after it, between the markers the engines load libraries from;
// and LOADACS naming TOOLS, which every map then loads (and TOOLS loads
// COMMON): a mod in which everything is found.
std::string ModWad() {
  WadLayout wad;
  wad.lumps = HexenMap("MAP01", MapModule(false));
  wad.lumps.push_back(Lump("A_START", ""));
  wad.lumps.push_back(Lump("TOOLS", Library()));
  wad.lumps.push_back(Lump("COMMON", Common()));
  wad.lumps.push_back(Lump("A_END", ""));
  wad.lumps.push_back(Lump("LOADACS", "tools\n"));
  return BuildWad(wad);
}

bool WriteExample(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "mkexamples: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "mkexamples: cannot write %s: %s\n", path.c_str(),
                 std::strerror(written ? errno : write_error));
    return false;
  }
  return true;
}

} // namespace

}  // namespace acs

int main(int argc, char** argv) {
  using namespace acs;
  if (argc != 2) {
    std::fprintf(stderr, "Usage: mkexamples <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Example {
    const char* name;
    std::string bytes;
  };
  const Example examples[] = {
      {"module.o",       MapModule(false) },
      {"module-small.o", MapModule(true)  },
      {"direct.o",       DirectModule()   },
      {"scrambled.o",    ScrambledModule()},
      {"library.o",      Library()        },
      {"common.o",       Common()         },
      {"mod.wad",        ModWad()         },
  };
  for (const Example& example : examples) {
    if (!WriteExample(dir + "/" + example.name, example.bytes)) return 1;
  }
  return 0;
}
