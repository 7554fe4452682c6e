/*
 * Runs skarvel twice on each case's bytes, first with the listing on standard output and then with
 * it in a file, and builds pieces of the text such cases expect.
 */
#include "tests/support/listingcase.h"

#include <gtest/gtest.h>

#include "tests/support/runtool.h"

namespace acs {

void ExpectListings(const std::vector<ListingCase>& cases) {
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratchFile("object.o", c.file);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    const RunResult to_stdout = RunSkarvel(args);
    EXPECT_EQ(to_stdout.out, c.standard + c.listing);
    EXPECT_EQ(to_stdout.err, c.err);
    EXPECT_EQ(to_stdout.status, c.status);

    // The listing goes beside the object file: /tmp/a/object.o gives /tmp/a/listing.txt. Its path
    // must follow the input path in the arguments.
    const std::string listing_path = path.substr(0, path.rfind('/')) + "/listing.txt";
    args.push_back(listing_path);
    const RunResult to_file = RunSkarvel(args);
    EXPECT_EQ(to_file.out, c.standard);
    EXPECT_EQ(ReadWholeFile(listing_path), c.listing);
    EXPECT_EQ(to_file.err, c.err);
    EXPECT_EQ(to_file.status, c.status);
  }
}

std::string Line(int64_t addr, const std::string& text) {
  return std::to_string(addr) + ":\t\t" + text + "\n";
}

// The empty line after the closing brace belongs to the body, so bodies can be joined as they are.
std::string Body(const std::string& header, const std::string& lines) {
  return header + "\n{\n" + lines + "}\n\n";
}

std::string ReadFailure(int size) {
  return "Failed to read " + std::to_string(size) + " bytes: " + EOFTEXT + "\n";
}

}  // namespace acs
