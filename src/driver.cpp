#include "driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "disassemble.h"
#include "file.h"
#include "program.h"

int unnamedcount = 1;

namespace {

// Text known at compile time: one fixed-size copy into the stream.
template <size_t N>
void WriteLiteral(const char (&text)[N]) {
  char* p = Reserve(listing, N);
  Commit(listing, CopyText(p, text, N - 1));
}

void WriteNumber(int value) {
  char* p = Reserve(listing, MAX_NUMBER_TEXT);
  Commit(listing, FormatNumber(p, value));
}

}  // namespace

void PrintArgumentDeclaration(int argcount) {
  if (argcount == 0) {
    WriteLiteral("(void)");
  } else if (argcount == 1) {
    WriteLiteral("(int arg)");
  } else {
    WriteLiteral("(int arg1");
    for (int k = 2; k < argcount; k++) {
      WriteLiteral(", int arg");
      WriteNumber(k);
    }
    WriteLiteral(", int arg");
    WriteNumber(argcount);
    WriteLiteral(")");
  }
}

void PrintFunctions() {
  for (size_t i = 0; i < functions.size(); i++) {
    const Function& function = functions[i];
    if (function.hasreturnvalue != 0) {
      WriteLiteral("int ");
    } else {
      WriteLiteral("void ");
    }
    if (function.name.empty()) {
      WriteLiteral("_func");
      WriteNumber(static_cast<int>(i + 1));
    } else {
      WriteText(listing, function.name.data(), function.name.size());
    }
    PrintArgumentDeclaration(function.argcount);
    WriteLiteral("\n{\n");
    // An imported function (code offset 0) has its code in another module;
    // decoding from offset 0 would list this file's header as code.
    if (function.codeoffset != 0) Disassemble(function.codeoffset, function.argcount);
    WriteLiteral("}\n\n");
  }
}

void PrintScripts() {
  unnamedcount = 1;
  for (const Script& script : allscripts) {
    WriteLiteral("script ");
    if (script.number != -1) {
      WriteNumber(script.number);
    } else if (script.name.empty()) {
      WriteLiteral("\"_LostScriptName");
      WriteNumber(unnamedcount++);
      WriteLiteral("\"");
    } else {
      WriteLiteral("\"");
      WriteText(listing, script.name.data(), script.name.size());
      WriteLiteral("\"");
    }
    WriteLiteral(" ");
    PrintArgumentDeclaration(script.argcount);
    WriteLiteral("\n{\n");
    Disassemble(script.codeoffset, script.argcount);
    WriteLiteral("}\n\n");
  }
}

int RunSkarvel(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fputs("Usage: skarvel <input> [output]\n", stdout);
    return 2;
  }
  inputfilename = argv[1];
  FILE* file = fopen(argv[1], "rb");
  if (file == nullptr) Fail("Failed to open %s: %s", argv[1], strerror(errno));
  SetInput(file);
  if (argc == 3) {
    // Opening the input itself for writing would empty it before it is read.
    struct stat in {};
    struct stat out {};
    if (fstat(fileno(file), &in) == 0 && stat(argv[2], &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      Fail("Failed to open %s: %s", argv[2], "is the input file");
    }
    FILE* listingfile = fopen(argv[2], "w");
    if (listingfile == nullptr) Fail("Failed to open %s: %s", argv[2], strerror(errno));
    SetOutput(listingfile);
  } else {
    SetOutput(stdout);
  }
  ReadProgram();
  PrintFunctions();
  PrintScripts();
  CloseOutput();
  FinishStandardOutput();
  // Input that is not an object file leaves an empty listing, but it is
  // still an error for whoever ran the tool.
  return notacsfile ? 1 : 0;
}

void ResetSkarvel() {
  ResetFile();
  ResetProgram();
  ResetDisassembly();
  unnamedcount = 1;
}
