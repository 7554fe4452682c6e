// The one way both tools read an object file: a byte source (the whole file
// in memory, or a file descriptor read by position) and a cursor over it.
//
// Every read is checked in one place, by subtraction against what is left,
// with positions as exact 64-bit numbers. A read that cannot be done sets
// the cursor's sticky error (what failed and where) and returns zero; every
// read and seek after it does nothing. A parser reads a whole record field by
// field and looks at the error once at the end, and the tool decides what a
// failure means: skarvel ends the run with its message, chunkview prints a
// cut notice.
//
// Positions: a file is at most 2^31 - 1 bytes long, as its int32 offsets
// say. A seek to a position outside 0 to MAX_POSITION fails with the exact
// target; reads are checked against the end of the file.
//
// The descriptor source reads through a window: a read that runs on from
// where the last fill ended doubles the next fill (4 KiB up to 256 KiB), a
// read elsewhere fills only 4 KiB, so that many small bodies scattered over a
// large file cost a small read each. The fast paths are inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "format/container.h"
#include "format/limits.h"

namespace acs {

// Where the bytes come from. Plain value; the memory or the descriptor must
// outlive every cursor over it.
struct ByteSource {
  const uint8_t* memory = nullptr;  // the whole file, when it is in memory
  int fd = -1;                      // otherwise a descriptor, read by position
  bool seekable = true;             // false for a pipe: every seek fails
  int64_t size = -1;                // bytes in the file; -1 when it cannot be known
};

ByteSource MemorySource(const void* data, size_t size);
// Learns the size (regular files) and whether the descriptor can be read by
// position. The descriptor is not owned.
ByteSource DescriptorSource(int fd);

enum ReadErrorKind : uint8_t {
  READERROR_NONE,
  READERROR_SEEK,  // a seek to a position outside 0 to MAX_POSITION, or on a pipe
  READERROR_READ,  // fewer bytes than asked for: the end of the file or an I/O error
};

// The first failure of a cursor.
struct ReadError {
  ReadErrorKind kind = READERROR_NONE;
  int64_t position = 0;  // seek: the exact target; read: where the read began
  int64_t size = 0;      // read: the bytes asked for
  int system_error_code = 0;   // errno (EINVAL, ESPIPE, EISDIR, ...); 0 for the end of the file
};

// A cursor: bytes [window_offset, window_offset + (limit - window)) of the
// file are at `window`; the position is window_offset + (next - window).
// Move-only (it owns the window's buffer for a descriptor source). After a
// failure `next == limit`, so every fast path falls through to the checked
// slow path, which returns zero.
struct Cursor {
  const uint8_t* window = nullptr;
  const uint8_t* next = nullptr;
  const uint8_t* limit = nullptr;
  int64_t window_offset = 0;
  ByteSource source;
  std::unique_ptr<uint8_t[]> buffer;  // descriptor source: the window's bytes
  size_t last_fill = 0;
  int64_t last_fill_end = -1;
  ReadError error;
};

// A cursor at position 0. For a descriptor source this allocates the window
// buffer (256 KiB; std::bad_alloc when it cannot).
Cursor OpenCursor(const ByteSource& source);

inline bool Failed(const Cursor& cursor) { return cursor.error.kind != READERROR_NONE; }

inline int64_t Position(const Cursor& cursor) {
  return cursor.window_offset + (cursor.next - cursor.window);
}

// Bytes from `position` to the end of the file; -1 when the size is unknown.
int64_t BytesLeft(const Cursor& cursor, int64_t position);

// Do `count` bytes at `position` lie inside the file? False when the size
// is unknown. Checked by subtraction, so no sum can overflow.
inline bool Fits(const Cursor& cursor, int64_t position, int64_t count) {
  const int64_t size = cursor.source.size;
  return size >= 0 && position >= 0 && count >= 0 && position <= size && count <= size - position;
}

// Checked reads at a position of a source in memory (chunkview reads its
// image so, entry by entry): the little-endian value whose bytes begin at
// `at`, into *value, when they all lie inside the file; false otherwise. The
// cursor neither moves nor fails: the caller decides what a value outside
// the file means (chunkview's cut notice).
inline bool PeekU8(const Cursor& cursor, int64_t at, uint8_t* value) {
  if (cursor.source.memory == nullptr || !Fits(cursor, at, 1)) return false;
  *value = cursor.source.memory[at];
  return true;
}
inline bool PeekI16(const Cursor& cursor, int64_t at, int16_t* value) {
  if (cursor.source.memory == nullptr || !Fits(cursor, at, 2)) return false;
  *value = LoadInt16(cursor.source.memory + at);
  return true;
}
inline bool PeekU16(const Cursor& cursor, int64_t at, uint16_t* value) {
  if (cursor.source.memory == nullptr || !Fits(cursor, at, 2)) return false;
  *value = LoadUint16(cursor.source.memory + at);
  return true;
}
inline bool PeekI32(const Cursor& cursor, int64_t at, int32_t* value) {
  if (cursor.source.memory == nullptr || !Fits(cursor, at, 4)) return false;
  *value = LoadInt32(cursor.source.memory + at);
  return true;
}

// Moves to `position`. Outside 0 to MAX_POSITION, or on a source that cannot
// seek, this is the seek failure with the exact target. A position beyond
// the end of the file is accepted: the next read there fails.
void Seek(Cursor& cursor, int64_t position);
// Seek(Position() + delta), the sum exact.
void Skip(Cursor& cursor, int64_t delta);

// Records the failure of a read of `size` bytes at the position (the end of
// the file when system_error_code is 0). Used by the reads below and by parsers
// that know a read must fail (a count larger than the rest of the file).
void FailRead(Cursor& cursor, int64_t size, int system_error_code);

uint8_t ReadU8Slow(Cursor& cursor);
int16_t ReadI16Slow(Cursor& cursor);
int32_t ReadI32Slow(Cursor& cursor);

// Little-endian reads; 0 after a failure.
inline uint8_t ReadU8(Cursor& cursor) {
  if (cursor.next < cursor.limit) return *cursor.next++;
  return ReadU8Slow(cursor);
}

inline int16_t ReadI16(Cursor& cursor) {
  if (cursor.limit - cursor.next >= 2) {
    const uint8_t* p = cursor.next;
    cursor.next += 2;
    return LoadInt16(p);
  }
  return ReadI16Slow(cursor);
}

inline int32_t ReadI32(Cursor& cursor) {
  if (cursor.limit - cursor.next >= 4) {
    const uint8_t* p = cursor.next;
    cursor.next += 4;
    return LoadInt32(p);
  }
  return ReadI32Slow(cursor);
}

inline int8_t ReadI8(Cursor& cursor) { return static_cast<int8_t>(ReadU8(cursor)); }

// A second cursor over the same source and window, for a loop that keeps
// its cursor in registers: ShareWindow gives `to` the window of `from` and
// its position (the four fields the inline reads use; the buffer stays with
// `from`, which must outlive the copy), SharePosition hands the position
// reached back. Only the inline reads may run on `to`: a read that refills
// the window must run on `from` (after SharePosition), and ShareWindow then
// gives the copy the new window.
inline void ShareWindow(Cursor& to, const Cursor& from) {
  to.window = from.window;
  to.next = from.next;
  to.limit = from.limit;
  to.window_offset = from.window_offset;
}
inline void SharePosition(Cursor& to, const Cursor& from) { to.next = from.next; }

// Exactly `size` bytes into `data`; on failure the error names `size`.
void ReadBytes(Cursor& cursor, void* data, size_t size);

// The next bytes of the file as they lie in the window: at least 1 and at
// most `most` bytes at *piece, the cursor moved past them. Returns the count,
// 0 after a failure (a read of 1 byte at the end of the file fails). For
// copying text of any length piece by piece.
size_t ReadPiece(Cursor& cursor, int64_t most, const uint8_t** piece);

// Hands the last `count` bytes of the piece ReadPiece just gave back to the
// cursor: the next read begins with them (a search that read a piece and
// found its end inside it).
inline void GiveBack(Cursor& cursor, size_t count) { cursor.next -= count; }

// Moves over `count` values of `size` bytes each (size 1 to 4) as that many
// reads would, failing the same way (a read of `size` bytes) where they run
// past the end of the file, without reading them when the size of the file
// is known. A count of 0 or less does nothing.
void PassOver(Cursor& cursor, int64_t count, int size);

}  // namespace acs
