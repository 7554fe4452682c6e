// --annotate and --json on broken files: the showcase module cut at every
// length and with every byte flipped, run in process from memory and from a
// file descriptor. Each run must end (the sanitizer build checks the memory
// it touches), and both sources must give the same text and outcome.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "skarvel/disassemble.h"
#include "tests/annotate/showcase.h"

namespace acs {

namespace {

struct Result {
  std::string standard;
  std::string listing;
  Outcome outcome;
};

// JSON (json) or the annotated listing.
Result Run(const ByteSource& source, bool json) {
  Result result;
  TextStreams streams;
  EXPECT_TRUE(OpenText(&streams.standard, StringSink(&result.standard), MAX_RESERVE));
  EXPECT_TRUE(OpenText(&streams.listing_file, StringSink(&result.listing), MAX_RESERVE));
  streams.listing_is_standard = false;
  SkarvelOptions options;
  options.annotate = !json;
  options.json = json;
  result.outcome = Disassemble(source, "broken.o", streams, options);
  FinishText(streams.standard);
  FinishText(streams.listing_file);
  return result;
}

void ExpectSameFromMemoryAndFile(const std::string& bytes, int fd, const char* what, size_t at) {
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  for (const bool json : {false, true}) {
    const Result memory = Run(MemorySource(bytes.data(), bytes.size()), json);
    const Result file = Run(DescriptorSource(fd), json);
    EXPECT_EQ(memory.standard, file.standard) << what << " at " << at;
    EXPECT_EQ(memory.listing, file.listing) << what << " at " << at;
    EXPECT_EQ(memory.outcome.status, file.outcome.status) << what << " at " << at;
    EXPECT_EQ(memory.outcome.message, file.outcome.message) << what << " at " << at;
    if (memory.outcome.status == 0 && json) {
      // A run that ends well wrote a whole document and its line feed.
      EXPECT_EQ(memory.listing.substr(0, 12), "{\"version\":1") << what << " at " << at;
      EXPECT_EQ(memory.listing.back(), '\n') << what << " at " << at;
    }
  }
}

// Every cut and every flipped byte of the showcase, in eight shards of
// positions so that each stays well within a test's time under the
// sanitizers (a run per position, four ways each).
constexpr size_t SHARDS = 8;

class AnnotateRobustness : public testing::TestWithParam<size_t> {};

TEST_P(AnnotateRobustness, EveryCutAndEveryFlippedByteEndsTheSameFromMemoryAndFile) {
  const std::string whole = ShowcaseModule();
  const int fd = memfd_create("annotate-robustness", 0);
  ASSERT_GE(fd, 0);
  const size_t shard = GetParam();
  for (size_t n = shard; n <= whole.size(); n += SHARDS) {
    ExpectSameFromMemoryAndFile(whole.substr(0, n), fd, "cut", n);
  }
  for (size_t i = shard; i < whole.size(); i += SHARDS) {
    std::string flipped = whole;
    flipped[i] = static_cast<char>(flipped[i] ^ 0xFF);
    ExpectSameFromMemoryAndFile(flipped, fd, "flipped", i);
  }
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Positions, AnnotateRobustness, testing::Range(size_t{0}, SHARDS));

}  // namespace

}  // namespace acs
