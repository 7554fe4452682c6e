// Names from a module hold whatever bytes the file gives. One module whose
// names hold line feeds that forge a body and a heading, a terminal escape,
// other control bytes and backslashes, run through every mode of both
// tools: the text modes print each name escaped (so no line is forged and
// no control byte reaches the terminal), JSON keeps each name exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/pcodes.h"
#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

// A function name that, printed raw, ends its heading, closes an empty
// body and starts a heading and a format line of another input.
const std::string FORGED = "Log(void)\n{\n}\n\n==> forged.o <==\nACS Format: ZDoom Big";
// Its printed form.
const std::string FORGED_SHOWN = "Log(void)\\n{\\n}\\n\\n==> forged.o <==\\nACS Format: ZDoom Big";

// The order of emission fixes the addresses the cases expect. Code starts at 8 and a RETURNVOID
// takes 4 bytes, so the two function bodies lie at 8 and 12 and the open script at 16; its
// CALLDISCARDs take 8 bytes each, which puts the second and third at 24 and 32, the numbers in the
// cfg case. Each name is used by an instruction as well as declared, because some modes print it
// only where it is used.
std::string HostileNamesModule() {
  CodeWriter code{false, {}};
  const int log = Here(code);
  EmitWords(code, PCD_RETURNVOID, {});
  const int escape = Here(code);
  EmitWords(code, PCD_RETURNVOID, {});
  const int open = Here(code);
  EmitWords(code, PCD_CALLDISCARD, {0});
  EmitWords(code, PCD_CALLDISCARD, {1});
  EmitWords(code, PCD_CALLDISCARD, {2});
  // Variable 0 stored into variable 4 puts two hostile names in one statement, which the source
  // case expects as an assignment. Instruction operands count from 0 while the listing's mapvar
  // names count from 1, so operand 4 is shown as mapvar5.
  EmitWords(code, PCD_PUSHMAPVAR, {0});
  EmitWords(code, PCD_ASSIGNMAPVAR, {4});      // imported
  // The 0 indexes array 2, and the element read there indexes array 3. DROP then discards the
  // result, so the source mode has to print both array names nested in its remark about an unused
  // value.
  EmitWords(code, PCD_PUSHNUMBER, {0});
  EmitWords(code, PCD_PUSHMAPARRAY, {2});      // declared
  EmitWords(code, PCD_PUSHMAPARRAY, {3});      // imported
  EmitWords(code, PCD_DROP, {});
  EmitWords(code, PCD_TERMINATE, {});
  const int named = Here(code);
  EmitWords(code, PCD_TERMINATE, {});
  ObjectLayout layout;
  layout.code = code.bytes;
  // The indexes must agree across the chunks. The third FUNC entry has code offset 0, which makes
  // that function an import; MEXP names map variables 0 to 2, ARAY gives variable 2 its size of 4,
  // and AIMP and MIMP take the free indexes 3 and 4. MEXP's names start after the count and three
  // offsets, at 4 + 3 * 4 = 16, and the third at 16 + 8 + 6 = 30, as the chunkview case expects.
  layout.chunks = {
      Chunk("SPTR", ScriptEntry8(1, 1, 0, open) + ScriptEntry8(-1, 0, 0, named)),
      Chunk("SNAM", NameList({"Sc\r\nript\" x\t"})),
      Chunk("FUNC", FuncEntry(0, 0, 0, log) + FuncEntry(0, 0, 0, escape) + FuncEntry(0, 0, 0, 0)),
      Chunk("FNAM", NameList({FORGED, "esc\x1b[2Jape", "back\\slash\\n"})),
      Chunk("MEXP", NameList({"map\nvar", "plain", "arr\x7f"})),
      Chunk("MIMP", Le32(4) + Cstr("imp\x01orted")),
      Chunk("ARAY", Le32(2) + Le32(4)),
      Chunk("AIMP", Le32(1) + Le32(3) + Le32(8) + Cstr("imparr\x1b")),
      Chunk("LOAD", Cstr("lib\n==> forged <==") + Cstr("lib\\two")),
  };
  return BuildObject(layout);
}

// One run of one tool over the hostile module. The json flag chooses which general check the
// output gets: JSON must be free of the text modes' escapes, while other output must be free of
// raw control bytes and forged lines.
struct NamesCase {
  const char* name;
  bool chunkview;
  std::vector<std::string> args;  // the module's path is added last
  bool json;
  std::vector<std::string> shown;  // each in standard output
};

// A text output in which no name is raw: only line feeds and tabs among
// the control bytes, and no line a name could have forged.
void ExpectNoRawName(const std::string& out) {
  // Stops at the first bad byte, so a broken mode gives one failure with its output and not one
  // for each byte.
  for (const char c : out) {
    // Where char is signed, a byte such as 0xC3 would compare as -61 and count as a control byte;
    // the cast keeps it at 195.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\n' && c != '\t') || byte == 127) {
      ADD_FAILURE() << "a raw control byte " << static_cast<int>(byte) << " in\n" << out;
      return;
    }
  }
  // Each pattern starts with a real line feed, so it matches only at the start of a line after the
  // first. An escaped name still contains "==> forged", but behind a printed backslash and n, in
  // the middle of its line, and a format line that opens the output has no line feed before it.
  for (const char* forged : {"\n==> ", "\nACS Format", "\nvoid forged", "\nscript \"forged"}) {
    EXPECT_EQ(out.find(forged), std::string::npos) << forged << " in\n" << out;
  }
}

}  // namespace

TEST(PrintedNames, EscapedInEveryTextModeAndExactInJson) {
  const std::string path = WriteScratchFile("names.o", HostileNamesModule());
  // In these strings "\n" is a line feed the tool writes itself, and "\\n" is the backslash and
  // letter it prints for one inside a name. Expected text mostly starts and ends with real line
  // feeds, so a name that broke its line would not match. Quotes inside a name stay as they are in
  // the text modes; DOT and JSON escape them.
  const std::vector<NamesCase> cases = {
      {"listing", false, {}, false,
       {"\nvoid " + FORGED_SHOWN + "(void)\n{\n", "\nvoid esc\\x1b[2Jape(void)\n", "\nvoid back\\\\slash\\\\n(void)\n",
        "\t\tCALLDISCARD " + FORGED_SHOWN + "\n", "\t\tCALLDISCARD back\\\\slash\\\\n\n",
        "\nscript \"Sc\\r\\nript\" x\\t\" (void)\n"}},
      {"annotate", false, {"--annotate"}, false,
       {"\n// libraries loaded: \"lib\\n==> forged <==\", \"lib\\\\two\"\n", "\nvoid " + FORGED_SHOWN + "(void)\n",
        "\nvoid back\\\\slash\\\\n(void) // imported\n", "\t\tCALLDISCARD esc\\x1b[2Jape\n",
        "PUSHMAPVAR mapvar1 ; map\\nvar\n", "ASSIGNMAPVAR mapvar5 ; imp\\x01orted (imported)\n",
        "PUSHMAPARRAY 2 ; arr\\x7f[4]\n", "PUSHMAPARRAY 3 ; imparr\\x1b[8] (imported)\n",
        "\nscript \"Sc\\r\\nript\" x\\t\" (void)\n"}},
      {"summary", false, {"--summary"}, false,
       {"\nlibraries loaded: \"lib\\n==> forged <==\", \"lib\\\\two\"\n",
        "\nscript \"Sc\\r\\nript\" x\\t\" closed:", "\nfunction void " + FORGED_SHOWN + ": 0 parameters",
        "\nfunction void back\\\\slash\\\\n: 0 parameters, imported\n", "\nmap variable mapvar1: map\\nvar\n",
        "\nmap variable mapvar5: imp\\x01orted (imported)\n", "\nmap array 2: arr\\x7f[4]\n",
        "\nmap array 3: imparr\\x1b[8] (imported)\n"}},
      {"source", false, {"--source"}, false,
       {"\n// #import: the module loads the library \"lib\\n==> forged <==\"\n",
        "\n// #import: the module loads the library \"lib\\\\two\"\n", "\nint map\\nvar;  // map variable 0\n",
        "\nint arr\\x7f[4];  // map variable 2\n", "\n// imported: int imparr\\x1b[8];  // map array 3\n",
        "\n// imported: int imp\\x01orted;  // map variable 4\n", "\nfunction void " + FORGED_SHOWN + " (void)\n",
        "\n// imported: function void back\\\\slash\\\\n (void);\n", "\n  " + FORGED_SHOWN + "();\n",
        "\n  esc\\x1b[2Jape();\n", "\n  back\\\\slash\\\\n();\n", "\n  imp\\x01orted = map\\nvar;\n",
        "\n  // skarvel: value not used: imparr\\x1b[arr\\x7f[0]]\n", "\nscript \"Sc\\r\\nript\" x\\t\" (void)\n"}},
      // DOT quotes the printed form once more: its backslashes are doubled.
      {"cfg", false, {"--cfg"}, false,
       {"digraph \"esc\\\\x1b[2Jape\" {\n", "\ndigraph \"script \\\"Sc\\\\r\\\\nript\\\" x\\\\t\\\"\" {\n",
        "\\l24: CALLDISCARD esc\\\\x1b[2Jape\\l32: CALLDISCARD back\\\\\\\\slash\\\\\\\\n\\l"}},
      {"check", false, {"--check"}, false,
       {": error: function BACK\\\\SLASH\\\\N is imported,", ": error: map variable IMP\\x01ORTED is imported,",
        ": error: LOAD names library LIB\\n==> FORGED <==, which", ": error: LOAD names library LIB\\\\TWO, which"}},
      {"chunkview_fnam", true, {"-c", "FNAM"}, false,
       {"\n[0] " + FORGED_SHOWN + "\n[1] esc\\x1b[2Jape\n[2] back\\\\slash\\\\n\n"}},
      {"chunkview_snam", true, {"-c", "SNAM"}, false, {"\n[0] Sc\\r\\nript\" x\\t\n"}},
      {"chunkview_mexp", true, {"-c", "MEXP"}, false, {"\n[0] offset=16 map\\nvar\n", "\n[2] offset=30 arr\\x7f\n"}},
      {"chunkview_mimp", true, {"-c", "MIMP"}, false, {"\nindex=4 name=imp\\x01orted\n"}},
      {"chunkview_aimp", true, {"-c", "AIMP"}, false, {"\nindex=3 imparr\\x1b[8]\n"}},
      {"chunkview_load", true, {"-c", "LOAD"}, false,
       {"\nimported-module=lib\\n==> forged <==\nimported-module=lib\\\\two\n"}},
      {"json", false, {"--json"}, true,
       {"{\"name\":\"lib\\n==> forged <==\"},{\"name\":\"lib\\\\two\"}", "\"name\":\"" + FORGED_SHOWN + "\"",
        "\"name\":\"esc\\u001b[2Jape\"", "\"name\":\"back\\\\slash\\\\n\"", "\"function\":\"esc\\u001b[2Jape\"",
        "\"variable\":{\"name\":\"imp\\u0001orted\",\"imported\":true}", "\"name\":\"Sc\\r\\nript\\\" x\\t\""}},
      {"source_json", false, {"--source", "--json"}, true,
       {"\"name\":\"esc\\u001b[2Jape\"", "\"name\":\"imparr\\u001b\"", "\"name\":\"arr\\u007f\""}},
      {"check_json", false, {"--check", "--json"}, true,
       {"\"names\":[\"IMP\\u0001ORTED\"]", "\"names\":[\"LIB\\\\TWO\"]"}},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(path);
    const RunResult r = c.chunkview ? RunChunkview(args) : RunSkarvel(args);
    if (c.json) {
      // JSON's own escapes, never the text's: no "\x" and no doubled "\\".
      EXPECT_EQ(r.out.find("\\x"), std::string::npos) << r.out;
      // The literal is four backslashes. A single backslash in a name is two in JSON; if the name
      // had been escaped for text first, the two would become four. No name here holds two
      // backslashes in a row, so four can only come from escaping twice.
      EXPECT_EQ(r.out.find("\\\\\\\\"), std::string::npos) << r.out;
    } else {
      ExpectNoRawName(r.out);
    }
    for (const std::string& shown : c.shown) EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in\n" << r.out;
  }
}

// Covers text that comes from the command line and not from the module: file paths and selector
// values that a message repeats.
TEST(PrintedNames, MessagesEscapeTheNamesTheyRepeat) {
  const std::string module = WriteScratchFile("names.o", HostileNamesModule());
  const std::string dir = ScratchDir();
  const std::string missing = dir + "/no\nsuch\\x.o";
  // The directory is reused unescaped, so the expected text holds only while the scratch path
  // itself has no control byte or backslash.
  const std::string missing_shown = dir + "/no\\nsuch\\\\x.o";
  struct MessageCase {
    const char* name;
    bool chunkview;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<MessageCase> cases = {
      {"input", false, {missing}, "Failed to open " + missing_shown + ": No such file or directory\n"},
      {"listing", false, {module, missing + "/x"},
       "Failed to open " + missing_shown + "/x: No such file or directory\n"},
      {"function", false, {"--function", "a\nb\\", module}, "skarvel: --function a\\nb\\\\ matches no function\n"},
      {"script", false, {"--script", "\x1b[2J", module}, "skarvel: --script \\x1b[2J matches no script\n"},
      {"chunkview_input", true, {missing}, "error: failed to open file: " + missing_shown + "\n"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = c.chunkview ? RunChunkview(c.args) : RunSkarvel(c.args);
    // The message may stand in either stream and among other output, so the two are joined and
    // searched, not compared whole.
    EXPECT_NE((r.err + r.out).find(c.err), std::string::npos) << r.err << r.out;
  }
}

}  // namespace acs
