// Running the built skarvel and chunkview as programs on object files made in
// a few lines, and comparing what they write byte for byte. These tests know
// the tools only from the outside: arguments in, text and status out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objwriter.h"
#include "runtool.h"

RunResult RunSkarvel(const std::vector<std::string>& args);
RunResult RunChunkview(const std::vector<std::string>& args, const std::string& argv0 = "");
// Runs `command` with /bin/sh in `dir`, for arguments that must stay relative
// paths (a file named "-x.o").
RunResult RunShellIn(const std::string& dir, const std::string& command);
// `text` between single quotes, for a shell command line.
std::string ShellQuote(const std::string& text);

struct ListingCase {
  const char* name;
  std::string file;                 // the object file's bytes
  std::string standard;             // format line and chunk list on standard output
  std::string listing;              // the listing
  std::string err{};                // standard error
  int status = 0;
  std::vector<std::string> options{};  // put before the input, e.g. {"--full"}
};

// Runs each case twice: with the listing on standard output (expected:
// `standard` then `listing`) and into a listing file (`standard` on standard
// output, `listing` in the file). Standard error and status must be the same
// both times.
void ExpectListings(const std::vector<ListingCase>& cases);

// One instruction line: position, colon, two tabs, then mnemonic and operands.
std::string Line(int64_t addr, const std::string& text);
// A header with its braces around `lines`, and the empty line after it.
std::string Body(const std::string& header, const std::string& lines);

// Little-endian int32 values side by side.
std::string Words(const std::vector<int64_t>& values);

inline const std::string BIGFORMAT = "ACS Format: ZDoom Big\n";
inline const std::string SMALLFORMAT = "ACS Format: ZDoom Small\n";
inline const std::string HEXENFORMAT = "ACS Format: Hexen\n";
// "Failed to read N bytes: unexpected end of file" and its newline.
std::string ReadFailure(int size);
