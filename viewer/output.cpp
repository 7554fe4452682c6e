/*
 * Collects text in one static buffer and hands it in blocks to a descriptor, a string or nowhere.
 * Writers either copy bytes in through PrintBytes or format in place between Reserve and Commit;
 * both advance the shared outputpos, and FlushOutput passes on what lies before it. The first
 * write error sticks in outputerror, and later flushes drop their bytes until a target is chosen
 * again. Text reaches the target only on a flush, so a run has to end with FinishOutput.
 */
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

enum OutputTarget { TARGET_DESCRIPTOR, TARGET_STRING, TARGET_NOWHERE };

char outputbuffer[OUTPUT_BUFFER_SIZE];
OutputTarget outputtarget = TARGET_DESCRIPTOR;
int outputfd = 1;
std::string* outputsink = nullptr;
int outputerror = 0;  // errno of the first failed write, 0 while all went well

// Rewinds without writing: bytes still pending for the previous target are lost unless it was
// flushed first.
void StartOutput(OutputTarget target) {
  outputtarget = target;
  outputerror = 0;
  outputpos = outputbuffer;
}

void WriteToDescriptor(const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t written = write(outputfd, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      outputerror = errno;
      return;
    }
    if (written == 0) {  // no progress and no error: treat it as a full device
      outputerror = ENOSPC;
      return;
    }
    // write may take only part of the block; the next round goes on from the first byte not taken.
    bytes += written;
    n -= static_cast<size_t>(written);
  }
}

inline int CountDigits32(uint32_t value) {
  if (value < 100000) {
    return value < 100 ? (value < 10 ? 1 : 2) : value < 1000 ? 3 : value < 10000 ? 4 : 5;
  }
  return value < 10000000 ? (value < 1000000 ? 6 : 7)
                          : value < 100000000 ? 8 : value < 1000000000 ? 9 : 10;
}

// Writes the digits of `value` ending just before `end`, two at a time
// (in 32-bit arithmetic where the value allows it: it divides faster).
template <typename Unsigned> inline void WriteDigitsBefore(char* end, Unsigned value) {
  // 12345 puts down 45, then 23, and leaves 1 for the single-digit branch; 0 goes straight there
  // and gives one '0'.
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, digitpairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(end - 2, digitpairs + 2 * value, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

}  // namespace

const char digitpairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* outputpos = outputbuffer;
char* outputend = outputbuffer + OUTPUT_BUFFER_SIZE;

void OutputToDescriptor(int fd) {
  outputfd = fd;
#ifdef F_SETPIPE_SZ
  // A pipe takes the buffer in fewer, larger steps when it can hold all of
  // it; where the system refuses (or fd is no pipe), the default serves.
  fcntl(fd, F_SETPIPE_SZ, static_cast<int>(OUTPUT_BUFFER_SIZE));
#endif
  StartOutput(TARGET_DESCRIPTOR);
}

void OutputToString(std::string* sink) {
  // Only the pointer is kept, so the string must outlive the last flush into it.
  outputsink = sink;
  StartOutput(TARGET_STRING);
}

void OutputToNowhere() { StartOutput(TARGET_NOWHERE); }

void FlushOutput() {
  const size_t n = static_cast<size_t>(outputpos - outputbuffer);
  // Rewound whatever the write's outcome, so Reserve and PrintBytes find the whole buffer free
  // even after a failure.
  outputpos = outputbuffer;
  if (n == 0 || outputerror != 0) return;
  switch (outputtarget) {
    case TARGET_DESCRIPTOR:
      WriteToDescriptor(outputbuffer, n);
      break;
    case TARGET_STRING:
      outputsink->append(outputbuffer, n);
      break;
    case TARGET_NOWHERE:
      break;
  }
}

int FinishOutput() {
  FlushOutput();
  return outputerror;
}

void PrintBytes(const void* bytes, size_t n) {
  const char* from = static_cast<const char*>(bytes);
  while (n > 0) {
    size_t room = static_cast<size_t>(outputend - outputpos);
    if (room == 0) {
      FlushOutput();
      room = OUTPUT_BUFFER_SIZE;
    }
    const size_t piece = n < room ? n : room;
    std::memcpy(outputpos, from, piece);
    outputpos += piece;
    from += piece;
    n -= piece;
  }
}

void Print(const char* text) { PrintBytes(text, std::strlen(text)); }

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args; the formatting pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t need = static_cast<size_t>(n) + 1;  // vsnprintf ends with a zero byte
    if (need <= OUTPUT_BUFFER_SIZE) {
      char* p = Reserve(need);
      std::vsnprintf(p, need, format, again);
      // Leaves the zero byte outside the committed text, where the next writer overwrites it.
      Commit(p + n);
    } else {
      std::string text(need, '\0');
      std::vsnprintf(text.data(), need, format, again);
      PrintBytes(text.data(), static_cast<size_t>(n));
    }
  }
  va_end(again);
}

char* FormatWideInt(char* p, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *p++ = '-';
    // Negated as unsigned, so INT64_MIN gives 2^63 without signed overflow.
    magnitude = ~magnitude + 1;
  }
  if (magnitude <= UINT32_MAX) {
    const auto small = static_cast<uint32_t>(magnitude);
    char* end = p + CountDigits32(small);
    WriteDigitsBefore(end, small);
    return end;
  }
  // Values above UINT32_MAX have at least ten digits: 12345678901234 leaves 1234, whose four
  // rounds make 14.
  int count = 10;
  for (uint64_t rest = magnitude / 10000000000ULL; rest > 0; rest /= 10) count++;
  WriteDigitsBefore(p + count, magnitude);
  return p + count;
}

void PrintCut(int64_t offset) {
  char* p = Reserve(128);
  p = FormatLiteral(p, "** cut: the item at file offset ");
  p = FormatInt(p, offset);
  p = FormatLiteral(p, " does not fit in the file\n");
  Commit(p);
}

void PrintStalledWalk(int64_t offset, int32_t size) {
  // Nothing below checks bounds: 82 literal bytes, up to 20 for the offset and 11 for the size fit
  // in 128.
  char* p = Reserve(128);
  p = FormatLiteral(p, "** cut: the chunk at file offset ");
  p = FormatInt(p, offset);
  p = FormatLiteral(p, " has size ");
  p = FormatInt(p, size);
  p = FormatLiteral(p, ", which does not move the walk forward\n");
  Commit(p);
}
