// The disassembler's two streams: positioned reads of bytes and
// little-endian integers from the object file, and buffered writes to the
// listing and to standard output.
//
// Every seek or read either succeeds completely or ends the process with a
// one-line message on standard error and status 1, so no caller checks a
// result. All failure exits go through Fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

typedef unsigned char byte;

// The input path as given on the command line (for the loader's message).
extern const char* inputfilename;
// The object file and the listing stream (standard output or a file).
extern FILE* input;
extern FILE* output;

void SetInput(FILE* file);
// Reads the object file from memory instead of a stream (in-process runs:
// tests, fuzzing, benchmarks). The bytes must outlive the run.
void SetInputBuffer(const void* data, size_t size);
void SetOutput(FILE* file);
// Writes out the listing and closes it, unless it is standard output; a
// failed write or close ends the process.
void CloseOutput();
// Writes out everything meant for standard output and flushes it; a failed
// write ends the process with "Failed to close output: %s".
void FinishStandardOutput();

// The size of the input in bytes, or -1 when it cannot be known (a pipe).
int64_t InputSize();

int Tell();
void Seek(int offset);
void Skip(int offset);
void Read(void* data, int size);
byte ReadByte();
short ReadShort();
int ReadInt();
// Moves over `count` values of `size` bytes (at most 4) as that many reads
// would, failing the same way where they run past the end of the file, but
// without reading them when the size of the file is known.
void SkipValues(int64_t count, int size);
// Reads up to and including the next zero byte without keeping the bytes,
// stopping early at `stop` (a position known to lie on a zero-terminated
// run). Returns the position where it stopped. Running into the end of the
// file is the read failure for 1 byte, as for a ReadByte loop.
int64_t ScanToZero(int64_t stop);

// Formatted write to the listing.
void Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted write to standard output, in order with the listing when the
// listing goes there too.
void WriteStandard(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the message on standard error (no newline is added), writes out
// what was buffered for standard output and the listing, and ends the
// process with status 1. When `failhook` is set it is called with the
// message in place of ending the process; it must not return (a fuzz or
// test harness longjmps or throws out of it).
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern void (*failhook)(const char* message);

// Forgets both streams and everything buffered, so that another input can be
// read in the same process.
void ResetFile();

// ---------------------------------------------------------------------------
// Buffered streams. The fast paths are inline; the rest lives in file.cpp.

// The input window: bytes [windowstart, windowend) of the file are at
// `window`; the current position is windowoffset + (cursor - window).
struct InputWindow {
  const byte* window = nullptr;
  const byte* cursor = nullptr;
  const byte* limit = nullptr;
  int64_t windowoffset = 0;
};
extern InputWindow inputwindow;

byte ReadByteSlow();
short ReadShortSlow();
int ReadIntSlow();

inline byte ReadByte() {
  if (inputwindow.cursor < inputwindow.limit) return *inputwindow.cursor++;
  return ReadByteSlow();
}

inline short ReadShort() {
  if (inputwindow.limit - inputwindow.cursor >= 2) {
    const byte* p = inputwindow.cursor;
    inputwindow.cursor += 2;
    return static_cast<short>(static_cast<uint16_t>(p[0] | p[1] << 8));
  }
  return ReadShortSlow();
}

inline int ReadInt() {
  if (inputwindow.limit - inputwindow.cursor >= 4) {
    const byte* p = inputwindow.cursor;
    inputwindow.cursor += 4;
    return static_cast<int>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
  }
  return ReadIntSlow();
}

inline int64_t Position() {
  return inputwindow.windowoffset + (inputwindow.cursor - inputwindow.window);
}

inline int Tell() { return static_cast<int>(static_cast<uint32_t>(Position())); }

// An output stream: text is gathered in `data` and handed to `file` in big
// blocks. `error` keeps the error number of the first failed write.
struct OutStream {
  FILE* file = nullptr;
  char* data = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  int error = 0;
};
extern OutStream* listing;  // where the listing goes

void FlushStream(OutStream* stream);

// Room for at least `size` more bytes; returns where they go. `size` must
// not exceed the stream's capacity (text of any length goes through
// WriteText).
inline char* Reserve(OutStream* stream, size_t size) {
  if (stream->capacity - stream->used < size) FlushStream(stream);
  return stream->data + stream->used;
}

inline void Commit(OutStream* stream, const char* end) {
  stream->used = static_cast<size_t>(end - stream->data);
}

// The longest text an int takes: "-2147483648".
constexpr size_t MAX_NUMBER_TEXT = 11;

// Decimal text of `value` at `out`; returns the end. The digits are written
// in place, last first, once their number is known.
inline char* FormatNumber(char* out, int value) {
  static const char digitpairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  uint32_t n = static_cast<uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    n = 0u - n;
  }
  int digits = 1;
  for (uint32_t rest = n; rest >= 10; rest /= 10) digits++;
  char* end = out + digits;
  char* p = end;
  while (n >= 100) {
    const uint32_t pair = (n % 100) * 2;
    n /= 100;
    *--p = digitpairs[pair + 1];
    *--p = digitpairs[pair];
  }
  if (n >= 10) {
    const size_t pair = size_t{n} * 2;
    *--p = digitpairs[pair + 1];
    *--p = digitpairs[pair];
  } else {
    *--p = static_cast<char>('0' + n);
  }
  return end;
}

inline char* CopyText(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

// Text of any length.
void WriteText(OutStream* stream, const char* text, size_t length);
