#include "reader/stringsearch.h"

#include <algorithm>
#include <cstring>

#include "format/chunks.h"

namespace acs {

namespace {

constexpr int64_t NO_LIMIT = INT64_MAX;

// The backward passes read blocks of this many bytes, from the end of the
// file towards its start.
constexpr int64_t BACK_BLOCK = 16384;

// The class value of the byte `b` at x for strings that start at a position
// of parity `parity`.
inline uint8_t KeyClass(uint8_t b, int64_t x, int parity) {
  return static_cast<uint8_t>(b - static_cast<uint8_t>((x + parity) >> 1));
}

// Reads through the zero byte at or after the cursor's position, stopping
// early at `stop` (a position known to lie on a zero-terminated run; -1 for
// none). Returns the position of the zero byte, or `stop`; -1 where the
// file ended (the cursor then fails as a read of 1 byte).
int64_t ScanToZero(Cursor& cursor, int64_t stop) {
  for (;;) {
    if (Failed(cursor)) return -1;
    const int64_t position = Position(cursor);
    if (position == stop) return stop;
    const uint8_t* piece = nullptr;
    bool ended = false;
    const size_t n = ReadStringPiece(cursor, stop > position ? stop - position : NO_LIMIT, &piece, &ended);
    if (ended) return position + static_cast<int64_t>(n);
    if (n == 0) return -1;
  }
}

// The position of the last zero byte of the file, -1 when it has none or
// its size is unknown: read backwards from its end until one is met.
int64_t LastZeroByte(Cursor& cursor) {
  const int64_t size = cursor.source.size;
  uint8_t block[BACK_BLOCK];
  for (int64_t end = size; end > 0 && !Failed(cursor);) {
    const int64_t start = end > BACK_BLOCK ? end - BACK_BLOCK : 0;
    Seek(cursor, start);
    ReadBytes(cursor, block, static_cast<size_t>(end - start));
    if (Failed(cursor)) return -1;
    const void* zero = memrchr(block, 0, static_cast<size_t>(end - start));
    if (zero != nullptr) return start + (static_cast<const uint8_t*>(zero) - block);
    end = start;
  }
  return -1;
}

// Extends the pass from the end down to `position` (or until every class
// has been seen).
void ScanKeysDownTo(Cursor& cursor, StringSearch& search, int64_t position) {
  int64_t x = search.key_scan_from;
  uint8_t block[BACK_BLOCK];
  while (x > position && search.keys_seen < 512 && !Failed(cursor)) {
    const int64_t start = std::max(position, x - BACK_BLOCK);
    Seek(cursor, start);
    ReadBytes(cursor, block, static_cast<size_t>(x - start));
    if (Failed(cursor)) break;
    while (x > start && search.keys_seen < 512) {
      x--;
      for (int parity = 0; parity < 2; parity++) {
        int64_t& after = search.key_after[parity][KeyClass(block[x - start], x, parity)];
        if (after == 0) {
          after = x + 1;
          search.keys_seen++;
        }
      }
    }
  }
  search.key_scan_from = search.keys_seen < 512 ? x : 0;
}

// The known run whose zero is the first at or after `start`: its zero
// position and a pointer to its lowest start; zero == -1 when none is known.
struct KnownRun {
  int64_t zero = -1;
  int64_t* start = nullptr;
};

KnownRun NextKnownRun(StringSearch& search, int64_t start) {
  KnownRun found;
  auto it = std::lower_bound(search.in_order.begin(), search.in_order.end(), start,
                             [](const StringSearch::Run& run, int64_t at) { return run.zero < at; });
  if (it != search.in_order.end()) found = {it->zero, &it->start};
  auto other = search.others.lower_bound(start);
  if (other != search.others.end() && (found.zero < 0 || other->first < found.zero)) {
    found = {other->first, &other->second};
  }
  return found;
}

// Scans from `start` (the cursor moved there) to the zero byte, through what
// the search remembers; -1 where the file ends first (the cursor failed).
int64_t ScanRemembering(Cursor& cursor, StringSearch& search, int64_t start) {
  if (!search.remember_ends) return ScanToZero(cursor, -1);
  const KnownRun next = NextKnownRun(search, start);
  if (next.zero >= 0 && *next.start <= start) return next.zero;
  const int64_t stop = next.zero >= 0 ? *next.start : -1;
  const int64_t end = ScanToZero(cursor, stop);
  if (end < 0) return -1;
  if (next.zero >= 0 && end == stop) {
    *next.start = start;
    return next.zero;
  }
  if (search.in_order.empty() || end > search.in_order.back().zero) {
    search.in_order.push_back({end, start});
  } else {
    search.others.emplace(end, start);
  }
  return end;
}

// Whether a zero byte follows `start` inside the file, as far as the pass
// from the end can tell without reading the string: false when the start
// lies after the file's last zero byte. True when the size is unknown (only
// a scan can tell).
bool MayEnd(Cursor& cursor, StringSearch& search, int64_t start) {
  if (!cursor.source.seekable || cursor.source.size < 0) return true;
  if (search.last_zero == -2) search.last_zero = LastZeroByte(cursor);
  return start <= search.last_zero;
}

}  // namespace

size_t ReadStringPiece(Cursor& cursor, int64_t most, const uint8_t** piece, bool* ended) {
  *ended = false;
  const size_t n = ReadPiece(cursor, most, piece);
  if (n == 0) return 0;
  const void* zero = std::memchr(*piece, 0, n);
  if (zero == nullptr) return n;
  const auto length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - *piece);
  GiveBack(cursor, n - length - 1);
  *ended = true;
  return length;
}

size_t ReadScrambledPiece(Cursor& cursor, int64_t most, int32_t offset, uint32_t* k, uint8_t* out,
                          bool* ended) {
  *ended = false;
  const uint8_t* piece = nullptr;
  const size_t n = ReadPiece(cursor, most, &piece);
  for (size_t i = 0; i < n; ++i, ++*k) {
    const auto b = static_cast<uint8_t>(piece[i] ^ StreMask(offset, *k));
    if (b == 0) {
      ++*k;
      GiveBack(cursor, n - i - 1);
      *ended = true;
      return i;
    }
    if (out != nullptr) out[i] = b;
  }
  return n;
}

int64_t ZeroBefore(Cursor& cursor, int64_t end) {
  int64_t at = Position(cursor);
  while (at < end) {
    const uint8_t* piece = nullptr;
    bool ended = false;
    const size_t n = ReadStringPiece(cursor, end - at, &piece, &ended);
    at += static_cast<int64_t>(n);
    if (ended || n == 0) return at;
  }
  return end;
}

int64_t PlainStringLength(Cursor& cursor, StringSearch& search, int64_t position) {
  if (position < 0 || BytesLeft(cursor, position) <= 0 || !MayEnd(cursor, search, position)) return -1;
  Seek(cursor, position);
  const int64_t zero = ScanRemembering(cursor, search, position);
  return zero < 0 ? -1 : zero - position;
}

int64_t ScrambledStringLength(Cursor& cursor, StringSearch& search, int64_t position, int32_t offset) {
  if (position < 0 || BytesLeft(cursor, position) <= 0) return -1;
  const int parity = static_cast<int>(position & 1);
  const auto wanted = static_cast<uint8_t>(StreMask(offset, 0) - static_cast<uint8_t>((position + parity) >> 1));
  if (search.key_scan_from < 0) search.key_scan_from = cursor.source.size;
  if (search.key_after[parity][wanted] <= position && search.key_scan_from > position) {
    ScanKeysDownTo(cursor, search, position);
  }
  if (search.key_after[parity][wanted] <= position) return -1;
  // A byte at or before the class's last position unscrambles to zero: the
  // scan ends at the string's end.
  Seek(cursor, position);
  uint32_t k = 0;
  int64_t length = 0;
  for (;;) {
    bool ended = false;
    const size_t n = ReadScrambledPiece(cursor, NO_LIMIT, offset, &k, nullptr, &ended);
    length += static_cast<int64_t>(n);
    if (ended) return length;
    if (n == 0) return -1;
  }
}

TextRef ReadString(Cursor& cursor, StringSearch& search, int64_t start) {
  TextRef text{start, 0};
  Seek(cursor, start);
  if (Failed(cursor)) return text;
  const int64_t zero = ScanRemembering(cursor, search, start);
  if (zero >= 0) {
    text.length = zero - start;
    // A scan leaves the cursor after the zero byte, which may lie past
    // MAX_POSITION (a name longer than 2^31 bytes); only an end known from
    // before needs the move, and a seek is bounded as a file offset is.
    if (Position(cursor) != zero + 1) Seek(cursor, zero + 1);
  }
  return text;
}

void PassString(Cursor& cursor, StringSearch& search, int64_t start) {
  Seek(cursor, start);
  if (Failed(cursor)) return;
  if (!cursor.source.seekable || cursor.source.size < 0) {
    // Only a scan can tell.
    ScanToZero(cursor, -1);
    return;
  }
  if (MayEnd(cursor, search, start)) return;
  // No zero follows: the loop of reads would run into the end of the file
  // and fail there.
  Seek(cursor, std::max(start, cursor.source.size));
  ReadU8(cursor);
}

std::string ReadText(Cursor& cursor, const TextRef& text) {
  std::string bytes;
  if (text.length <= 0) return bytes;
  Seek(cursor, text.offset);
  for (int64_t left = text.length; left > 0;) {
    const uint8_t* piece = nullptr;
    const size_t n = ReadPiece(cursor, left, &piece);
    if (n == 0) break;  // the cursor has failed
    bytes.append(reinterpret_cast<const char*>(piece), n);
    left -= static_cast<int64_t>(n);
  }
  return bytes;
}

}  // namespace acs
