#include "reader/bytecursor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace acs {

namespace {

// A read that continues where the previous fill ended doubles the next fill
// up to MAX_FILL; any other read fills only MIN_FILL bytes.
constexpr size_t MIN_FILL = 4096;
constexpr size_t MAX_FILL = size_t{256} * 1024;

bool IsMemory(const Cursor& cursor) { return cursor.source.memory != nullptr || cursor.source.fd < 0; }

// Puts the cursor at `target` (0 to MAX_POSITION): inside the window a
// pointer move, otherwise an empty window there that the next read fills.
void MoveTo(Cursor& cursor, int64_t target) {
  if (target >= cursor.window_offset && target - cursor.window_offset <= cursor.limit - cursor.window) {
    cursor.next = cursor.window + (target - cursor.window_offset);
    return;
  }
  if (IsMemory(cursor)) {
    // The whole file is the window; a position past its end reads nothing.
    cursor.window_offset = target;
    cursor.window = cursor.next = cursor.limit = cursor.source.memory;
    return;
  }
  cursor.limit = cursor.next = cursor.window;
  cursor.window_offset = target;
}

// Fills the window at the position when it is used up. Fails the read of
// `requested` bytes when not a single byte is there.
bool Refill(Cursor& cursor, int64_t requested) {
  if (Failed(cursor)) return false;
  const int64_t position = Position(cursor);
  if (IsMemory(cursor)) {
    const int64_t size = cursor.source.size < 0 ? 0 : cursor.source.size;
    if (position < size) {
      cursor.window = cursor.source.memory;
      cursor.window_offset = 0;
      cursor.next = cursor.source.memory + position;
      cursor.limit = cursor.source.memory + size;
      return true;
    }
    FailRead(cursor, requested, 0);
    return false;
  }
  const bool sequential = position == cursor.last_fill_end;
  const size_t fill = sequential ? std::min(cursor.last_fill * 2, MAX_FILL) : MIN_FILL;
  uint8_t* buffer = cursor.buffer.get();
  cursor.window = cursor.next = buffer;
  cursor.window_offset = position;
  size_t have = 0;
  while (have < fill) {
    const ssize_t n = cursor.source.seekable
                          ? pread(cursor.source.fd, buffer + have, fill - have,
                                  static_cast<off_t>(position) + static_cast<off_t>(have))
                          : read(cursor.source.fd, buffer + have, fill - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      cursor.limit = buffer;
      FailRead(cursor, requested, error);
      return false;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  cursor.limit = buffer + have;
  cursor.last_fill = std::max(fill, MIN_FILL);
  cursor.last_fill_end = position + static_cast<int64_t>(have);
  if (have == 0) {
    FailRead(cursor, requested, 0);
    return false;
  }
  return true;
}

// Stops every fast path: the window is empty from now on.
void Stop(Cursor& cursor) {
  const int64_t position = Position(cursor);
  cursor.window = cursor.next = cursor.limit;
  cursor.window_offset = position;
}

}  // namespace

ByteSource MemorySource(const void* data, size_t size) {
  ByteSource source;
  source.memory = static_cast<const uint8_t*>(data);
  source.size = static_cast<int64_t>(size);
  return source;
}

ByteSource DescriptorSource(int fd) {
  ByteSource source;
  source.fd = fd;
  source.seekable = lseek(fd, 0, SEEK_CUR) >= 0;
  struct stat st {};
  source.size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  return source;
}

Cursor OpenCursor(const ByteSource& source) {
  Cursor cursor;
  cursor.source = source;
  if (IsMemory(cursor)) {
    const int64_t size = source.size < 0 ? 0 : source.size;
    cursor.window = cursor.next = source.memory;
    cursor.limit = source.memory + size;
  } else {
    cursor.buffer.reset(new uint8_t[MAX_FILL]);
    cursor.window = cursor.next = cursor.limit = cursor.buffer.get();
  }
  return cursor;
}

int64_t BytesLeft(const Cursor& cursor, int64_t position) {
  if (cursor.source.size < 0) return -1;
  return position >= cursor.source.size ? 0 : cursor.source.size - position;
}

void FailRead(Cursor& cursor, int64_t size, int system_error_code) {
  if (Failed(cursor)) return;
  cursor.error = {READERROR_READ, Position(cursor), size, system_error_code};
  Stop(cursor);
}

void Seek(Cursor& cursor, int64_t position) {
  if (Failed(cursor)) return;
  if (position < 0 || position > MAX_POSITION) {
    cursor.error = {READERROR_SEEK, position, 0, EINVAL};
    Stop(cursor);
    return;
  }
  if (!IsMemory(cursor) && !cursor.source.seekable) {
    cursor.error = {READERROR_SEEK, position, 0, ESPIPE};
    Stop(cursor);
    return;
  }
  MoveTo(cursor, position);
}

void Skip(Cursor& cursor, int64_t delta) {
  // Both terms are far inside int64: positions stay below 2^33, deltas are
  // int32 or counts times 4.
  Seek(cursor, Position(cursor) + delta);
}

void ReadBytes(Cursor& cursor, void* data, size_t size) {
  auto* out = static_cast<uint8_t*>(data);
  const int64_t start = Position(cursor);
  size_t remaining = size;
  while (remaining > 0) {
    if (cursor.next == cursor.limit && !Refill(cursor, static_cast<int64_t>(size))) {
      std::memset(out, 0, remaining);
      if (cursor.error.kind == READERROR_READ) cursor.error.position = start;
      return;
    }
    const size_t take = std::min(remaining, static_cast<size_t>(cursor.limit - cursor.next));
    std::memcpy(out, cursor.next, take);
    cursor.next += take;
    out += take;
    remaining -= take;
  }
}

uint8_t ReadU8Slow(Cursor& cursor) {
  uint8_t b;
  ReadBytes(cursor, &b, 1);
  return b;
}

int16_t ReadI16Slow(Cursor& cursor) {
  uint8_t b[2];
  ReadBytes(cursor, b, 2);
  return LoadInt16(b);
}

int32_t ReadI32Slow(Cursor& cursor) {
  uint8_t b[4];
  ReadBytes(cursor, b, 4);
  return LoadInt32(b);
}

size_t ReadPiece(Cursor& cursor, int64_t most, const uint8_t** piece) {
  if (most <= 0) return 0;
  if (cursor.next == cursor.limit && !Refill(cursor, 1)) return 0;
  const size_t take = static_cast<size_t>(std::min<int64_t>(most, cursor.limit - cursor.next));
  *piece = cursor.next;
  cursor.next += take;
  return take;
}

void PassOver(Cursor& cursor, int64_t count, int size) {
  if (count <= 0 || Failed(cursor)) return;
  if (cursor.source.size < 0 || (!IsMemory(cursor) && !cursor.source.seekable)) {
    uint8_t value[4];
    for (int64_t i = 0; i < count && !Failed(cursor); i++) ReadBytes(cursor, value, static_cast<size_t>(size));
    return;
  }
  const int64_t position = Position(cursor);
  const int64_t left = BytesLeft(cursor, position);
  if (count > left / size) {
    // The reads would go on value by value up to the last whole one that
    // fits, then fail on the next.
    MoveTo(cursor, position + left / size * size);
    FailRead(cursor, size, 0);
    return;
  }
  MoveTo(cursor, position + count * size);
}

}  // namespace acs
