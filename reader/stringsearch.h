// Where the zero-terminated strings of a file in memory end, found in time
// linear in the file over a whole run, however many entries point into one
// long run of bytes that has no terminator.
//
// A string that ends is printed whole by whoever asked, so scanning up to its
// zero costs no more than printing it. Only a search that finds no zero could
// cost a scan of the rest of the file each time; the search below answers
// those from what one pass from the end of the file has seen, so that no byte
// is passed over more than once for them in the whole run.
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

#include <cstdint>

namespace acs {

struct StringSearch {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  // Plain strings: the position of the file's last zero byte (-1: none),
  // found on the first search.
  bool last_zero_known = false;
  int64_t last_zero = -1;
  // Scrambled strings: the pass from the end has seen [key_scan_from, size);
  // last_key[parity][value] is the last position x in the file with
  // (b[x] - (x + parity) / 2) mod 256 == value, or -1 while none is seen.
  int64_t key_scan_from = 0;
  int keys_seen = 0;  // classes with a position; at 512 the pass has nothing left to learn
  int64_t last_key[2][256] = {};
};

// A search over `size` bytes at `data`, which must outlive it.
StringSearch StartStringSearch(const uint8_t* data, int64_t size);

// Length, not counting its zero, of the zero-terminated string at file
// position `position`; -1 when the position lies outside the file or the
// string does not end inside it.
int64_t PlainStringLength(StringSearch& search, int64_t position);

// Length of the STRE string stored at file position `position` whose offset
// in its table is `offset`: the count of bytes before the first one that
// unscrambles to zero; -1 when the position lies outside the file or no byte
// up to the end of the file unscrambles to zero.
int64_t ScrambledStringLength(StringSearch& search, int64_t position, int32_t offset);

}  // namespace acs
