// The byte layer in process: little-endian reads, positions, the failure
// messages, and the buffered reader against the file's bytes wherever its
// window has to be refilled.
#include <gtest/gtest.h>

#include <cstdio>

#include "skarvelcase.h"

#include "driver.h"
#include "file.h"

namespace {

// Turns a failure into a C++ exception while it is installed as failhook: OnInput catches it and
// hands its message back as a string, so a test can compare failures without the process ending.
// The hook must not return, so throwing is its only way out.
[[noreturn]] void ThrowFailure(const char* message) { throw Failure(message); }

// Runs `steps` on `bytes`, read from memory or from a file; returns the
// failure message, or "" when the steps completed.
template <typename Steps>
std::string OnInput(const std::string& bytes, bool fromfile, Steps steps) {
  // The input and the hook are shared global state, so each run resets before and after; otherwise
  // a position or an input would leak into the next one.
  ResetSkarvel();
  failhook = ThrowFailure;
  FILE* file = nullptr;
  if (fromfile) {
    file = fopen(WriteScratchFile("input.o", bytes).c_str(), "rb");
    SetInput(file);
  } else {
    SetInputBuffer(bytes.data(), bytes.size());
  }
  std::string message;
  try {
    // The first failure abandons the remaining steps, including any expectations after it, which
    // is why callers must also check the returned message.
    steps();
  } catch (const Failure& failure) {
    message = failure.what();
  }
  failhook = nullptr;
  if (file != nullptr) fclose(file);
  ResetSkarvel();
  return message;
}

}  // namespace

TEST(ByteInput, LittleEndianValues) {
  for (bool fromfile : {false, true}) {
    SCOPED_TRACE(fromfile ? "file" : "memory");
    // The explicit length 12 is needed because the literal holds zero bytes, at which a plain C
    // string would end.
    const std::string bytes("\xFE\xFF\x05\x01\x00\x00\x00\x00\x00\x80\xFF\xFF", 12);
    const std::string message = OnInput(bytes, fromfile, [] {
      EXPECT_EQ(ReadShort(), -2);
      Seek(0);
      EXPECT_EQ(ReadByte(), 254);
      EXPECT_EQ(ReadByte(), 255);
      EXPECT_EQ(ReadInt(), 261);
      // Bytes 6 to 9 are 00 00 00 80, the lowest int. It is written as a subtraction because
      // 2147483648 does not fit an int literal.
      EXPECT_EQ(ReadInt(), -2147483647 - 1);
      EXPECT_EQ(Tell(), 10);
      EXPECT_EQ(static_cast<int>(ReadShort()), -1);
      // From 12, after the last short, back to 6.
      Skip(-6);
      EXPECT_EQ(Tell(), 6);
      byte two[2];
      Read(two, 2);
      EXPECT_EQ(two[0], 0);
      EXPECT_EQ(two[1], 0);
    });
    EXPECT_EQ(message, "");
  }
}

TEST(ByteInput, FailureMessages) {
  const std::string bytes("\x01\x02\x03", 3);
  struct Case {
    const char* name;
    void (*steps)();
    std::string message;
  };
  const std::vector<Case> cases = {
      {"read_4_with_3_left", [] { ReadInt(); }, ReadFailure(4)},
      {"read_2_with_1_left", [] { Seek(2), ReadShort(); }, ReadFailure(2)},
      {"seek_negative", [] { Seek(-4); }, "Failed to seek to offset -4: Invalid argument"},
      {"skip_before_start", [] { Skip(-1); }, "Failed to seek to offset -1: Invalid argument"},
      {"seek_past_end_then_read", [] { Seek(1000), ReadByte(); }, ReadFailure(1)},
      {"seek_to_end_then_read", [] { Seek(3), ReadByte(); }, ReadFailure(1)},
      {"read_after_window_is_used_up", [] { ReadByte(), ReadByte(), ReadByte(), ReadByte(); },
       ReadFailure(1)},
      {"scan_without_zero", [] { ScanToZero(-1); }, ReadFailure(1)},
      {"skip_values_past_end", [] { SkipValues(1, 4); }, ReadFailure(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool fromfile : {false, true}) {
      // Memory and file input must give the same text, including the system's "Invalid argument"
      // wording.
      EXPECT_EQ(OnInput(bytes, fromfile, c.steps), c.message);
    }
  }
  // Seeking beyond the end is no failure by itself.
  EXPECT_EQ(OnInput(bytes, true, [] { Seek(1 << 30); }), "");
}

TEST(ByteInput, ReaderFollowsTheFileAcrossRefills) {
  // A megabyte of known bytes read in pieces that straddle every window
  // size, after seeks back, forward and far away.
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto at = [&bytes](int64_t position, int size) {
    // Builds the expected value from the highest byte down, independently of the reader. The
    // unsigned char cast stops bytes from 0x80 up from sign-extending into the others.
    uint32_t value = 0;
    for (int k = size - 1; k >= 0; k--) {
      value = value << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(position) + k]);
    }
    return value;
  };
  const std::string message = OnInput(bytes, true, [&] {
    // A fixed seed repeats the same steps on every run. The first state is 1015568748, which
    // triggers neither seek and picks ReadByte at position 0.
    uint32_t state = 1;
    for (int step = 0; step < 200000; step++) {
      state = state * 1664525 + 1013904223;
      if (state % 7 == 0) Seek(static_cast<int>((state >> 8) % (bytes.size() - 8)));
      // Moves back by 0 to 4095 bytes, stopping at the start.
      if (state % 11 == 0) Seek(std::max(0, Tell() - static_cast<int>(state >> 20)));
      // Leaves at least 8 bytes ahead, so that even the 4-byte read cannot fail.
      if (Tell() > static_cast<int>(bytes.size()) - 8) Seek(0);
      const int64_t position = Tell();
      switch ((state >> 4) % 3) {
        case 0: ASSERT_EQ(ReadByte(), at(position, 1)); break;
        // The casts drop the sign, since the expected value is unsigned.
        case 1: ASSERT_EQ(static_cast<uint16_t>(ReadShort()), at(position, 2)); break;
        default: ASSERT_EQ(static_cast<uint32_t>(ReadInt()), at(position, 4)); break;
      }
    }
    // One read of more than the largest window.
    std::string whole(bytes.size(), '\0');
    Seek(0);
    Read(whole.data(), static_cast<int>(whole.size()));
    EXPECT_EQ(whole, bytes);
  });
  EXPECT_EQ(message, "");
}

TEST(ByteInput, ScanToZero) {
  std::string bytes(10000, 'x');
  bytes[9000] = '\0';
  for (bool fromfile : {false, true}) {
    EXPECT_EQ(OnInput(bytes, fromfile, [] {
                Seek(100);
                // Returns the position of the zero byte, but leaves the input just after it.
                EXPECT_EQ(ScanToZero(-1), 9000);
                EXPECT_EQ(Tell(), 9001);
                Seek(5);
                // No zero lies between 5 and 6000, so the limit is returned and the position stays
                // on it, not one past.
                EXPECT_EQ(ScanToZero(6000), 6000);  // stops where told
                EXPECT_EQ(Tell(), 6000);
              }),
              "");
  }
}
