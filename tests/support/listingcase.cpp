#include "listingcase.h"

#include <gtest/gtest.h>

#include "runtool.h"

void ExpectListings(const std::string& skarvel, const std::vector<ListingCase>& cases) {
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratchFile("object.o", c.file);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    const RunResult tostdout = RunTool(skarvel, args);
    EXPECT_EQ(tostdout.out, c.standard + c.listing);
    EXPECT_EQ(tostdout.err, c.err);
    EXPECT_EQ(tostdout.status, c.status);

    const std::string listingpath = path.substr(0, path.rfind('/')) + "/listing.txt";
    args.push_back(listingpath);
    const RunResult tofile = RunTool(skarvel, args);
    EXPECT_EQ(tofile.out, c.standard);
    EXPECT_EQ(ReadWholeFile(listingpath), c.listing);
    EXPECT_EQ(tofile.err, c.err);
    EXPECT_EQ(tofile.status, c.status);
  }
}

std::string Line(int64_t addr, const std::string& text) {
  return std::to_string(addr) + ":\t\t" + text + "\n";
}

std::string Body(const std::string& header, const std::string& lines) {
  return header + "\n{\n" + lines + "}\n\n";
}
