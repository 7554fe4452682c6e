// The output layer of both tools: a buffer that text is formatted into in
// place and that goes out to its sink in large blocks, the number
// formatters, and the flush that keeps the first write error for the end of
// the run.
//
// A line is written from its parts, whose room WriteLine sums from their
// types at compile time:
//
//   WriteLine(out, "index=", value, '\n');
//
// The measured hot loops spell the same steps out: reserve room for the most
// the line can hold, format into it through a plain char pointer, commit
// the new end:
//
//   char* p = Reserve(out, LINE);   // LINE: a constexpr size, see LineRoom
//   p = FormatLiteral(p, "index=");
//   p = FormatInt(p, value);
//   *p++ = '\n';
//   Commit(out, p);
//
// Text whose length the file decides (names, strings, paths) goes through
// WriteText, which copies it piece by piece, however long it is.
//
// Nothing here is global: each run creates its streams (one heap buffer
// each) and passes them down. A failed write is remembered in the stream;
// everything written after it is dropped, and FinishText reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace acs {

// Where a stream's bytes go.
enum SinkKind : uint8_t {
  SINK_NOWHERE,     // dropped (runs that only want the status)
  SINK_DESCRIPTOR,  // write(2) to a file descriptor, retried on EINTR
  SINK_FILE,        // fwrite to a stdio stream
  SINK_STRING,      // appended to a std::string (in-process runs, tests, fuzzing)
};

struct Sink {
  SinkKind kind = SINK_NOWHERE;
  int fd = -1;                  // SINK_DESCRIPTOR
  FILE* file = nullptr;         // SINK_FILE
  std::string* text = nullptr;  // SINK_STRING
};

inline Sink DescriptorSink(int fd) { return Sink{SINK_DESCRIPTOR, fd, nullptr, nullptr}; }
inline Sink FileSink(FILE* file) { return Sink{SINK_FILE, -1, file, nullptr}; }
inline Sink StringSink(std::string* text) { return Sink{SINK_STRING, -1, nullptr, text}; }
inline Sink NowhereSink() { return Sink{}; }

// The most that one Reserve may ask for; every stream's buffer holds at
// least this much. Line sizes are checked against it at compile time
// (LineRoom).
constexpr size_t MAX_RESERVE = size_t{64} * 1024;
// The buffer size the tools use: the blocks a pipe or a file gets.
constexpr size_t TEXT_BUFFER_SIZE = size_t{1} << 20;

// One output stream. The free part of the buffer is [pos, end).
struct TextOut {
  char* pos = nullptr;
  char* end = nullptr;
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  Sink sink;
  int error = 0;  // errno of the first failed write or close; 0 while all went well
  // What has left the buffer so far, and its last byte: a driver that hands
  // the stream to one module after another asks where the last one ended.
  int64_t flushed = 0;
  char last_flushed = '\0';
};

// Bytes written to the stream so far, flushed or not.
inline int64_t TextWritten(const TextOut& out) {
  return out.flushed + (out.pos - out.buffer.get());
}
// The last byte written to the stream, or a zero byte before the first.
inline char LastWritten(const TextOut& out) {
  return out.pos != out.buffer.get() ? out.pos[-1] : out.last_flushed;
}

// A stream over `sink` with a buffer of `capacity` bytes (at least
// MAX_RESERVE), allocated here, once. Returns false, with no stream set up,
// when the buffer cannot be allocated.
bool OpenText(TextOut* out, Sink sink, size_t capacity = TEXT_BUFFER_SIZE);

// Writes out what is buffered and empties the buffer. After a failed write
// nothing more reaches the sink.
void FlushText(TextOut& out);

// Flushes; for a stdio sink also fflush()es it and checks its error flag.
// Returns 0, or the error number of the first write that failed.
int FinishText(TextOut& out);

// FinishText, then closes the sink's file (fclose or close; not for
// standard output's descriptor 1 or stdout, which stay open) and forgets it.
// Returns the first error of the writes or of the close.
int CloseText(TextOut& out);

// Asks the system for a pipe buffer of `size` bytes when `fd` is a pipe, so
// that a reader takes the output in fewer, larger steps. Where the system
// refuses, or fd is no pipe, nothing changes.
void RequestPipeBuffer(int fd, size_t size);

// Opens each of the descriptors 0 to 2 that is closed on /dev/null, so that
// no file a tool opens later takes its number (a listing file opened as
// descriptor 2 would receive the messages; an input opened as 1, the chunk
// list). Each is opened in the direction the tools do not use it in
// (standard input for writing, standard output and standard error for
// reading): reading or writing it then fails with EBADF as on the closed
// descriptor, and every message and status stays what it was. Called once,
// first thing, by each tool's entry.
void OccupyClosedStandardDescriptors();

// The two streams of a tool that writes both to standard output and to a
// listing: when the listing goes to standard output too, it is the same
// stream, so standard output's text stays before the listing, in the order
// it was written.
struct TextStreams {
  TextOut standard;
  TextOut listing_file;         // unused while listing_is_standard
  bool listing_is_standard = true;
};
inline TextOut& StandardText(TextStreams& streams) { return streams.standard; }
inline TextOut& ListingText(TextStreams& streams) {
  return streams.listing_is_standard ? streams.standard : streams.listing_file;
}

// ---------------------------------------------------------------------------
// Reserving room.

// `n` (at most MAX_RESERVE) free bytes at the returned pointer: format up to
// n bytes there, then hand the new end to Commit.
inline char* Reserve(TextOut& out, size_t n) {
  if (static_cast<size_t>(out.end - out.pos) < n) FlushText(out);
  return out.pos;
}
inline void Commit(TextOut& out, char* end) { out.pos = end; }

// A line's room, computed at compile time from what its fields can hold;
// a line that could outgrow one reservation does not compile.
consteval size_t LineRoom(size_t n) {
  if (n > MAX_RESERVE) throw "a line must fit in one reservation: write it in pieces";
  return n;
}

// The length of a literal without its zero byte.
template <size_t N> consteval size_t LiteralSize(const char (&)[N]) { return N - 1; }

// The most a formatter writes.
constexpr size_t INT32_TEXT = 11;    // "-2147483648"
constexpr size_t INT64_TEXT = 20;    // "-9223372036854775808"
constexpr size_t PADDED8_TEXT = 20;  // FormatPadded8 of any int64 (8 for 0 to 99999999)

// ---------------------------------------------------------------------------
// Formatters: each writes at p and returns the end of what it wrote. They
// are the hot path of both tools, so the common cases are inline.

// Two decimal digits per entry: "00", "01", ... "99".
extern const char digit_pairs[201];

char* FormatWideInt(char* p, int64_t value);

// "%d" of any int64 (at most INT64_TEXT bytes; INT32_TEXT for an int32).
inline char* FormatInt(char* p, int64_t value) {
  const auto magnitude = static_cast<uint64_t>(value);
  if (magnitude < 10) {
    *p = static_cast<char>('0' + magnitude);
    return p + 1;
  }
  if (magnitude < 100) {
    std::memcpy(p, digit_pairs + 2 * magnitude, 2);
    return p + 2;
  }
  return FormatWideInt(p, value);
}

// "%08d" for 0 to 99999999: eight digits, zero-padded; any other value
// prints as FormatInt does ("%08d" pads only to 8).
inline char* FormatPadded8(char* p, int64_t value) {
  const auto magnitude = static_cast<uint64_t>(value);
  if (magnitude >= 100000000) return FormatWideInt(p, value);
  const auto high = static_cast<uint32_t>(magnitude / 10000);
  const auto low = static_cast<uint32_t>(magnitude % 10000);
  std::memcpy(p, digit_pairs + size_t{2} * (high / 100), 2);
  std::memcpy(p + 2, digit_pairs + size_t{2} * (high % 100), 2);
  std::memcpy(p + 4, digit_pairs + size_t{2} * (low / 100), 2);
  std::memcpy(p + 6, digit_pairs + size_t{2} * (low % 100), 2);
  return p + 8;
}

// A chunk id's four bytes as text: a printable ASCII byte as itself, any
// other byte (and the backslash) as \xHH, so that no id byte goes raw to a
// terminal and every id reads back unambiguously. At most CHUNK_ID_TEXT bytes.
constexpr size_t CHUNK_ID_TEXT = size_t{4} * 4;  // \xHH for each byte
char* FormatChunkId(char* p, const char id[4]);

inline char* FormatText(char* p, const char* text, size_t n) {
  std::memcpy(p, text, n);
  return p + n;
}

template <size_t N> inline char* FormatLiteral(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// ---------------------------------------------------------------------------
// Whole writes.

// Bytes of any length, in pieces of what the buffer holds.
void WriteText(TextOut& out, const void* bytes, size_t n);
inline void WriteText(TextOut& out, const char* text) { WriteText(out, text, std::strlen(text)); }

// A name from the file in its printed form (textout/printablename.h).
void WritePrintableName(TextOut& out, const void* bytes, size_t n);

template <size_t N> inline void WriteLiteral(TextOut& out, const char (&text)[N]) {
  char* p = Reserve(out, N - 1);
  Commit(out, FormatLiteral(p, text));
}

// The line that names one of several inputs before its output, as head and
// tail write it: "==> NAME <==", after an empty line unless it is the first.
void WriteInputHeading(TextOut& out, const char* name, size_t length, bool first);

inline void WriteInt(TextOut& out, int64_t value) {
  char* p = Reserve(out, INT64_TEXT);
  Commit(out, FormatInt(p, value));
}

// printf-style text of any length (for messages; the dumps format in place).
void WriteFormat(TextOut& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Lines from their parts.
//
//   WriteLine(out, "index=", i, " params=", n, '\n');
//
// writes the parts one after the other, each as its type says: a string
// literal as its bytes without the zero byte, a char as itself, an integer
// in decimal ("%d"), Padded8{v} as "%08d", FixedBytes<N>{bytes} as its N
// bytes, ChunkIdText{id} as FormatChunkId writes it, Text{bytes, n} as the n
// bytes, PrintedName{bytes, n} as the name's printed form.
// The room of the fixed parts is summed from their types at compile time
// and reserved once, so the line costs what the hand-written
// Reserve/Format/Commit sequence costs and can never outgrow its
// reservation; Text of any length is copied in pieces. Pass only string
// literals as arrays: a char array is taken as a literal of its full length.

// "%08d" of a value (see FormatPadded8).
struct Padded8 {
  int64_t value;
};
// Bytes whose length the input decides: a name, a string, a path.
struct Text {
  const char* bytes;
  size_t size;
};
// A name from the file, escaped as textout/printablename.h says: control
// bytes and the backslash, so that it cannot end or forge a line.
struct PrintedName {
  const char* bytes;
  size_t size;
};
// Exactly N bytes, as they are (a chunk id's four).
template <size_t N> struct FixedBytes {
  const char* bytes;
};
// A chunk id's four bytes as FormatChunkId writes them.
struct ChunkIdText {
  const char* id;
};

template <class T> constexpr bool IS_FIXED_BYTES = false;
template <size_t N> constexpr bool IS_FIXED_BYTES<FixedBytes<N>> = true;
template <class T> constexpr size_t FIXED_BYTES_SIZE = 0;
template <size_t N> constexpr size_t FIXED_BYTES_SIZE<FixedBytes<N>> = N;

template <class T> constexpr bool IS_TEXT_PART = std::is_same_v<T, Text> || std::is_same_v<T, PrintedName>;

// The most a fixed part writes.
template <class T> consteval size_t PartRoom() {
  if constexpr (std::is_same_v<T, char>) {
    return 1;
  } else if constexpr (std::is_array_v<T>) {
    static_assert(std::is_same_v<std::remove_extent_t<T>, char>, "only char literals are text");
    return std::extent_v<T> - 1;
  } else if constexpr (std::is_same_v<T, Padded8>) {
    return PADDED8_TEXT;
  } else if constexpr (IS_FIXED_BYTES<T>) {
    return FIXED_BYTES_SIZE<T>;
  } else if constexpr (std::is_same_v<T, ChunkIdText>) {
    return CHUNK_ID_TEXT;
  } else {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "a part is a literal, a char, an integer, Padded8 or Text");
    static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(int64_t), "an unsigned 64-bit value does not print as \"%d\"");
    return sizeof(T) <= sizeof(int32_t) ? INT32_TEXT : INT64_TEXT;
  }
}

template <class T> inline char* FormatPart(char* p, const T& part) {
  if constexpr (std::is_same_v<T, char>) {
    *p = part;
    return p + 1;
  } else if constexpr (std::is_array_v<T>) {
    std::memcpy(p, part, std::extent_v<T> - 1);
    return p + std::extent_v<T> - 1;
  } else if constexpr (std::is_same_v<T, Padded8>) {
    return FormatPadded8(p, part.value);
  } else if constexpr (IS_FIXED_BYTES<T>) {
    std::memcpy(p, part.bytes, FIXED_BYTES_SIZE<T>);
    return p + FIXED_BYTES_SIZE<T>;
  } else if constexpr (std::is_same_v<T, ChunkIdText>) {
    return FormatChunkId(p, part.id);
  } else {
    return FormatInt(p, static_cast<int64_t>(part));
  }
}

template <class T> inline void WritePart(TextOut& out, const T& part) {
  if constexpr (std::is_same_v<T, PrintedName>) {
    WritePrintableName(out, part.bytes, part.size);
  } else if constexpr (IS_TEXT_PART<T>) {
    WriteText(out, part.bytes, part.size);
  } else {
    char* p = Reserve(out, PartRoom<T>());
    Commit(out, FormatPart(p, part));
  }
}

template <class... Parts> inline void WriteLine(TextOut& out, const Parts&... parts) {
  if constexpr ((!IS_TEXT_PART<Parts> && ...)) {
    // One reservation for the whole line.
    constexpr size_t room = LineRoom((PartRoom<Parts>() + ... + 0));
    char* p = Reserve(out, room);
    ((p = FormatPart(p, parts)), ...);
    Commit(out, p);
  } else {
    // A part of the input's length: each part on its own (such lines are
    // not the hot ones).
    (WritePart(out, parts), ...);
  }
}

}  // namespace acs
