// The string search against the plain scan it replaces: the same length for
// every start, plain and scrambled, asked in an order that makes the pass
// from the end stop and go on several times.
#include "reader/stringsearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/chunks.h"

namespace acs {

namespace {

int64_t ScanPlain(const std::vector<uint8_t>& bytes, int64_t at) {
  if (at < 0 || at >= static_cast<int64_t>(bytes.size())) return -1;
  for (int64_t k = 0; at + k < static_cast<int64_t>(bytes.size()); k++) {
    if (bytes[at + k] == 0) return k;
  }
  return -1;
}

int64_t ScanScrambled(const std::vector<uint8_t>& bytes, int64_t at, int32_t offset) {
  if (at < 0 || at >= static_cast<int64_t>(bytes.size())) return -1;
  for (int64_t k = 0; at + k < static_cast<int64_t>(bytes.size()); k++) {
    if ((bytes[at + k] ^ StreMask(offset, static_cast<uint32_t>(k))) == 0) return k;
  }
  return -1;
}

// Bytes with long runs free of a terminator: runs of a letter (plain
// strings end only at the zeros between the runs) and runs laid out so that
// no byte unscrambles to zero for one key class.
std::vector<uint8_t> MixedBytes(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    const size_t run = random() % 3000;
    switch (random() % 4) {
      case 0:
        bytes.push_back(0);
        break;
      case 1:
        bytes.insert(bytes.end(), run, 'A');
        break;
      case 2: {
        const uint8_t keep = static_cast<uint8_t>(random());
        const int parity = static_cast<int>(random() % 2);
        for (size_t i = 0; i < run; i++) {
          const size_t x = bytes.size();
          bytes.push_back(static_cast<uint8_t>(keep + ((x + parity) >> 1)));
        }
        break;
      }
      default:
        for (size_t i = 0; i < run % 64; i++) bytes.push_back(static_cast<uint8_t>(random()));
        break;
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

TEST(StringSearch, SameLengthsAsAPlainScan) {
  for (uint32_t seed = 1; seed <= 4; seed++) {
    SCOPED_TRACE(seed);
    const std::vector<uint8_t> bytes = MixedBytes(seed, 40000);
    const auto size = static_cast<int64_t>(bytes.size());
    // With the ends remembered too: many starts land on one run.
    for (bool remember : {false, true}) {
      Cursor cursor = OpenCursor(MemorySource(bytes.data(), bytes.size()));
      StringSearch search;
      search.remember_ends = remember;
      std::mt19937 random(std::mt19937::result_type{seed} * 7919);
      for (int i = 0; i < 4000; i++) {
        // Mostly inside the file, some at and beyond its edges.
        const int64_t at = static_cast<int64_t>(random() % (size + 20)) - 10;
        const auto offset = static_cast<int32_t>(random());
        ASSERT_EQ(PlainStringLength(cursor, search, at), ScanPlain(bytes, at)) << at;
        ASSERT_EQ(ScrambledStringLength(cursor, search, at, offset), ScanScrambled(bytes, at, offset))
            << at << " " << offset;
      }
      EXPECT_FALSE(Failed(cursor));
    }
  }
}

TEST(StringSearch, FilesWithoutAnyTerminator) {
  const std::vector<uint8_t> none(5000, 'A');
  Cursor cursor = OpenCursor(MemorySource(none.data(), none.size()));
  StringSearch search;
  for (int64_t at : {0, 1, 4999, 5000}) EXPECT_EQ(PlainStringLength(cursor, search, at), -1) << at;
  // A zero as the last byte ends every string.
  std::vector<uint8_t> last(5000, 'A');
  last.back() = 0;
  cursor = OpenCursor(MemorySource(last.data(), last.size()));
  search = StringSearch{};
  EXPECT_EQ(PlainStringLength(cursor, search, 4999), 0);
  EXPECT_EQ(PlainStringLength(cursor, search, 0), 4999);
  Cursor empty = OpenCursor(MemorySource(nullptr, 0));
  StringSearch nothing;
  EXPECT_EQ(PlainStringLength(empty, nothing, 0), -1);
  EXPECT_EQ(ScrambledStringLength(empty, nothing, 0, 0), -1);
}

// A name read whole, in pieces as the cursor holds them; one that runs past
// the end of the file as far as it goes, the cursor failed; nothing read,
// and the cursor left alone, for a length of 0.
TEST(ReadText, WholePartlyPastTheEndAndEmpty) {
  std::vector<uint8_t> bytes(300000);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  const std::string all(bytes.begin(), bytes.end());
  Cursor cursor = OpenCursor(MemorySource(bytes.data(), bytes.size()));
  EXPECT_EQ(ReadText(cursor, {7, 250000}), all.substr(7, 250000));
  EXPECT_EQ(ReadText(cursor, {0, 1}), "a");
  EXPECT_FALSE(Failed(cursor));
  EXPECT_EQ(ReadText(cursor, {299995, 10}), all.substr(299995));
  EXPECT_TRUE(Failed(cursor));
  Cursor fresh = OpenCursor(MemorySource(bytes.data(), bytes.size()));
  EXPECT_EQ(ReadText(fresh, {int64_t{1} << 40, 0}), "");
  EXPECT_EQ(ReadText(fresh, {5, -3}), "");
  EXPECT_FALSE(Failed(fresh));
}

}  // namespace acs
