// Where the zero-terminated strings of a file end: the one finder of both
// tools, reading through the checked cursor, in time linear in the file over
// a whole run however many entries point into one long run of bytes.
//
// Every search goes through ReadStringPiece (or ReadScrambledPiece): the
// bytes of a string as they lie in the cursor's window, up to its zero byte.
// On top of it:
// - the bounded search of packed entries (ZeroBefore), which never reads
//   past the end of their chunk;
// - the length of the string at a position (PlainStringLength,
//   ScrambledStringLength) and the string read as a loop of one-byte reads
//   would read it (ReadString, PassString), which share what one
//   StringSearch has learned.
//
// A string that ends is printed or kept by whoever asked, so scanning up to
// its zero costs no more than that. Only a search that finds no zero could
// cost a scan of the rest of the file each time; those are answered from
// what one pass from the end of the file has seen, so that no byte is passed
// over more than once for them in the whole run.
//
// Plain strings end at a zero byte: a start after the file's last zero byte
// has no end. STRE strings end at the first byte that unscrambles to zero,
// which depends on the string's offset: byte k of the string stored at file
// position p with table offset o is zero when it equals (o * 207 + k / 2) mod
// 256. With x = p + k and h(x) = (x + (p & 1)) / 2, that key is
// (o * 207 - h(p) + h(x)) mod 256, so the byte at x ends the string exactly
// when (b[x] - h(x)) mod 256 equals (o * 207 - h(p)) mod 256: a value of 256
// for each of the two parities of p, fixed for the whole string. The pass from
// the end keeps, for each of these 512 classes, the last position whose byte
// is in it; a start after that position has no end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reader/bytecursor.h"

namespace acs {

// A name or string in the file: `length` bytes at `offset`, not counting its
// zero byte.
struct TextRef {
  int64_t offset = 0;
  int64_t length = 0;
};

// The bytes of a name or string, read through the cursor (seeked to its
// offset): as many as can be read, a failed read ending them (the cursor
// says so). Nothing is read for a length of 0 or less.
std::string ReadText(Cursor& cursor, const TextRef& text);

// What the searches of one run over one file have learned. A plain value;
// start with {} (or remember_ends set, see below).
struct StringSearch {
  // Plain strings: the position of the file's last zero byte, -1 when it
  // has none, -2 until the first search that needs it.
  int64_t last_zero = -2;
  // When set, the zero bytes met, each with the lowest position from which
  // a scan is known to reach it without meeting another zero: strings that
  // overlap (many offsets into one long string) are then scanned once, not
  // once per offset. For a reader that keeps what it finds (one entry per
  // distinct end, in a sorted vector while the ends come in rising order,
  // in a map for the others); a dump that prints each string as it finds it
  // scans no more than it prints and leaves it unset.
  bool remember_ends = false;
  struct Run {
    int64_t zero;   // position of the zero byte
    int64_t start;  // lowest start known to reach it
  };
  std::vector<Run> in_order;          // rising `zero`
  std::map<int64_t, int64_t> others;  // zero -> lowest start, for ends below the last in `in_order`
  // Scrambled strings: the pass from the end has seen [key_scan_from, size)
  // (-1: not started); key_after[parity][value] is one more than the last
  // position x with (b[x] - (x + parity) / 2) mod 256 == value, 0 while none
  // is seen.
  int64_t key_scan_from = -1;
  int keys_seen = 0;  // classes with a position; at 512 the pass has nothing left to learn
  int64_t key_after[2][256] = {};
};

// The next bytes of the plain string at the cursor as they lie in the
// window: at most `most` of them, up to and not counting its zero byte. Sets
// *ended when the zero byte was met, and the cursor is then after it;
// otherwise after the piece. Returns the count; 0 without *ended at the end
// of the file, which fails the cursor as a read of 1 byte, or after a
// failure.
size_t ReadStringPiece(Cursor& cursor, int64_t most, const uint8_t** piece, bool* ended);

// The same for a STRE string stored with table offset `offset`, `*k` of
// whose bytes are behind the cursor: the piece unscrambled into `out` (room
// for `most` bytes; nullptr when only the end is wanted), *k moved on.
size_t ReadScrambledPiece(Cursor& cursor, int64_t most, int32_t offset, uint32_t* k, uint8_t* out,
                          bool* ended);

// The position of the zero byte that ends the text at the cursor, or `end`
// when none comes before it (the text is cut there), or where the file
// ended (the cursor then fails). The cursor is left after the zero byte.
int64_t ZeroBefore(Cursor& cursor, int64_t end);

// Length, not counting its zero, of the plain string at file position
// `position`; -1 when the position lies outside the file or the string does
// not end inside it. The cursor is moved; it fails only where the file
// cannot be read.
int64_t PlainStringLength(Cursor& cursor, StringSearch& search, int64_t position);

// Length of the STRE string stored at file position `position` whose offset
// in its table is `offset`: the count of bytes before the first one that
// unscrambles to zero; -1 when the position lies outside the file or no byte
// up to the end of the file unscrambles to zero.
int64_t ScrambledStringLength(Cursor& cursor, StringSearch& search, int64_t position, int32_t offset);

// The plain string at `start` read as a loop of one-byte reads would read
// it: a seek failure for a start outside 0 to MAX_POSITION, the read failure
// for 1 byte at the end of the file when no zero byte follows the start (a
// failure that ends the reading, so the scan that finds it runs once). The
// cursor is left after the zero byte.
TextRef ReadString(Cursor& cursor, StringSearch& search, int64_t start);

// Fails the cursor as ReadString would, without reading a string that ends:
// for a name nobody asked for, which must still end inside the file.
void PassString(Cursor& cursor, StringSearch& search, int64_t start);

}  // namespace acs
