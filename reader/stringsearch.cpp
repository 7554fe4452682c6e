#include "reader/stringsearch.h"

#include <cstring>

#include "format/chunks.h"

namespace acs {

namespace {

// The class value of the byte at x for strings that start at a position of
// parity `parity`.
inline uint8_t KeyClass(const uint8_t* data, int64_t x, int parity) {
  return static_cast<uint8_t>(data[x] - static_cast<uint8_t>((x + parity) >> 1));
}

// Extends the pass from the end down to `position` (or until every class
// has been seen).
void ScanKeysDownTo(StringSearch& search, int64_t position) {
  int64_t x = search.key_scan_from;
  while (x > position && search.keys_seen < 512) {
    x--;
    for (int parity = 0; parity < 2; parity++) {
      int64_t& last = search.last_key[parity][KeyClass(search.data, x, parity)];
      if (last < 0) {
        last = x;
        search.keys_seen++;
      }
    }
  }
  search.key_scan_from = search.keys_seen < 512 ? x : 0;
}

}  // namespace

StringSearch StartStringSearch(const uint8_t* data, int64_t size) {
  StringSearch search;
  search.data = data;
  search.size = size < 0 ? 0 : size;
  search.key_scan_from = search.size;
  for (auto& row : search.last_key) {
    for (int64_t& last : row) last = -1;
  }
  return search;
}

int64_t PlainStringLength(StringSearch& search, int64_t position) {
  if (position < 0 || position >= search.size) return -1;
  if (!search.last_zero_known) {
    const void* last = memrchr(search.data, 0, static_cast<size_t>(search.size));
    search.last_zero = last == nullptr ? -1 : static_cast<const uint8_t*>(last) - search.data;
    search.last_zero_known = true;
  }
  if (position > search.last_zero) return -1;
  // A zero lies at or before last_zero: the scan ends at the string's end.
  const uint8_t* start = search.data + position;
  const void* zero = std::memchr(start, 0, static_cast<size_t>(search.last_zero - position + 1));
  return static_cast<const uint8_t*>(zero) - start;
}

int64_t ScrambledStringLength(StringSearch& search, int64_t position, int32_t offset) {
  if (position < 0 || position >= search.size) return -1;
  const int parity = static_cast<int>(position & 1);
  const auto wanted = static_cast<uint8_t>(StreMask(offset, 0) -
                                           static_cast<uint8_t>((position + parity) >> 1));
  if (search.last_key[parity][wanted] < position && search.key_scan_from > position) {
    ScanKeysDownTo(search, position);
  }
  const int64_t last = search.last_key[parity][wanted];
  if (last < position) return -1;
  // A byte at or before `last` unscrambles to zero: the scan ends at the
  // string's end.
  const uint8_t* s = search.data + position;
  for (int64_t k = 0;; k++) {
    if ((s[k] ^ StreMask(offset, static_cast<uint32_t>(k))) == 0) return k;
  }
}

}  // namespace acs
