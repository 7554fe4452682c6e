// Seeds of the large-input fuzz targets: descriptions (fuzz/largefile.h) of
// the shapes that large crafted files have shown to matter, each small, so
// that the fuzzer starts from them and varies their sizes, counts and
// offsets. Every shape is written once per mode byte of interest.
//
//   mklargeseeds <directory>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/largefile.h"

namespace acs {

namespace {

constexpr int64_t TWO_31 = int64_t{1} << 31;

struct Seed {
  std::string name;
  DescriptionWriter description;
};

// "ACS\0" header, the trailer right after it (first chunk at 16).
void IndirectStart(DescriptionWriter& w, bool compact) {
  DescribeHeader(w, 0, ValueLiteral(16));
  DescribeInt(w, ValueLiteral(16));
  DescribeBytes(w, compact ? "ACSe" : "ACSE");
}

std::vector<Seed> Shapes(uint8_t mode) {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, const DescriptionWriter& w) { seeds.push_back({name, w}); };

  // A chunk at 2^31 - 1 whose size carries the walk past 2^32.
  {
    DescriptionWriter w = NewDescription(mode);
    DescribeHeader(w, 0, ValueLiteral(0x41414141));
    DescribeInt(w, ValueLiteral(4));
    DescribeInt(w, ValueLiteral(0));
    DescribeChunk(w, "ZZZZ", ValueLiteral(TWO_31 - 1 - 24));
    DescribeAt(w, PositionLiteral(0x41414141 - 8));
    DescribeInt(w, ValueLiteral(16));
    DescribeBytes(w, "ACSE");
    DescribeAt(w, PositionLiteral(TWO_31 - 1));
    DescribeChunk(w, "YYYY", ValueLiteral(TWO_31 - 3));
    add("walk_past_2_to_the_32", w);
  }
  // A walk whose next header lands just below and just above 2^31.
  for (int delta : {-9, -1, 0, 8}) {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "ZZZZ", ValueNearTwoTo31(delta));
    DescribeAt(w, PositionLiteral(TWO_31 + delta));
    DescribeChunk(w, "SPTR", ValueLiteral(8));
    DescribeInt(w, ValueLiteral(0x00010001));
    DescribeInt(w, ValueLiteral(8));
    DescribeSize(w, PositionLiteral(TWO_31 + 256));
    add("walk_to_2_to_the_31_" + std::to_string(delta + 16), w);
  }
  // Header offsets near 2^31 and 2^32 in every form.
  for (int form = 0; form < 3; form++) {
    for (int64_t offset : {TWO_31 - 1, TWO_31, TWO_31 + 4, (int64_t{1} << 32) - 1}) {
      DescriptionWriter w = NewDescription(mode);
      DescribeHeader(w, form, ValueLiteral(offset));
      DescribeChunk(w, "FUNC", ValueLiteral(8));
      DescribeInt(w, ValueLiteral(0));
      DescribeInt(w, ValueLiteral(TWO_31 - 8));
      add("header_offset_" + std::to_string(form) + "_" + std::to_string(offset), w);
    }
  }
  // Many chunks of one kind, each with one name or string pointing at a
  // long tail without a terminator (STRE: without a byte that unscrambles
  // to zero; its chunks are 256 bytes apart so that one tail fits all).
  for (const char* id : {"FNAM", "MEXP", "STRL", "STRE"}) {
    const bool table = id[0] == 'S';
    const bool scrambled = id[3] == 'E';
    const int64_t stride = scrambled ? 256 : table ? 24 : 16;
    const int64_t copies = scrambled ? 4096 : 65536;
    DescriptionWriter w = NewDescription(mode);
    DescribeHeader(w, 1, ValueLiteral(8));
    DescribeChunk(w, id, ValueLiteral(stride - 8));
    DescribeMark(w, 0);
    if (table) {
      DescribeInt(w, ValueLiteral(0));
      DescribeInt(w, ValueLiteral(1));
      DescribeInt(w, ValueLiteral(0));
    } else {
      DescribeInt(w, ValueLiteral(1));
    }
    const int64_t tail_offset = stride * copies;  // from the first chunk's data to the tail
    DescribeInt(w, ValueLiteral(tail_offset));
    if (stride - 8 > (table ? 16 : 8)) DescribeFill(w, 0, LengthLiteral(stride - 8 - 16));
    DescribeRepeat(w, stride, CountLiteral(copies - 1));
    DescribeChunk(w, "TAIL", ValueLiteral(int64_t{1} << 20));
    if (scrambled) {
      DescribeStreFill(w, ValueLiteral(tail_offset), 'A', LengthLiteral(int64_t{1} << 20));
    } else {
      DescribeFill(w, 'A', LengthLiteral(int64_t{1} << 20));
    }
    add(std::string("tail_") + id, w);
  }
  // Functions whose names all point at one long name.
  {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "FUNC", ValueLiteral(int64_t{8} * 100));
    DescribeFill(w, 0, LengthLiteral(int64_t{8} * 100));
    DescribeChunk(w, "FNAM", ValueLiteral(4 + 4 * 100 + 20001));
    DescribeInt(w, ValueLiteral(100));
    DescribeInt(w, ValueLiteral(4 + 4 * 100));
    DescribeRepeat(w, 4, CountLiteral(99));
    DescribeFill(w, 'N', LengthLiteral(20000));
    DescribeFill(w, 0, LengthLiteral(1));
    add("shared_name", w);
  }
  // A name that starts below 2^31 and ends above it.
  {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "FUNC", ValueLiteral(8));
    DescribeInt(w, ValueLiteral(0));
    DescribeInt(w, ValueLiteral(0));
    DescribeChunk(w, "FNAM", ValueLiteral(8));
    DescribeInt(w, ValueLiteral(1));
    DescribeInt(w, ValueLiteral(TWO_31 - 100 - 40));  // the data starts at 40
    DescribeAt(w, PositionLiteral(TWO_31 - 100));
    DescribeFill(w, 'L', LengthLiteral(200));
    DescribeFill(w, 0, LengthLiteral(1));
    add("name_across_2_to_the_31", w);
  }
  // A name count of 0x20000001 whose table runs into the end of the file
  // after a million offsets (a whole table of 2^29 offsets is more than
  // the harness runs; the regression tests have it).
  {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "FUNC", ValueLiteral(8));
    DescribeInt(w, ValueLiteral(0));
    DescribeInt(w, ValueLiteral(0));
    DescribeChunk(w, "FNAM", ValueLiteral(8));
    DescribeInt(w, ValueLiteral(0x20000001));
    DescribeSize(w, PositionLiteral(44 + 4 * (int64_t{1} << 20)));
    add("name_count_0x20000001", w);
  }
  // Script names: SNAM with a count near 2^29 whose table ends in a hole
  // just below 2^31, with a name past it.
  {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "SPTR", ValueLiteral(8));
    DescribeInt(w, ValueLiteral(0x0000FFFF));
    DescribeInt(w, ValueLiteral(0));
    DescribeChunk(w, "SNAM", ValueLiteral(8));
    DescribeInt(w, ValueLiteral(0x1FFFFFFF));
    DescribeInt(w, ValueLiteral(TWO_31 - 1 - 40));
    DescribeSize(w, PositionLiteral(int64_t{1} << 22));
    add("script_names_count_near_2_to_the_29", w);
  }
  // Many zero-size chunks, and many names that nothing uses.
  {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "ZZZZ", ValueLiteral(0));
    DescribeRepeat(w, 8, CountLiteral(int64_t{1} << 18));
    DescribeChunk(w, "FUNC", ValueLiteral(0));
    add("zero_chunks", w);
  }
  {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "FUNC", ValueLiteral(0));
    DescribeChunk(w, "FNAM", ValueLiteral(4 + 4 * 262144 + 2));
    DescribeInt(w, ValueLiteral(262144));
    DescribeInt(w, ValueLiteral(4 + 4 * 262144));
    DescribeRepeat(w, 4, CountLiteral(262143));
    DescribeBytes(w, std::string("n\0", 2));
    add("unused_names", w);
  }
  // Code near 2^31: a script whose body crosses it, a PUSHBYTES whose count
  // runs past the end, a case table whose count is 0x20000001.
  {
    DescriptionWriter w = NewDescription(mode);
    IndirectStart(w, false);
    DescribeChunk(w, "SPTR", ValueLiteral(16));
    DescribeInt(w, ValueLiteral(0x00000001));
    DescribeInt(w, ValueLiteral(TWO_31 - 6));
    DescribeInt(w, ValueLiteral(0x00000002));
    DescribeInt(w, ValueLiteral(TWO_31 - 64));
    DescribeAt(w, PositionLiteral(TWO_31 - 64));
    DescribeInt(w, ValueLiteral(175));  // PUSHBYTES
    DescribeInt(w, ValueLiteral(0x7FFFFFF0));
    DescribeAt(w, PositionLiteral(TWO_31 - 6));
    DescribeInt(w, ValueLiteral(256));  // CASEGOTOSORTED
    DescribeInt(w, ValueLiteral(0));
    DescribeInt(w, ValueLiteral(0x20000001));
    add("code_near_2_to_the_31", w);
  }
  // A WAD whose directory names one module lump many times (and once with
  // another size), a map around it and a library name repeated.
  {
    DescriptionWriter w = NewDescription(mode);
    DescribeWad(w, ValueLiteral(6), ValueLiteral(int64_t{1} << 20));
    DescribeModule(w, 1, ValueLiteral(8));
    DescribeFill(w, 0, LengthLiteral(65536));
    DescribeAt(w, PositionLiteral(int64_t{1} << 20));
    DescribeLump(w, ValueLiteral(0), ValueLiteral(0), 0);        // MAP01
    DescribeLump(w, ValueLiteral(12), ValueLiteral(4096), 1);    // THINGS
    DescribeLump(w, ValueLiteral(12), ValueLiteral(65536), 4);   // BEHAVIOR
    DescribeLump(w, ValueLiteral(12), ValueLiteral(65536), 8);   // LIB
    DescribeLump(w, ValueLiteral(12), ValueLiteral(65536), 8);   // LIB
    DescribeLump(w, ValueLiteral(12), ValueLiteral(65535), 9);   // LIB#1
    add("wad_repeated_lumps", w);
  }
  // A WAD whose directory of 2^20 markers lies in a hole.
  {
    DescriptionWriter w = NewDescription(mode);
    DescribeWad(w, ValueLiteral(int64_t{1} << 20), ValueLiteral(12));
    DescribeSize(w, PositionLiteral(12 + (int64_t{16} << 20)));
    add("wad_marker_directory", w);
  }
  // A ZIP of a module, a member WAD holding a module, and a text.
  {
    DescriptionWriter w = NewDescription(mode);
    DescribeZipMember(w, 0, LengthLiteral(64));  // acs/lib.o
    DescribeModule(w, 1, ValueLiteral(8));
    DescribeAt(w, PositionLiteral(30 + 9 + 64));
    DescribeZipMember(w, 1, LengthLiteral(4096));  // maps/MAP01.wad, its data at 147
    DescribeWad(w, ValueLiteral(1), ValueLiteral(28));
    DescribeModule(w, 2, ValueLiteral(8));
    DescribeAt(w, PositionLiteral(147 + 28));
    DescribeLump(w, ValueLiteral(12), ValueLiteral(16), 8);  // LIB
    DescribeAt(w, PositionLiteral(147 + 4096));
    DescribeZipMember(w, 3, LengthLiteral(16));  // readme.txt
    DescribeFill(w, 'x', LengthLiteral(16));
    DescribeZipEnd(w);
    add("zip_with_member_wad", w);
  }
  return seeds;
}

}  // namespace

}  // namespace acs

int main(int argc, char** argv) {
  using namespace acs;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mklargeseeds <directory>\n");
    return 2;
  }
  int written = 0;
  // Mode bytes: skarvel takes mode % 4 and (mode >> 2) % 8, chunkview
  // mode % 3 and mode / 3.
  for (uint8_t mode : {0, 1, 2, 3, 4, 5, 8, 12, 23, 26, 31, 35}) {
    for (const Seed& seed : Shapes(mode)) {
      const std::string path = std::string(argv[1]) + "/" + seed.name + "-" + std::to_string(mode);
      std::ofstream out(path, std::ios::binary);
      out.write(seed.description.bytes.data(), static_cast<std::streamsize>(seed.description.bytes.size()));
      if (!out) {
        std::fprintf(stderr, "mklargeseeds: cannot write %s\n", path.c_str());
        return 1;
      }
      written++;
    }
  }
  std::printf("%d seeds\n", written);
  return 0;
}
