/*
 * Turns a file descriptor or a block of memory into one positioned byte source, and gathers output
 * text into large blocks. On the input side, reads consume a shared window; when it runs out,
 * Refill loads more at the current position, while seeks just move or empty the window. On the
 * output side, text collects in one of two static streams, and a write error is remembered there
 * until CloseOutput or FinishStandardOutput reports it. An input has to be set before the first
 * read, and ResetFile returns this state to its start for another run.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

const char* inputfilename = nullptr;
FILE* input = nullptr;
FILE* output = nullptr;
void (*failhook)(const char* message) = nullptr;
InputWindow inputwindow;

namespace {

enum InputKind {
  INPUT_NONE,
  INPUT_FILE,    // read through the descriptor of `input`
  INPUT_MEMORY,  // the whole file is in memory
};

// A read that continues where the previous fill ended doubles the next fill
// up to MAX_FILL; any other read (after a seek elsewhere) fills only
// MIN_FILL bytes, so that many small bodies scattered over a large file cost
// a small read each instead of a large one.
constexpr size_t MIN_FILL = 4096;
constexpr size_t MAX_FILL = size_t{256} * 1024;

InputKind inputkind = INPUT_NONE;
int inputfd = -1;
bool inputseekable = false;
// Stays -1 unless the input is a regular file or memory; SkipValues then falls back to reading the
// values.
int64_t inputsize = -1;
const byte* memorydata = nullptr;
size_t memorysize = 0;
byte readbuffer[MAX_FILL];
// The size the last fill asked for, which may exceed what it got. Together with lastfillend it
// decides whether the next fill doubles.
size_t lastfill = 0;
int64_t lastfillend = -1;

constexpr size_t STREAM_CAPACITY = 1 << 20;
char standardbuffer[STREAM_CAPACITY];
char listingbuffer[STREAM_CAPACITY];
OutStream standardstream{stdout, standardbuffer, 0, STREAM_CAPACITY, 0};
OutStream listingstream{nullptr, listingbuffer, 0, STREAM_CAPACITY, 0};

// Static, so the pointer handed to failhook stays valid after the hook leaves by a longjmp or a
// throw.
std::string failmessage;

const char* const ENDOFFILE = "unexpected end of file";

[[noreturn]] void FailRead(int size, const char* reason) {
  Fail("Failed to read %d bytes: %s", size, reason);
}

// Fills the window from the current position when it is used up. Fails the
// read of `requested` bytes when not a single byte is left.
void Refill(int requested) {
  // Taken first, because Position() is computed from the window fields that are overwritten below.
  const int64_t position = Position();
  if (inputkind == INPUT_MEMORY) {
    if (position < static_cast<int64_t>(memorysize)) {
      inputwindow.window = memorydata;
      inputwindow.windowoffset = 0;
      inputwindow.cursor = memorydata + position;
      inputwindow.limit = memorydata + memorysize;
      return;
    }
    FailRead(requested, ENDOFFILE);
  }
  if (inputkind == INPUT_NONE) FailRead(requested, strerror(EBADF));

  // After a seek elsewhere the fill is 4096 bytes; reading straight on gives 8192, 16384 and so
  // on, reaching 262144 at the sixth doubling.
  const bool sequential = position == lastfillend;
  const size_t fill = sequential ? std::min(lastfill * 2, MAX_FILL) : MIN_FILL;
  inputwindow.window = readbuffer;
  inputwindow.windowoffset = position;
  inputwindow.cursor = readbuffer;
  size_t have = 0;
  while (have < fill) {
    const ssize_t n = inputseekable ? pread(inputfd, readbuffer + have, fill - have,
                                            static_cast<off_t>(position) + static_cast<off_t>(have))
                                    : read(inputfd, readbuffer + have, fill - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // Bytes gathered before the error are dropped: the window is left empty at the same
      // position.
      inputwindow.limit = readbuffer;
      FailRead(requested, strerror(error));
    }
    // End of file ends the fill early. Whatever was read before it is still served, and the read
    // fails below if that is nothing.
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  inputwindow.limit = readbuffer + have;
  lastfill = std::max(fill, MIN_FILL);
  lastfillend = position + static_cast<int64_t>(have);
  if (have == 0) FailRead(requested, ENDOFFILE);
}

__attribute__((format(printf, 2, 0))) void WriteFormatted(OutStream* stream, const char* format,
                                                          va_list args) {
  // The first vsnprintf uses up `args`, so a second pass over the same arguments needs its own
  // copy.
  va_list again;
  va_copy(again, args);
  size_t room = stream->capacity - stream->used;
  int length = vsnprintf(stream->data + stream->used, room, format, args);
  // Strictly less, because vsnprintf also needs a byte for its terminator. With 10 bytes of room a
  // text of 10 characters is cut off; `used` has not moved, so the cut text is overwritten when
  // the whole text goes through WriteText.
  if (length >= 0 && static_cast<size_t>(length) < room) {
    stream->used += static_cast<size_t>(length);
  } else if (length >= 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, again);
    WriteText(stream, text.data(), static_cast<size_t>(length));
  }
  va_end(again);
}

// Puts the input at `target`, which is not negative.
void MoveTo(int64_t target) {
  // The window's end counts as inside. With 500 bytes held from offset 1000, targets 1000 to 1500
  // just move the cursor, and 1500 leaves nothing to read until the next fill; 1501 discards the
  // window.
  if (target >= inputwindow.windowoffset &&
      target - inputwindow.windowoffset <= inputwindow.limit - inputwindow.window) {
    inputwindow.cursor = inputwindow.window + (target - inputwindow.windowoffset);
    return;
  }
  // Outside the window: an empty window at the target; the next read fills it.
  inputwindow.limit = inputwindow.cursor = inputwindow.window;
  inputwindow.windowoffset = target;
}

}  // namespace

OutStream* listing = &standardstream;

void SetInput(FILE* file) {
  input = file;
  inputkind = INPUT_FILE;
  inputfd = fileno(file);
  // lseek fails on a pipe. Such input is read in order with read(), while seekable input uses
  // pread at explicit positions, independent of the descriptor's own offset.
  inputseekable = lseek(inputfd, 0, SEEK_CUR) >= 0;
  struct stat st {};
  inputsize = fstat(inputfd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  inputwindow = {readbuffer, readbuffer, readbuffer, 0};
  lastfill = 0;
  lastfillend = -1;
}

void SetInputBuffer(const void* data, size_t size) {
  input = nullptr;
  inputkind = INPUT_MEMORY;
  memorydata = static_cast<const byte*>(data);
  memorysize = size;
  inputsize = static_cast<int64_t>(size);
  inputwindow = {memorydata, memorydata, memorydata + size, 0};
}

int64_t InputSize() { return inputsize; }

void SetOutput(FILE* file) {
  output = file;
  // A pipe takes the listing in blocks of the stream's size instead of the
  // system's default 64 KiB, which saves most of the switches to the
  // reader. Where the system refuses, the default stays.
#ifdef F_SETPIPE_SZ
  struct stat st {};
  const int fd = fileno(file);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(STREAM_CAPACITY));
  }
#endif
  if (file == stdout) {
    listing = &standardstream;
  } else {
    listingstream.file = file;
    listing = &listingstream;
  }
}

// After the first failure, or without a file, the text is discarded. `used` returns to 0 in every
// case, so writers find room again and need not check for errors.
void FlushStream(OutStream* stream) {
  if (stream->used > 0 && stream->file != nullptr && stream->error == 0 &&
      fwrite(stream->data, 1, stream->used, stream->file) != stream->used) {
    stream->error = errno != 0 ? errno : EIO;
  }
  stream->used = 0;
}

void CloseOutput() {
  if (listing == &standardstream) return;
  FlushStream(&listingstream);
  FILE* file = listingstream.file;
  // Cleared before fclose because Fail flushes both streams, and must not write to a FILE that is
  // already closed.
  listingstream.file = nullptr;
  int error = listingstream.error;
  // fclose writes out what stdio still holds, so an error may first appear here. An earlier write
  // error takes precedence.
  if (fclose(file) != 0 && error == 0) error = errno;
  output = nullptr;
  if (error != 0) Fail("Failed to close output: %s", strerror(error));
}

void FinishStandardOutput() {
  FlushStream(&standardstream);
  int error = standardstream.error;
  // Cleared so that a stale error number is not reported if fflush fails without setting one; EIO
  // stands in then.
  errno = 0;
  if (fflush(stdout) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0 && ferror(stdout)) error = EIO;
  if (error != 0) {
    standardstream.file = nullptr;  // nothing more goes there
    Fail("Failed to close output: %s", strerror(error));
  }
}

void Seek(int offset) {
  if (offset < 0) Fail("Failed to seek to offset %d: %s", offset, strerror(EINVAL));
  if (inputkind == INPUT_FILE && !inputseekable) {
    Fail("Failed to seek to offset %d: %s", offset, strerror(ESPIPE));
  }
  // The target is not compared with the input's size: a seek past the end succeeds and the next
  // read fails.
  MoveTo(offset);
}

void Skip(int offset) {
  // The sum is unsigned so that it wraps instead of overflowing. From 2147483640, skipping 16
  // gives -2147483640, which Seek refuses as negative.
  Seek(static_cast<int>(static_cast<uint32_t>(Tell()) + static_cast<uint32_t>(offset)));
}

void Read(void* data, int size) {
  byte* out = static_cast<byte*>(data);
  int64_t remaining = size;
  while (remaining > 0) {
    // Passes the full size, not the remainder, so a 4-byte read with 2 bytes left reports 4 bytes.
    // A size of zero or less reads nothing.
    if (inputwindow.cursor == inputwindow.limit) Refill(size);
    const int64_t take = std::min<int64_t>(remaining, inputwindow.limit - inputwindow.cursor);
    std::memcpy(out, inputwindow.cursor, static_cast<size_t>(take));
    inputwindow.cursor += take;
    out += take;
    remaining -= take;
  }
}

void SkipValues(int64_t count, int size) {
  if (count <= 0) return;
  if (inputsize < 0 || (inputkind == INPUT_FILE && !inputseekable)) {
    byte value[4];
    for (int64_t i = 0; i < count; i++) Read(value, size);
    return;
  }
  // Computed in 64 bits, since `count` may exceed an int. From position 1000, 300 values of 4
  // bytes end at 2200: a file of 2200 bytes passes, one of 2199 fails with a message naming 4
  // bytes, as a single read would.
  const int64_t end = Position() + count * size;
  if (end > inputsize) FailRead(size, ENDOFFILE);
  MoveTo(end);
}

byte ReadByteSlow() {
  byte b;
  Read(&b, 1);
  return b;
}

// Reached when fewer than two bytes are left in the window; Read joins the halves of a value that
// lies across two fills. The bytes FF FF give -1.
short ReadShortSlow() {
  byte b[2];
  Read(b, 2);
  return static_cast<short>(static_cast<uint16_t>(b[0] | b[1] << 8));
}

int ReadIntSlow() {
  byte b[4];
  Read(b, 4);
  // Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more would not fit
  // a signed int. The bytes 10 27 00 00 give 10000.
  return static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

int64_t ScanToZero(int64_t stop) {
  for (;;) {
    const int64_t position = Position();
    if (position == stop) return stop;
    if (inputwindow.cursor == inputwindow.limit) Refill(1);
    const byte* end = inputwindow.limit;
    // Limits the search to the bytes before `stop`. A `stop` behind the position has no effect.
    if (stop > position && stop - position < end - inputwindow.cursor) {
      end = inputwindow.cursor + (stop - position);
    }
    const void* zero = std::memchr(inputwindow.cursor, 0, static_cast<size_t>(end - inputwindow.cursor));
    if (zero != nullptr) {
      // The position ends up after the zero, but the result is that of the zero itself. For "abc"
      // and its zero at 20, the result is 23 and reading goes on at 24; with `stop` at 22, both
      // are 22.
      inputwindow.cursor = static_cast<const byte*>(zero) + 1;
      return Position() - 1;
    }
    inputwindow.cursor = end;
  }
}

void WriteText(OutStream* stream, const char* text, size_t length) {
  while (length > 0) {
    // Flushes when the buffer is completely full, so text longer than the capacity passes through
    // in pieces.
    if (stream->used == stream->capacity) FlushStream(stream);
    const size_t take = std::min(length, stream->capacity - stream->used);
    std::memcpy(stream->data + stream->used, text, take);
    stream->used += take;
    text += take;
    length -= take;
  }
}

void Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(listing, format, args);
  va_end(args);
}

void WriteStandard(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(&standardstream, format, args);
  va_end(args);
}

void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first pass measures, the second writes. The message is built before any flush, since later
  // library calls may overwrite text that strerror returned.
  const int length = vsnprintf(nullptr, 0, format, args);
  failmessage.assign(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  vsnprintf(failmessage.data(), failmessage.size(), format, again);
  failmessage.pop_back();
  va_end(again);
  va_end(args);

  // What was written before the failure stays written.
  FlushStream(&standardstream);
  // A flush records its error instead of calling Fail, so failing here cannot recurse.
  FlushStream(&listingstream);
  fputs(failmessage.c_str(), stderr);
  fflush(stderr);
  if (failhook != nullptr) failhook(failmessage.c_str());
  exit(1);
}

// Closes no file and drops text still buffered. `failhook` is left as it is, so it also serves the
// next run.
void ResetFile() {
  inputfilename = nullptr;
  input = nullptr;
  output = nullptr;
  inputkind = INPUT_NONE;
  inputfd = -1;
  inputseekable = false;
  inputsize = -1;
  memorydata = nullptr;
  memorysize = 0;
  lastfill = 0;
  lastfillend = -1;
  inputwindow = {};
  standardstream = {stdout, standardbuffer, 0, STREAM_CAPACITY, 0};
  listingstream = {nullptr, listingbuffer, 0, STREAM_CAPACITY, 0};
  listing = &standardstream;
}
