/*
 * Buffers text, passes it on to a sink and turns integers and chunk ids into characters.
 * WriteText, WriteFormat and the heading place bytes at pos; a full buffer goes through FlushText
 * to WriteToSink, which picks the way out by the sink's kind. The error field ties the steps
 * together: once it is nonzero, WriteToSink drops its input while the buffer keeps emptying, so
 * callers need no check after each write. OpenText must have succeeded before the first write, and
 * FinishText or CloseText must come last, since the final bytes stay in the buffer until a flush.
 */
#include "textout/textout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <new>

namespace acs {

namespace {

// write may take only part of the block, so the loop moves on by what was taken: if 60 of 100
// bytes go out, the next call gets the other 40.
void WriteToDescriptor(TextOut& out, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t written = write(out.sink.fd, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      return;
    }
    if (written == 0) {  // no progress and no error: treat it as a full device
      out.error = ENOSPC;
      return;
    }
    bytes += written;
    n -= static_cast<size_t>(written);
  }
}

void WriteToSink(TextOut& out, const char* bytes, size_t n) {
  // Stopping on an earlier error keeps the first failure as the one reported and keeps later text
  // from landing after a gap.
  if (n == 0 || out.error != 0) return;
  switch (out.sink.kind) {
    case SINK_DESCRIPTOR:
      WriteToDescriptor(out, bytes, n);
      break;
    case SINK_FILE:
      // errno is cleared first so that a value left by some earlier call is not reported as this
      // failure; EIO stands in when fwrite sets none.
      errno = 0;
      if (std::fwrite(bytes, 1, n, out.sink.file) != n) out.error = errno != 0 ? errno : EIO;
      break;
    case SINK_STRING:
      out.sink.text->append(bytes, n);
      break;
    case SINK_NOWHERE:
      break;
  }
}

// The count fixes where WriteDigitsBefore ends, so it must be exact: one too few would put a digit
// in front of p. 99999 gives 5 and 100000 gives 6.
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
  // 12345 writes "45", then "23", and leaves 1 for the single digit below; a value of 0 skips the
  // loop and still gives "0".
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(end - 2, digit_pairs + 2 * value, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

}  // namespace

const char digit_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

bool OpenText(TextOut* out, Sink sink, size_t capacity) {
  // Reserve flushes once and then relies on the empty buffer to hold any permitted request, so a
  // smaller capacity is raised.
  if (capacity < MAX_RESERVE) capacity = MAX_RESERVE;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (buffer == nullptr) return false;
  out->buffer = std::move(buffer);
  out->capacity = capacity;
  out->pos = out->buffer.get();
  out->end = out->pos + capacity;
  out->sink = sink;
  out->error = 0;
  return true;
}

void FlushText(TextOut& out) {
  char* const start = out.buffer.get();
  // pos[-1] exists only when something is buffered; an empty flush must leave last_flushed alone.
  // The count is taken before the write, so bytes dropped after an error are counted too.
  if (out.pos != start) {
    out.flushed += out.pos - start;
    out.last_flushed = out.pos[-1];
  }
  WriteToSink(out, start, static_cast<size_t>(out.pos - start));
  // The buffer is emptied even after a failed write, so Reserve and WriteText find room again.
  out.pos = start;
}

int FinishText(TextOut& out) {
  if (out.buffer != nullptr) FlushText(out);
  if (out.sink.kind == SINK_FILE && out.sink.file != nullptr) {
    // stdio keeps a buffer of its own, so a failed write may show up only at this fflush.
    errno = 0;
    if (std::fflush(out.sink.file) != 0 && out.error == 0) out.error = errno != 0 ? errno : EIO;
    if (out.error == 0 && std::ferror(out.sink.file)) out.error = EIO;
  }
  return out.error;
}

int CloseText(TextOut& out) {
  FinishText(out);
  if (out.sink.kind == SINK_FILE && out.sink.file != nullptr && out.sink.file != stdout) {
    if (std::fclose(out.sink.file) != 0 && out.error == 0) out.error = errno;
  } else if (out.sink.kind == SINK_DESCRIPTOR && out.sink.fd > STDOUT_FILENO) {
    if (close(out.sink.fd) != 0 && out.error == 0) out.error = errno;
  }
  // With the sink forgotten, a second CloseText closes nothing twice and returns the same error.
  out.sink = NowhereSink();
  return out.error;
}

void OccupyClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, as the ones below it are open.
    const int opened = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY));
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void RequestPipeBuffer(int fd, size_t size) {
#ifdef F_SETPIPE_SZ
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
  }
#else
  (void)fd;
  (void)size;
#endif
}

void WriteText(TextOut& out, const void* bytes, size_t n) {
  const char* from = static_cast<const char*>(bytes);
  while (n > 0) {
    size_t room = static_cast<size_t>(out.end - out.pos);
    // The flush waits until more bytes are at hand, so text that just fills the buffer stays in
    // it. With 30 bytes free, 100 bytes go in as 30 and then 70.
    if (room == 0) {
      FlushText(out);
      room = out.capacity;
    }
    const size_t piece = n < room ? n : room;
    std::memcpy(out.pos, from, piece);
    out.pos += piece;
    from += piece;
    n -= piece;
  }
}

void WriteFormat(TextOut& out, const char* format, ...) {
  // The text is formatted twice, first only to measure it. The first pass uses up args, hence the
  // copy for the second. A negative or zero length writes nothing.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t need = static_cast<size_t>(n) + 1;  // vsnprintf ends with a zero byte
    if (need <= MAX_RESERVE) {
      char* p = Reserve(out, need);
      std::vsnprintf(p, need, format, again);
      // Committing at p + n leaves the zero byte outside the text, where the next write covers it.
      Commit(out, p + n);
    } else {
      std::string text(need, '\0');
      std::vsnprintf(text.data(), need, format, again);
      WriteText(out, text.data(), static_cast<size_t>(n));
    }
  }
  va_end(again);
}

char* FormatChunkId(char* p, const char id[4]) {
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = 0; i < 4; i++) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      *p++ = static_cast<char>(c);
    } else {
      *p++ = '\\';
      *p++ = 'x';
      *p++ = hex[c >> 4];
      *p++ = hex[c & 15];
    }
  }
  return p;
}

char* FormatWideInt(char* p, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *p++ = '-';
    // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude does not
    // fit an int64; -5 becomes 5.
    magnitude = ~magnitude + 1;
  }
  if (magnitude <= UINT32_MAX) {
    const auto small = static_cast<uint32_t>(magnitude);
    char* end = p + CountDigits32(small);
    WriteDigitsBefore(end, small);
    return end;
  }
  // A value above UINT32_MAX has at least ten digits, so counting starts there: 12345678901 leaves
  // a rest of 1, one turn, and the count is 11.
  int count = 10;
  for (uint64_t rest = magnitude / 10000000000ULL; rest > 0; rest /= 10) count++;
  WriteDigitsBefore(p + count, magnitude);
  return p + count;
}

void WriteInputHeading(TextOut& out, const char* name, size_t length, bool first) {
  if (!first) WriteLiteral(out, "\n");
  WriteLiteral(out, "==> ");
  WriteText(out, name, length);
  WriteLiteral(out, " <==\n");
}

}  // namespace acs
