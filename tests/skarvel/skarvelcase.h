// Running skarvel on object files made with the objwriter and comparing
// what it writes byte for byte, and running its library in process.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "objwriter.h"
#include "runtool.h"
#include "testbytes.h"

RunResult RunSkarvel(const std::vector<std::string>& args);

struct SkarvelCase {
  const char* name;
  std::string file;      // the object file's bytes
  std::string standard;  // format line and chunk list on standard output
  std::string listing;   // the listing
  std::string err{};     // standard error
  int status = 0;
};

// Runs each case twice: with the listing on standard output (expected:
// `standard` then `listing`) and with a listing file (expected: `standard`
// on standard output, `listing` in the file). Standard error and status
// must be the same both times.
void ExpectRuns(const std::vector<SkarvelCase>& cases);

// Indirect object files, the form the disassembler loads, with the code
// area from file offset 8.
std::string Big(const std::string& code, const std::vector<ChunkLayout>& chunklist);
std::string Small(const std::string& code, const std::vector<ChunkLayout>& chunklist);

// One instruction line: position, colon, two tabs, then `text` (mnemonic
// and operands).
std::string Line(int addr, const std::string& text);
// A header with its braces around `lines`.
std::string Body(const std::string& header, const std::string& lines);

inline const std::string BIGFORMAT = "ACS Format: ZDoom Big\n";
inline const std::string SMALLFORMAT = "ACS Format: ZDoom Small\n";
inline const std::string EOFTEXT = "unexpected end of file";
std::string ReadFailure(int size);  // "Failed to read N bytes: unexpected end of file\n"

// In-process runs of the library.
struct InProcessResult {
  std::string standard;  // what went to standard output
  std::string listing;
  std::string failure;   // the failure message; empty when the run completed
};

// Loads `file` from memory and prints its listing into strings.
InProcessResult RunInProcess(const std::string& file);

// Everything written to `file` so far, from its start.
std::string ReadBack(FILE* file);
