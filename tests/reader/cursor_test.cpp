// The byte cursor: little-endian reads, exact positions, the sticky error
// with what failed and where, and the descriptor window against the file's
// bytes wherever it has to be refilled. Every case runs on both sources.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "reader/bytecursor.h"
#include "tests/support/runtool.h"
#include "reader/stringsearch.h"
#include "reader/tables.h"

namespace acs {

namespace {

// Runs `steps` on a cursor over `bytes` in memory and over a file of them.
void OnBothSources(const std::string& bytes, const std::function<void(Cursor&)>& steps) {
  {
    SCOPED_TRACE("memory");
    Cursor cursor = OpenCursor(MemorySource(bytes.data(), bytes.size()));
    steps(cursor);
  }
  {
    SCOPED_TRACE("descriptor");
    const int fd = open(WriteScratchFile("input.o", bytes).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Cursor cursor = OpenCursor(DescriptorSource(fd));
    steps(cursor);
    close(fd);
  }
}

void ExpectError(const Cursor& cursor, ReadErrorKind kind, int64_t position, int64_t size, int system_error_code) {
  EXPECT_EQ(cursor.error.kind, kind);
  EXPECT_EQ(cursor.error.position, position);
  EXPECT_EQ(cursor.error.size, size);
  EXPECT_EQ(cursor.error.system_error_code, system_error_code);
}

}  // namespace

TEST(Cursor, LittleEndianValues) {
  const std::string bytes("\xFE\xFF\x05\x01\x00\x00\x00\x00\x00\x80\xFF\xFF", 12);
  OnBothSources(bytes, [](Cursor& c) {
    EXPECT_EQ(ReadI16(c), -2);
    Seek(c, 0);
    EXPECT_EQ(ReadU8(c), 254);
    EXPECT_EQ(ReadU8(c), 255);
    EXPECT_EQ(ReadI32(c), 261);
    EXPECT_EQ(ReadI32(c), INT32_MIN);
    EXPECT_EQ(Position(c), 10);
    EXPECT_EQ(ReadI8(c), -1);
    Skip(c, -9);
    EXPECT_EQ(Position(c), 2);
    uint8_t two[2];
    ReadBytes(c, two, 2);
    EXPECT_EQ(two[0], 5);
    EXPECT_EQ(two[1], 1);
    EXPECT_FALSE(Failed(c));
  });
}

TEST(Cursor, FailuresSayWhatAndWhere) {
  const std::string bytes("\x01\x02\x03", 3);
  struct Case {
    const char* name;
    std::function<void(Cursor&)> steps;
    ReadErrorKind kind;
    int64_t position;
    int64_t size;
    int system_error_code;
  };
  const std::vector<Case> cases = {
      {"read_4_with_3_left", [](Cursor& c) { ReadI32(c); }, READERROR_READ, 0, 4, 0},
      {"read_2_with_1_left", [](Cursor& c) { Seek(c, 2), ReadI16(c); }, READERROR_READ, 2, 2, 0},
      {"seek_negative", [](Cursor& c) { Seek(c, -4); }, READERROR_SEEK, -4, 0, EINVAL},
      {"skip_before_start", [](Cursor& c) { Skip(c, -1); }, READERROR_SEEK, -1, 0, EINVAL},
      // Positions are exact: no sum wraps around at 32 bits.
      {"seek_just_past_int32", [](Cursor& c) { Seek(c, MAX_POSITION + 1); }, READERROR_SEEK,
       int64_t{1} << 31, 0, EINVAL},
      {"skip_past_int32", [](Cursor& c) { Seek(c, MAX_POSITION - 3), Skip(c, MAX_POSITION); },
       READERROR_SEEK, 2 * MAX_POSITION - 3, 0, EINVAL},
      {"seek_past_end_then_read", [](Cursor& c) { Seek(c, 1000), ReadU8(c); }, READERROR_READ, 1000, 1, 0},
      {"seek_to_last_position_then_read", [](Cursor& c) { Seek(c, MAX_POSITION), ReadU8(c); },
       READERROR_READ, MAX_POSITION, 1, 0},
      {"read_after_the_end", [](Cursor& c) { ReadU8(c), ReadU8(c), ReadU8(c), ReadU8(c); },
       READERROR_READ, 3, 1, 0},
      {"bytes_past_end", [](Cursor& c) { uint8_t b[8]; ReadBytes(c, b, 8); }, READERROR_READ, 0, 8, 0},
      {"string_without_zero", [](Cursor& c) { StringSearch s; ReadString(c, s, 0); }, READERROR_READ, 3, 1, 0},
      {"pass_over_past_end", [](Cursor& c) { PassOver(c, 1, 4); }, READERROR_READ, 0, 4, 0},
      // Whole values that fit are passed over; the first that does not fails.
      {"pass_over_stops_at_last_whole_value", [](Cursor& c) { PassOver(c, 3, 1), PassOver(c, 1, 1); },
       READERROR_READ, 3, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    OnBothSources(bytes, [&](Cursor& c) {
      k.steps(c);
      ExpectError(c, k.kind, k.position, k.size, k.system_error_code);
    });
  }
}

TEST(Cursor, FirstFailureSticks) {
  OnBothSources("abcd", [](Cursor& c) {
    Seek(c, -2);
    EXPECT_TRUE(Failed(c));
    Seek(c, 0);  // no effect after a failure
    EXPECT_EQ(ReadI32(c), 0);
    EXPECT_EQ(ReadU8(c), 0);
    ExpectError(c, READERROR_SEEK, -2, 0, EINVAL);
  });
  // Seeking beyond the end is no failure by itself.
  OnBothSources("abcd", [](Cursor& c) {
    Seek(c, 1 << 30);
    EXPECT_FALSE(Failed(c));
  });
}

TEST(Cursor, PipeCannotSeek) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ACS\0", 4), 4);
  close(fds[1]);
  Cursor c = OpenCursor(DescriptorSource(fds[0]));
  EXPECT_EQ(c.source.size, -1);
  Seek(c, 0);
  ExpectError(c, READERROR_SEEK, 0, 0, ESPIPE);
  close(fds[0]);
}

TEST(Cursor, DirectoryFailsItsFirstRead) {
  const int fd = open(ScratchDir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  Cursor c = OpenCursor(DescriptorSource(fd));
  ReadI32(c);
  ExpectError(c, READERROR_READ, 0, 4, EISDIR);
  close(fd);
}

TEST(Cursor, WindowFollowsTheFileAcrossRefills) {
  // A megabyte of known bytes read in pieces that straddle every window
  // size, after seeks back, forward and far away.
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto at = [&bytes](int64_t position, int size) {
    uint32_t value = 0;
    for (int k = size - 1; k >= 0; k--) {
      value = value << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(position) + k]);
    }
    return value;
  };
  const auto size = static_cast<int64_t>(bytes.size());
  OnBothSources(bytes, [&](Cursor& c) {
    uint32_t state = 1;
    for (int step = 0; step < 200000; step++) {
      state = state * 1664525 + 1013904223;
      if (state % 7 == 0) Seek(c, (state >> 8) % (size - 8));
      if (state % 11 == 0) Seek(c, std::max<int64_t>(0, Position(c) - (state >> 20)));
      if (Position(c) > size - 8) Seek(c, 0);
      const int64_t position = Position(c);
      switch ((state >> 4) % 3) {
        case 0: ASSERT_EQ(ReadU8(c), at(position, 1)); break;
        case 1: ASSERT_EQ(static_cast<uint16_t>(ReadI16(c)), at(position, 2)); break;
        default: ASSERT_EQ(static_cast<uint32_t>(ReadI32(c)), at(position, 4)); break;
      }
    }
    // One read of more than the largest window, then the same in pieces.
    std::string whole(bytes.size(), '\0');
    Seek(c, 0);
    ReadBytes(c, whole.data(), whole.size());
    EXPECT_EQ(whole, bytes);
    Seek(c, 0);
    std::string pieces;
    const uint8_t* piece = nullptr;
    for (size_t n; (n = ReadPiece(c, 100000, &piece)) > 0;) {
      EXPECT_LE(n, 100000u);
      pieces.append(reinterpret_cast<const char*>(piece), n);
    }
    EXPECT_EQ(pieces, bytes);
    ExpectError(c, READERROR_READ, size, 1, 0);
  });
}

TEST(Cursor, ZeroBytes) {
  std::string bytes(10000, 'x');
  bytes[9000] = '\0';
  bytes[20] = '\0';
  OnBothSources(bytes, [](Cursor& c) {
    StringSearch search;
    EXPECT_EQ(ReadString(c, search, 100).length, 8900);
    EXPECT_EQ(Position(c), 9001);
    // Packed entries: the zero before the chunk's end, or the end itself.
    Seek(c, 5);
    EXPECT_EQ(ZeroBefore(c, 6000), 20);
    EXPECT_EQ(Position(c), 21);
    Seek(c, 25);
    EXPECT_EQ(ZeroBefore(c, 6000), 6000);  // cut where told
    EXPECT_EQ(Position(c), 6000);
    // Before the last zero byte every string ends, after it none does;
    // neither answer fails the cursor.
    EXPECT_EQ(PlainStringLength(c, search, 21), 8979);
    EXPECT_EQ(PlainStringLength(c, search, 9000), 0);
    EXPECT_EQ(PlainStringLength(c, search, 9001), -1);
    EXPECT_EQ(PlainStringLength(c, search, 10000), -1);
    EXPECT_FALSE(Failed(c));
    // A name passed over fails only when it cannot end, where a read of
    // it would.
    PassString(c, search, 30);
    EXPECT_FALSE(Failed(c));
    PassString(c, search, 9500);
    ExpectError(c, READERROR_READ, 10000, 1, 0);
  });
  OnBothSources(std::string(9000, 'y'), [](Cursor& c) {
    StringSearch search;
    EXPECT_EQ(PlainStringLength(c, search, 0), -1);
    PassString(c, search, 9001);  // past the end: the read fails there
    ExpectError(c, READERROR_READ, 9001, 1, 0);
  });
  // Text that runs into the end of the file before its bound fails there.
  OnBothSources(std::string(100, 'z'), [](Cursor& c) {
    Seek(c, 90);
    EXPECT_EQ(ZeroBefore(c, 500), 100);
    ExpectError(c, READERROR_READ, 100, 1, 0);
  });
}

TEST(Cursor, StringsSharingOneEnd) {
  // Many offsets into one long name: each is found, the tail scanned once.
  std::string bytes = "head" + std::string(5000, 'A') + '\0' + "next" + '\0' + "open";
  OnBothSources(bytes, [&](Cursor& c) {
    StringSearch search;
    search.remember_ends = true;
    for (int64_t start : {4000, 10, 4, 5003, 5004, 2000, 4}) {
      const TextRef text = ReadString(c, search, start);
      EXPECT_EQ(text.offset, start);
      EXPECT_EQ(text.length, 5004 - start);
    }
    EXPECT_EQ(search.in_order.size() + search.others.size(), 1u);
    EXPECT_EQ(ReadString(c, search, 5005).length, 4);
    EXPECT_EQ(ReadString(c, search, 5009).length, 0);
    EXPECT_FALSE(Failed(c));
    ReadString(c, search, 5010);  // "open" has no zero byte
    ExpectError(c, READERROR_READ, static_cast<int64_t>(bytes.size()), 1, 0);
  });
  OnBothSources("abc", [](Cursor& c) {
    StringSearch search;
    ReadString(c, search, int64_t{1} << 32);
    ExpectError(c, READERROR_SEEK, int64_t{1} << 32, 0, EINVAL);
  });
}

}  // namespace acs
