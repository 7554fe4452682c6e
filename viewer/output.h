// Buffered output of the viewer. Everything the viewer prints, messages
// included, goes through one buffer that is written out in large blocks;
// the dumps format numbers straight into it instead of calling printf per
// field. A failed write is remembered and reported by FinishOutput, and
// whatever is printed after it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

constexpr size_t OUTPUT_BUFFER_SIZE = size_t{1} << 20;
// Room that a dump may take with one Reserve: enough for any line whose
// length does not depend on the file's strings.
constexpr size_t OUTPUT_LINE_ROOM = 4096;

// The free part of the buffer: [outputpos, outputend).
extern char* outputpos;
extern char* outputend;

// Where the buffer goes when it is full or finished: a file descriptor, a
// string (in-process runs and tests) or nowhere. Each also clears a
// remembered write failure.
void OutputToDescriptor(int fd);
void OutputToString(std::string* sink);
void OutputToNowhere();

// Writes out the buffer and empties it.
void FlushOutput();
// Flushes; returns 0, or the error number of the first write that failed.
int FinishOutput();

// At least `n` (at most OUTPUT_BUFFER_SIZE) free bytes: write up to n bytes
// from the returned pointer, then hand the new end to Commit.
inline char* Reserve(size_t n) {
  if (static_cast<size_t>(outputend - outputpos) < n) FlushOutput();
  return outputpos;
}
inline void Commit(char* end) { outputpos = end; }

void PrintBytes(const void* bytes, size_t n);
void Print(const char* text);
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formatting into reserved room; each returns the end of what it wrote.
// The dumps spend most of their time here, so the common cases (small
// operands, offsets of up to 8 digits) are inline.

// Two decimal digits per entry: "00", "01", ... "99".
extern const char digitpairs[201];

char* FormatWideInt(char* p, int64_t value);

// "%d" (up to 20 bytes).
inline char* FormatInt(char* p, int64_t value) {
  const auto magnitude = static_cast<uint64_t>(value);
  if (magnitude < 10) {
    *p = static_cast<char>('0' + magnitude);
    return p + 1;
  }
  if (magnitude < 100) {
    std::memcpy(p, digitpairs + 2 * magnitude, 2);
    return p + 2;
  }
  return FormatWideInt(p, value);
}

// "%08d" for value >= 0.
inline char* FormatPadded8(char* p, int64_t value) {
  const auto magnitude = static_cast<uint64_t>(value);
  if (magnitude >= 100000000) return FormatWideInt(p, value);
  const auto high = static_cast<uint32_t>(magnitude / 10000);
  const auto low = static_cast<uint32_t>(magnitude % 10000);
  std::memcpy(p, digitpairs + size_t{2} * (high / 100), 2);
  std::memcpy(p + 2, digitpairs + size_t{2} * (high % 100), 2);
  std::memcpy(p + 4, digitpairs + size_t{2} * (low / 100), 2);
  std::memcpy(p + 6, digitpairs + size_t{2} * (low % 100), 2);
  return p + 8;
}
inline char* FormatText(char* p, const char* text, size_t n) {
  std::memcpy(p, text, n);
  return p + n;
}
template <size_t N> inline char* FormatLiteral(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// The notices of a dump, range or walk that stops early: `offset` is the
// file offset where the item that could not be read whole begins.
void PrintCut(int64_t offset);
void PrintStalledWalk(int64_t offset, int32_t size);
