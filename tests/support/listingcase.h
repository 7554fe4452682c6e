// skarvel's listings as tests state them: an object file, what standard
// output, the listing and standard error must hold, and the status; each
// case is run twice, with the listing on standard output and into a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acs {

struct ListingCase {
  const char* name;
  std::string file;                    // the object file's bytes
  std::string standard;                // format line and chunk list on standard output
  std::string listing;                 // the listing
  std::string err{};                   // standard error
  int status = 0;
  std::vector<std::string> options{};  // put before the input, e.g. {"--full"}
};

// Runs each case with skarvel (RunSkarvel) twice: with the listing
// on standard output (expected: `standard` then `listing`) and into a
// listing file (`standard` on standard output, `listing` in the file).
// Standard error and status must be the same both times.
void ExpectListings(const std::vector<ListingCase>& cases);

// The format line of each form, and the read failure at the end of a file.
inline const std::string BIGFORMAT = "ACS Format: ZDoom Big\n";
inline const std::string SMALLFORMAT = "ACS Format: ZDoom Small\n";
inline const std::string HEXENFORMAT = "ACS Format: Hexen\n";
inline const std::string EOFTEXT = "unexpected end of file";
// "Failed to read N bytes: unexpected end of file" and its newline.
std::string ReadFailure(int size);

// One instruction line: position, colon, two tabs, then `text` (mnemonic
// and operands).
std::string Line(int64_t addr, const std::string& text);
// A header with its braces around `lines`.
std::string Body(const std::string& header, const std::string& lines);
// The line that ends a body cut at the 101-instruction limit, in the listing.
inline const std::string CUT_LINE = "; cut after 101 instructions: --full lists the whole body\n";

}  // namespace acs
