// The large-input fuzz mode's expander (fuzz/largefile): a description
// expands into the file it describes, byte for byte where the file is
// known (the walk past 2^32 of the hostile tests), within its limits for
// any input, the same in memory and on a descriptor; and the work bound
// that the harness skips by tells a file made to print a lot from one that
// only reads a lot.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/chunks.h"
#include "tests/hostile/hostilefiles.h"
#include "fuzz/largefile.h"
#include "tests/support/measure.h"
#include "writer/objwriter.h"

namespace acs {

namespace {

constexpr int64_t TWO_31 = int64_t{1} << 31;

LargeFile Expand(const DescriptionWriter& w) {
  return ExpandDescription(reinterpret_cast<const uint8_t*>(w.bytes.data()), w.bytes.size());
}

// Every page of the expansion holds what the sparse file holds there, and
// the sizes agree; the pages cover every piece.
void ExpectSameFile(const LargeFile& file, const SparseFile& expected) {
  EXPECT_EQ(file.size, expected.size);
  for (const SparsePiece& piece : expected.pieces) {
    for (size_t k = 0; k < piece.bytes.size(); k++) {
      ASSERT_EQ(LargeByteAt(file, piece.position + static_cast<int64_t>(k)),
                static_cast<unsigned char>(piece.bytes[k]))
          << "at " << piece.position + static_cast<int64_t>(k);
    }
  }
  for (const auto& [page, data] : file.pages) {
    for (int64_t k = 0; k < LARGE_PAGE; k++) {
      const int64_t at = page * LARGE_PAGE + k;
      unsigned char want = 0;
      for (const SparsePiece& piece : expected.pieces) {
        if (at >= piece.position && at < piece.position + static_cast<int64_t>(piece.bytes.size())) {
          want = static_cast<unsigned char>(piece.bytes[static_cast<size_t>(at - piece.position)]);
        }
      }
      if (at < file.size) {
        ASSERT_EQ(data->bytes[k], want) << "at " << at;
      }
    }
  }
}

// The chunk walk past 2^32, described in 66 bytes.
DescriptionWriter WrappingWalkDescription() {
  DescriptionWriter w = NewDescription(0);
  DescribeHeader(w, 0, ValueLiteral(0x41414141));
  DescribeInt(w, ValueLiteral(4));
  DescribeInt(w, ValueLiteral(0));
  DescribeChunk(w, "ZZZZ", ValueLiteral(TWO_31 - 1 - 16 - 8));
  DescribeAt(w, PositionLiteral(0x41414141 - 8));
  DescribeInt(w, ValueLiteral(16));
  DescribeBytes(w, "ACSE");
  DescribeAt(w, PositionLiteral(TWO_31 - 1));
  DescribeChunk(w, "YYYY", ValueLiteral(TWO_31 - 3));
  return w;
}

TEST(LargeFile, DescribesTheWalkPastTwoToThe32) {
  const DescriptionWriter w = WrappingWalkDescription();
  EXPECT_LT(w.bytes.size(), 80u);
  const LargeFile file = Expand(w);
  ExpectSameFile(file, WrappingWalkFile());
  EXPECT_LE(LargeDataBytes(file), 4 * LARGE_PAGE);
}

// Many repetitions of a chunk whose name offset reaches a long tail: the
// shape of the quadratic name search, in a description of a few dozen
// bytes. Every copy is the same 16 bytes; the offset is measured from the
// first copy's data to the tail by marks.
TEST(LargeFile, RepeatsAChunkAndLinksItsOffset) {
  constexpr int64_t copies = 65536;
  constexpr int64_t tail = int64_t{1} << 20;
  DescriptionWriter w = NewDescription(0);
  DescribeHeader(w, 1, ValueLiteral(8));
  DescribeChunk(w, "FNAM", ValueLiteral(8));
  DescribeMark(w, 0);  // the first chunk's data
  DescribeInt(w, ValueLiteral(1));
  DescribeInt(w, ValueLiteral(16 * copies - 8));  // from its data to the tail
  DescribeRepeat(w, 16, CountLiteral(copies - 1));
  DescribeMark(w, 1);
  DescribeLink(w, 1, 0, 0);
  DescribeFill(w, 'A', LengthLiteral(tail));
  const LargeFile file = Expand(w);
  EXPECT_EQ(file.size, 8 + 16 * copies + 4 + tail);
  for (int64_t j : {int64_t{0}, int64_t{1}, copies / 2, copies - 1}) {
    const int64_t header = 8 + 16 * j;
    std::string bytes;
    for (int k = 0; k < 16; k++) bytes += static_cast<char>(LargeByteAt(file, header + k));
    EXPECT_EQ(bytes, "FNAM" + Le32(8) + Le32(1) + Le32(16 * copies - 8)) << "copy " << j;
  }
  // The link is the distance between the two marks.
  std::string link;
  for (int k = 0; k < 4; k++) link += static_cast<char>(LargeByteAt(file, 8 + 16 * copies + k));
  EXPECT_EQ(link, Le32(16 * copies - 8));
  EXPECT_EQ(LargeByteAt(file, file.size - 1), 'A');
  EXPECT_EQ(file.pattern_bytes, 16 * (copies - 1));
  // Nothing in it is a terminated name, so nothing is printed per slot.
  const LargeWork work = EstimateWork(file, file.size);
  EXPECT_EQ(work.slots, copies);
  EXPECT_LT(work.longest_name, 16);
  EXPECT_LT(work.chunkview, 64 * file.size);
}

// A STRE fill unscrambles to its byte at every position for its offset.
TEST(LargeFile, StreFillNeverUnscramblesToZero) {
  DescriptionWriter w = NewDescription(0);
  DescribeAt(w, PositionLiteral(100));
  DescribeStreFill(w, ValueLiteral(1234), 'x', LengthLiteral(5000));
  const LargeFile file = Expand(w);
  for (int64_t k = 0; k < 5000; k++) {
    ASSERT_EQ(LargeByteAt(file, 100 + k) ^ StreMask(1234, static_cast<uint32_t>(k)), 'x') << k;
  }
}

// The data budget and the size limit hold for any description: 4 MiB of
// data at most, nothing at or past LARGE_MAX_SIZE.
TEST(LargeFile, LimitsHold) {
  DescriptionWriter w = NewDescription(0);
  for (int i = 0; i < 4; i++) DescribeFill(w, 'B', LengthLiteral(LARGE_MAX_DATA));
  DescribeAt(w, PositionLiteral(LARGE_MAX_SIZE - 2));
  DescribeBytes(w, "XYZW");
  const LargeFile file = Expand(w);
  EXPECT_LE(LargeDataBytes(file), LARGE_MAX_DATA);
  EXPECT_LE(file.size, LARGE_MAX_SIZE);

  DescriptionWriter far = NewDescription(0);
  DescribeAt(far, PositionLiteral(LARGE_MAX_SIZE - 2));
  DescribeBytes(far, "XYZW");
  const LargeFile cut = Expand(far);
  EXPECT_EQ(cut.size, LARGE_MAX_SIZE);
  EXPECT_EQ(LargeByteAt(cut, LARGE_MAX_SIZE - 2), 'X');
  EXPECT_EQ(LargeByteAt(cut, LARGE_MAX_SIZE - 1), 'Y');
}

// Random descriptions: within the limits, quick to expand, and the same on
// a descriptor (read back with pread) as in memory.
TEST(LargeFile, RandomDescriptionsExpandWithinLimits) {
  std::mt19937 random(9);
  const int fd = memfd_create("largefile-test", 0);
  ASSERT_GE(fd, 0);
  // Under AddressSanitizer (this program is built as the tools are) each
  // expansion of up to 4 MiB of data costs far more, and 500 of them beside
  // a full parallel test run outlast the test's time limit: 60 there.
  const int inputs = TOOLS_UNDER_ADDRESS_SANITIZER ? 60 : 500;
  for (int i = 0; i < inputs; i++) {
    std::vector<uint8_t> bytes(random() % 600);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const auto start = std::chrono::steady_clock::now();
    const LargeFile file = ExpandDescription(bytes.data(), bytes.size());
    EstimateWork(file, int64_t{16} << 20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_LE(LargeDataBytes(file), LARGE_MAX_DATA);
    ASSERT_LE(file.size, LARGE_MAX_SIZE);
    // A few milliseconds in a plain build; a sanitizer build under a full
    // parallel test run on a loaded machine has taken 33 s for one input. A
    // runaway expansion (the data budget not holding) would take many minutes.
    ASSERT_LT(seconds, 90.0) << "input " << i;
    if (i % 10 != 0) continue;
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_TRUE(WriteLargeFile(fd, file));
    ASSERT_EQ(lseek(fd, 0, SEEK_END), file.size);
    for (const auto& [page, data] : file.pages) {
      unsigned char back[LARGE_PAGE];
      const ssize_t n = pread(fd, back, LARGE_PAGE, page * LARGE_PAGE);
      ASSERT_EQ(n, std::min<int64_t>(LARGE_PAGE, file.size - page * LARGE_PAGE));
      ASSERT_EQ(std::memcmp(back, data->bytes, static_cast<size_t>(n)), 0);
    }
    const std::vector<unsigned char> prefix = LargePrefix(file, 1 << 16);
    for (size_t k = 0; k < prefix.size(); k += 97) ASSERT_EQ(prefix[k], LargeByteAt(file, static_cast<int64_t>(k)));
  }
  close(fd);
}

// The work bound: n functions sharing one long name print n copies of it,
// a bound far above the file, as do tables that chunkview dumps past their
// chunk's end; a 2 GiB sparse FUNC whose entries all fit
// is about 268 million bodies (and with a huge push in them, more than an
// int64 holds); a name count of 0x20000001 over a hole reads much but
// prints nothing per unused name in skarvel.
TEST(LargeFile, WorkBoundSeparatesPrintingFromReading) {
  DescriptionWriter shared = NewDescription(0);
  DescribeHeader(shared, 1, ValueLiteral(8));
  DescribeChunk(shared, "FUNC", ValueLiteral(int64_t{8} * 1000));
  DescribeFill(shared, 0, LengthLiteral(int64_t{8} * 1000));
  DescribeChunk(shared, "FNAM", ValueLiteral(4 + 4 * 1000));
  DescribeInt(shared, ValueLiteral(1000));
  DescribeInt(shared, ValueLiteral(4 + 4 * 1000));
  DescribeRepeat(shared, 4, CountLiteral(999));
  DescribeFill(shared, 'N', LengthLiteral(60000));
  DescribeFill(shared, 0, LengthLiteral(1));
  const LargeWork printing = EstimateWork(Expand(shared), int64_t{16} << 20);
  EXPECT_EQ(printing.entries, 1000);
  EXPECT_EQ(printing.longest_name, 60000);
  EXPECT_GE(printing.skarvel, 1000 * 60000);

  DescriptionWriter sparse = NewDescription(0);
  DescribeHeader(sparse, 1, ValueLiteral(8));
  DescribeChunk(sparse, "FUNC", ValueLiteral(INT32_MAX));
  DescribeSize(sparse, PositionLiteral(TWO_31 + 64));
  const LargeWork bodies = EstimateWork(Expand(sparse), int64_t{16} << 20);
  EXPECT_EQ(bodies.entries, INT32_MAX / 8);
  EXPECT_GT(bodies.skarvel, int64_t{1} << 40);
  // With a big-format PUSHBYTES of 2^31 - 16 values as well, the bound
  // is past what an int64 holds: it stays at the largest one.
  DescribeInt(sparse, ValueLiteral(175));
  DescribeInt(sparse, ValueLiteral(0x7FFFFFF0));
  EXPECT_EQ(EstimateWork(Expand(sparse), int64_t{16} << 20).skarvel, INT64_MAX);

  // chunkview dumps an AINI of size 0 to the end of the file, and an AIMP
  // as far as its count says: many of them print the file many times.
  for (const char* id : {"AINI", "AIMP"}) {
    DescriptionWriter run_on = NewDescription(0);
    DescribeHeader(run_on, 1, ValueLiteral(8));
    DescribeChunk(run_on, id, ValueLiteral(0));
    DescribeInt(run_on, ValueLiteral(INT32_MAX));
    DescribeRepeat(run_on, 12, CountLiteral(10000));
    const LargeFile file = Expand(run_on);
    EXPECT_GT(EstimateWork(file, file.size).chunkview, 1000 * file.size) << id;
  }

  DescriptionWriter count = NewDescription(0);
  DescribeHeader(count, 1, ValueLiteral(8));
  DescribeChunk(count, "FNAM", ValueLiteral(8));
  DescribeInt(count, ValueLiteral(0x20000001));
  DescribeSize(count, PositionLiteral(TWO_31 + 64));
  const LargeWork reading = EstimateWork(Expand(count), int64_t{16} << 20);
  EXPECT_EQ(reading.entries, 0);
  EXPECT_EQ(reading.slots, 0x20000001);
  EXPECT_LT(reading.skarvel, 1 << 20);
}

}  // namespace

}  // namespace acs
