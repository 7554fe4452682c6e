// The example object files that the build writes and the README points to:
// each is a well-formed container of the form it stands for, holds the
// chunks it is there to show, and keeps its code where the tables say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "format/container.h"
#include "tests/package/packagesupport.h"
#include "tests/support/runtool.h"

namespace acs {

namespace {

struct ChunkRef {
  std::string id;
  std::string data;
};

// An object file read the plain way: header, optional indirect wrapper, and
// the chunk sequence, which must end exactly where the chunked body ends
// (the end of the file, or the first-chunk offset and marker of the
// indirect form).
struct Container {
  bool indirect = false;
  bool compact = false;
  int32_t chunk_start = 0;
  std::vector<ChunkRef> chunks;

  const ChunkRef* Find(const std::string& id) const {
    for (const ChunkRef& c : chunks) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
};

const unsigned char* Bytes(const std::string& s, size_t offset) {
  return reinterpret_cast<const unsigned char*>(s.data()) + offset;
}

void ReadContainer(const std::string& file, Container* out) {
  ASSERT_GE(file.size(), 8u);
  const int32_t header_offset = LoadInt32(Bytes(file, 4));
  int64_t end = static_cast<int64_t>(file.size());
  if (MagicEquals(file.data(), MAGIC_HEXEN)) {
    ASSERT_GE(header_offset, 16);
    ASSERT_EQ(static_cast<size_t>(header_offset), file.size()) << "nothing follows the marker";
    const bool big = MagicEquals(file.data() + header_offset - 4, MAGIC_BIG);
    ASSERT_TRUE(big || MagicEquals(file.data() + header_offset - 4, MAGIC_SMALL)) << "no marker";
    out->indirect = true;
    out->compact = !big;
    out->chunk_start = LoadInt32(Bytes(file, header_offset - 8));
    end = header_offset - 8;
  } else {
    const bool big = MagicEquals(file.data(), MAGIC_BIG);
    ASSERT_TRUE(big || MagicEquals(file.data(), MAGIC_SMALL)) << "unknown magic";
    out->compact = !big;
    out->chunk_start = header_offset;
  }
  ASSERT_GE(out->chunk_start, HEADER_SIZE);
  int64_t p = out->chunk_start;
  while (p < end) {
    ASSERT_LE(p + CHUNK_HEADER_SIZE, end) << "chunk header cut off at " << p;
    const int32_t size = LoadInt32(Bytes(file, static_cast<size_t>(p) + 4));
    ASSERT_GE(size, 0);
    ASSERT_LE(p + CHUNK_HEADER_SIZE + size, end) << "chunk data cut off at " << p;
    out->chunks.push_back({file.substr(static_cast<size_t>(p), 4),
                           file.substr(static_cast<size_t>(p) + CHUNK_HEADER_SIZE, size)});
    p += CHUNK_HEADER_SIZE + size;
  }
  ASSERT_EQ(p, end);
}

Container LoadExample(const std::string& name) {
  Container container;
  const std::string path = std::string(EXAMPLES_DIR) + "/" + name;
  EXPECT_TRUE(FileExists(path)) << path;
  ReadContainer(ReadWholeFile(path), &container);
  return container;
}

std::vector<std::string> Ids(const Container& c) {
  std::vector<std::string> ids;
  for (const ChunkRef& chunk : c.chunks) ids.push_back(chunk.id);
  return ids;
}

// Code offsets of the entries of a FUNC or SPTR chunk (at byte 4 of each).
std::vector<int32_t> CodeOffsets(const ChunkRef& chunk, int entry_size) {
  std::vector<int32_t> offsets;
  for (size_t o = 0; o + entry_size <= chunk.data.size(); o += entry_size) {
    offsets.push_back(LoadInt32(Bytes(chunk.data, o + 4)));
  }
  return offsets;
}

struct ExampleCase {
  const char* name;
  bool indirect;
  bool compact;
  std::vector<std::string> ids;
};

const std::vector<ExampleCase> EXAMPLES = {
    {"module.o",       true,  false, {"SPTR", "SNAM", "FUNC", "FNAM", "STRL", "MINI"}},
    {"module-small.o", true,  true,  {"SPTR", "SNAM", "FUNC", "FNAM", "STRL", "MINI"}},
    {"direct.o",       false, true,  {"SPTR", "SFLG", "STRL"}                        },
    {"scrambled.o",    true,  false, {"SPTR", "STRE"}                                },
    {"library.o",      true,  false, {"LOAD", "FUNC", "FNAM", "MIMP", "AIMP", "MEXP"}},
    {"common.o",       true,  false, {"FUNC", "FNAM", "MEXP", "ARAY"}                },
};

TEST(Examples, EachIsAWellFormedContainerWithItsChunks) {
  std::vector<std::string> names;
  for (const ExampleCase& e : EXAMPLES) {
    SCOPED_TRACE(e.name);
    names.push_back(e.name);
    const Container c = LoadExample(e.name);
    EXPECT_EQ(c.indirect, e.indirect);
    EXPECT_EQ(c.compact, e.compact);
    EXPECT_EQ(Ids(c), e.ids);
  }
  names.push_back("mod.wad");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ExampleNames(), names) << "every example file the build writes is described here";
}

// The WAD example holds module.o as the BEHAVIOR lump of the map MAP01,
// library.o and common.o as the library lumps TOOLS and COMMON, each byte
// for byte, and LOADACS naming TOOLS; every lump lies inside the file.
TEST(Examples, WadHoldsTheMapModuleAndTheLibrary) {
  const std::string wad = ReadWholeFile(std::string(EXAMPLES_DIR) + "/mod.wad");
  ASSERT_GE(wad.size(), 12u);
  EXPECT_EQ(wad.substr(0, 4), "PWAD");
  const int32_t count = LoadInt32(Bytes(wad, 4));
  const int32_t directory = LoadInt32(Bytes(wad, 8));
  ASSERT_EQ(static_cast<size_t>(directory) + 16 * static_cast<size_t>(count), wad.size());
  std::vector<std::string> names;
  std::map<std::string, std::string> lumps;
  for (int32_t i = 0; i < count; i++) {
    const size_t entry = static_cast<size_t>(directory) + 16 * static_cast<size_t>(i);
    const int32_t position = LoadInt32(Bytes(wad, entry));
    const int32_t size = LoadInt32(Bytes(wad, entry + 4));
    ASSERT_LE(static_cast<size_t>(position) + static_cast<size_t>(size), wad.size());
    std::string name = wad.substr(entry + 8, 8);
    name.resize(std::min(name.find('\0'), name.size()));  // zero-padded
    names.push_back(name);
    lumps[name] = wad.substr(static_cast<size_t>(position), static_cast<size_t>(size));
  }
  const std::vector<std::string> expected = {"MAP01",   "THINGS",   "LINEDEFS", "SIDEDEFS",
                                             "VERTEXES", "SEGS",    "SSECTORS", "NODES",
                                             "SECTORS", "REJECT",   "BLOCKMAP", "BEHAVIOR",
                                             "A_START", "TOOLS",    "COMMON",   "A_END",
                                             "LOADACS"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(lumps["BEHAVIOR"], ReadWholeFile(std::string(EXAMPLES_DIR) + "/module.o"));
  EXPECT_EQ(lumps["TOOLS"], ReadWholeFile(std::string(EXAMPLES_DIR) + "/library.o"));
  EXPECT_EQ(lumps["COMMON"], ReadWholeFile(std::string(EXAMPLES_DIR) + "/common.o"));
  EXPECT_EQ(lumps["LOADACS"], "tools\n");
}

// Every body begins in the code area (after the header, before the first
// chunk); only an imported function has the code offset 0.
TEST(Examples, CodeOffsetsPointIntoTheCodeArea) {
  int imported = 0;
  for (const ExampleCase& e : EXAMPLES) {
    SCOPED_TRACE(e.name);
    const Container c = LoadExample(e.name);
    std::vector<int32_t> offsets;
    if (const ChunkRef* sptr = c.Find("SPTR")) offsets = CodeOffsets(*sptr, c.indirect ? 8 : 12);
    for (int32_t o : offsets) EXPECT_NE(o, 0);
    if (const ChunkRef* func = c.Find("FUNC")) {
      for (int32_t o : CodeOffsets(*func, 8)) {
        if (o == 0) {
          imported++;
        } else {
          offsets.push_back(o);
        }
      }
    }
    EXPECT_FALSE(offsets.empty());
    for (int32_t o : offsets) {
      EXPECT_GE(o, HEADER_SIZE);
      EXPECT_LT(o, c.chunk_start);
    }
  }
  EXPECT_EQ(imported, 1) << "the library imports one function";
}

// The small-format module is the big one in the other encoding: the same
// tables, only the code (and so every code offset) is shorter.
TEST(Examples, SmallModuleHoldsTheSameProgram) {
  const Container big = LoadExample("module.o");
  const Container small = LoadExample("module-small.o");
  ASSERT_EQ(Ids(big), Ids(small));
  EXPECT_LT(small.chunk_start, big.chunk_start);
  for (size_t i = 0; i < big.chunks.size(); i++) {
    const std::string& id = big.chunks[i].id;
    SCOPED_TRACE(id);
    std::string big_data = big.chunks[i].data;
    std::string small_data = small.chunks[i].data;
    ASSERT_EQ(big_data.size(), small_data.size());
    if (id == "SPTR" || id == "FUNC") {
      // Blank out the code offsets, the one field that differs.
      for (size_t o = 4; o + 4 <= big_data.size(); o += 8) {
        big_data.replace(o, 4, 4, '\0');
        small_data.replace(o, 4, 4, '\0');
      }
    }
    EXPECT_EQ(big_data, small_data);
  }
}

// The README's first command builds the tools and runs one on an example:
// the example and the program it names are ones the build makes.
TEST(Examples, QuickstartNamesFilesTheBuildMakes) {
  const std::string readme = ReadWholeFile(std::string(SOURCE_DIR) + "/README.md");
  const size_t begin = readme.find("<!-- quickstart:begin -->");
  const size_t end = readme.find("<!-- quickstart:end -->");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string quickstart = readme.substr(begin, end - begin);
  const std::vector<std::string> examples = ExampleNames();
  int named = 0;
  for (const std::string& prefix : {std::string("/examples/"), std::string("/bin/")}) {
    for (size_t at = quickstart.find(prefix); at != std::string::npos;
         at = quickstart.find(prefix, at + 1)) {
      const size_t start = at + prefix.size();
      const size_t stop = quickstart.find_first_of(" \n`)", start);
      const std::string name = quickstart.substr(start, stop - start);
      if (name.empty() || name == "*") continue;
      SCOPED_TRACE(prefix + name);
      named++;
      if (prefix == "/bin/") {
        EXPECT_TRUE(name == "skarvel" || name == "chunkview");
      } else {
        EXPECT_NE(std::find(examples.begin(), examples.end(), name), examples.end());
      }
    }
  }
  EXPECT_GE(named, 2) << "the quickstart runs a tool on an example";
}

} // namespace

}  // namespace acs
