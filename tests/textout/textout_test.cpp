#include "textout/textout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "textout/printablename.h"

namespace acs {

namespace {

std::string Formatted(char* (*format)(char*, int64_t), int64_t value) {
  char room[PADDED8_TEXT + 8];
  std::memset(room, '#', sizeof room);
  const char* end = format(room, value);
  return std::string(room, static_cast<size_t>(end - room));
}

char* FormatIntFn(char* p, int64_t value) { return FormatInt(p, value); }
char* FormatPadded8Fn(char* p, int64_t value) { return FormatPadded8(p, value); }

TEST(FormatInt, MatchesPrintfAtEveryDigitCountAndAtTheLimits) {
  std::vector<int64_t> values = {0, INT32_MIN, INT32_MAX, int64_t{INT32_MIN} - 1,
                                 int64_t{UINT32_MAX}, int64_t{UINT32_MAX} + 1, INT64_MIN,
                                 INT64_MAX};
  for (int64_t power = 1; power <= INT64_MAX / 10; power *= 10) {
    for (int64_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (const int64_t value : values) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(value));
    EXPECT_EQ(Formatted(FormatIntFn, value), expected) << value;
    EXPECT_LE(Formatted(FormatIntFn, value).size(), INT64_TEXT);
  }
  EXPECT_EQ(Formatted(FormatIntFn, INT32_MIN).size(), INT32_TEXT);
  for (const int64_t value : values) {
    if (value < 0) continue;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08lld", static_cast<long long>(value));
    EXPECT_EQ(Formatted(FormatPadded8Fn, value), expected) << value;
  }
}

TEST(FormatPadded8, PadsToEightDigitsUpTo99999999AndPrintsWiderValuesWhole) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "00000000"},           {7, "00000007"},          {12345, "00012345"},
      {99999999, "99999999"},    {100000000, "100000000"}, {INT32_MAX, "2147483647"},
      {INT64_MAX, "9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatted(FormatPadded8Fn, c.value), c.text) << c.value;
}

// Names are looked at eight bytes at a time: a byte that needs an escape
// is found at every place within a word and across the words' edges, beside
// bytes of 128 and up (whose high bit the word test must not take for a
// match) and bytes just above the escaped ones.
TEST(PrintableName, EscapesFoundAtEveryPlaceOfAWord) {
  const struct {
    char byte;
    const char* plain;   // as PrintableName writes it
    const char* quoted;  // as WritePrintableNameInQuotes writes it
  } cases[] = {
      {'\0', "\\x00", "\\x00"}, {'\x1f', "\\x1f", "\\x1f"}, {'\n', "\\n", "\\n"},
      {'\x7f', "\\x7f", "\\x7f"}, {'\\', "\\\\", "\\\\"}, {'"', "\"", "\\\""},
      {' ', " ", " "},  {'\x80', "\x80", "\x80"}, {'\xa0', "\xa0", "\xa0"},
  };
  std::string filler;
  for (int byte : {0xff, 0x80, 0x61, 0x5d, 0x9f, 0x21, 0x23, 0x7e, 0xe0, 0x81, 0xdc, 0x7e, 0xa2, 0x71, 0x60, 0x21, 0x5d, 0x5b}) {
    filler += static_cast<char>(byte);
  }
  for (const auto& c : cases) {
    for (size_t at = 0; at < filler.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(c.byte)) << " at " << at);
      std::string name = filler;
      name[at] = c.byte;
      const std::string before = filler.substr(0, at);
      const std::string after = filler.substr(at + 1);
      EXPECT_EQ(PrintableName(name), before + c.plain + after);
      std::string quoted;
      TextOut out;
      ASSERT_TRUE(OpenText(&out, StringSink(&quoted)));
      WritePrintableNameInQuotes(out, name.data(), name.size());
      ASSERT_EQ(CloseText(out), 0);
      EXPECT_EQ(quoted, before + c.quoted + after);
    }
  }
}

TEST(TextOut, StringSinkGetsEveryWriteInOrderAcrossManyFlushes) {
  std::string sink;
  TextOut out;
  ASSERT_TRUE(OpenText(&out, StringSink(&sink), MAX_RESERVE));
  std::string expected;
  const std::string big(3 * MAX_RESERVE + 17, 'x');  // longer than the buffer: goes in pieces
  for (int i = 0; i < 20000; i++) {
    char* p = Reserve(out, LineRoom(LiteralSize("line ") + INT64_TEXT + 1));
    p = FormatLiteral(p, "line ");
    p = FormatInt(p, i);
    *p++ = '\n';
    Commit(out, p);
    expected += "line " + std::to_string(i) + "\n";
    if (i == 5000) {
      WriteText(out, big.data(), big.size());
      expected += big;
    }
  }
  WriteFormat(out, "%s=%d;", "end", -5);
  WriteLiteral(out, "!");
  WriteInt(out, INT64_MIN);
  expected += "end=-5;!-9223372036854775808";
  EXPECT_EQ(FinishText(out), 0);
  EXPECT_EQ(sink, expected);
}

// WriteLine: each kind of part at its widest, lines of fixed parts and lines
// with a text part longer than the buffer, across flushes, in order.
TEST(WriteLine, PartsAtTheirWidestArriveAsPrintfWritesThem) {
  static_assert(PartRoom<char[7]>() == 6 && PartRoom<int32_t>() == INT32_TEXT &&
                PartRoom<int64_t>() == INT64_TEXT && PartRoom<uint32_t>() == INT32_TEXT &&
                PartRoom<Padded8>() == PADDED8_TEXT && PartRoom<char>() == 1);
  std::string sink;
  TextOut out;
  ASSERT_TRUE(OpenText(&out, StringSink(&sink), MAX_RESERVE));
  std::string expected;
  const std::string big(MAX_RESERVE + 5, 'n');
  for (int i = 0; i < 3000; i++) {
    WriteLine(out, "index=", INT32_MIN + i, " wide=", INT64_MIN, " unsigned=", uint32_t{UINT32_MAX}, " pad=",
              Padded8{i}, ' ', Padded8{INT64_MAX}, '\n');
    char line[200];
    std::snprintf(line, sizeof line, "index=%d wide=%lld unsigned=%u pad=%08d %lld\n", INT32_MIN + i,
                  static_cast<long long>(INT64_MIN), UINT32_MAX, i, static_cast<long long>(INT64_MAX));
    expected += line;
    if (i % 1000 == 0) {
      WriteLine(out, "[", i, "] ", Text{big.data(), big.size()}, " end", '\n');
      expected.append("[").append(std::to_string(i)).append("] ").append(big).append(" end\n");
    }
  }
  WriteLine(out, "");
  EXPECT_EQ(FinishText(out), 0);
  EXPECT_TRUE(sink == expected);
}

// Pieces of every size up to more than one reservation, and formatted text
// with a zero byte, arrive in order over several buffers.
TEST(TextOut, PiecesOfEverySizeArriveInOrder) {
  std::string sink;
  TextOut out;
  ASSERT_TRUE(OpenText(&out, StringSink(&sink)));
  std::string expected;
  for (int i = 0; expected.size() < 3 * TEXT_BUFFER_SIZE; i++) {
    const std::string piece(static_cast<size_t>(i * 37 % 70000), static_cast<char>('a' + i % 26));
    WriteText(out, piece.data(), piece.size());
    expected += piece;
    WriteFormat(out, "<%d%c>", i, '\0');
    expected += '<';
    expected += std::to_string(i);
    expected += '\0';
    expected += '>';
  }
  EXPECT_EQ(FinishText(out), 0);
  EXPECT_TRUE(sink == expected);
}

TEST(TextOut, NowhereSinkDropsEverythingWithoutError) {
  TextOut out;
  ASSERT_TRUE(OpenText(&out, NowhereSink()));
  const std::string big(3 * TEXT_BUFFER_SIZE, 'y');
  WriteText(out, big.data(), big.size());
  EXPECT_EQ(FinishText(out), 0);
}

// A failed write is kept; what follows is dropped, and the error is still
// the first one at the end.
TEST(TextOut, FirstWriteErrorIsKeptAndReportedAtTheEnd) {
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  TextOut out;
  ASSERT_TRUE(OpenText(&out, DescriptorSink(fd)));
  WriteLiteral(out, "small output that fits in the buffer\n");
  EXPECT_EQ(out.error, 0);  // nothing written yet
  EXPECT_EQ(FinishText(out), ENOSPC);
  WriteLiteral(out, "more");
  EXPECT_EQ(FinishText(out), ENOSPC);
  EXPECT_EQ(CloseText(out), ENOSPC);  // closes fd
  EXPECT_EQ(close(fd), -1);
}

TEST(TextOut, WriteErrorOnAClosedDescriptorDuringALargeOutput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  TextOut out;
  ASSERT_TRUE(OpenText(&out, DescriptorSink(fds[1])));
  const std::string big(3 * TEXT_BUFFER_SIZE, 'z');  // flushes while writing
  WriteText(out, big.data(), big.size());
  EXPECT_EQ(out.error, EBADF);
  EXPECT_EQ(FinishText(out), EBADF);
}

TEST(TextOut, FileSinkErrorFromTheStdioStreamIsReported) {
  FILE* file = std::fopen("/dev/full", "w");
  ASSERT_NE(file, nullptr);
  TextOut out;
  ASSERT_TRUE(OpenText(&out, FileSink(file)));
  WriteLiteral(out, "text\n");
  // fwrite may keep the bytes in stdio's buffer: the error shows at fflush.
  EXPECT_EQ(CloseText(out), ENOSPC);
}

TEST(TextOut, DescriptorAndFileSinksWriteTheBytes) {
  char path[] = "/tmp/textout_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  TextOut out;
  ASSERT_TRUE(OpenText(&out, DescriptorSink(fd)));
  WriteLiteral(out, "one ");
  EXPECT_EQ(FinishText(out), 0);
  FILE* file = std::fopen(path, "a");
  ASSERT_NE(file, nullptr);
  TextOut more;
  ASSERT_TRUE(OpenText(&more, FileSink(file)));
  WriteLiteral(more, "two");
  EXPECT_EQ(CloseText(more), 0);
  EXPECT_EQ(CloseText(out), 0);
  FILE* in = std::fopen(path, "r");
  ASSERT_NE(in, nullptr);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, in), 7u);
  std::fclose(in);
  unlink(path);
  EXPECT_STREQ(text, "one two");
}

// With no separate listing, standard output's text and the listing are one
// stream, in the order written.
TEST(TextStreams, ListingOnStandardOutputIsTheSameStream) {
  std::string sink;
  TextStreams streams;
  ASSERT_TRUE(OpenText(&streams.standard, StringSink(&sink)));
  WriteLiteral(StandardText(streams), "format\n");
  WriteLiteral(ListingText(streams), "listing\n");
  WriteLiteral(StandardText(streams), "after\n");
  EXPECT_EQ(FinishText(streams.standard), 0);
  EXPECT_EQ(sink, "format\nlisting\nafter\n");

  std::string file;
  sink.clear();
  ASSERT_TRUE(OpenText(&streams.listing_file, StringSink(&file)));
  streams.listing_is_standard = false;
  WriteLiteral(ListingText(streams), "listing\n");
  WriteLiteral(StandardText(streams), "format\n");
  EXPECT_EQ(FinishText(streams.standard), 0);
  EXPECT_EQ(FinishText(streams.listing_file), 0);
  EXPECT_EQ(sink, "format\n");
  EXPECT_EQ(file, "listing\n");
}

}  // namespace

}  // namespace acs
