#include "analysis/bodywalk.h"

#include <algorithm>

namespace acs {

namespace {

// The last byte that is not zero in [from, to), or -1: read backwards in
// blocks, so that padding of any length costs its own bytes once and a body
// that ends in code costs one block.
int64_t LastNonZero(const Cursor& code, Cursor& aside, int64_t from, int64_t to) {
  const int64_t window_end = code.window_offset + (code.limit - code.window);
  if (from >= code.window_offset && to <= window_end) {
    const uint8_t* bytes = code.window + (from - code.window_offset);
    for (int64_t i = to - from; i-- > 0;) {
      if (bytes[i] != 0) return from + i;
    }
    return -1;
  }
  constexpr int64_t BLOCK = 4096;
  for (int64_t top = to; top > from;) {
    const int64_t bottom = std::max(from, top - BLOCK);
    Seek(aside, bottom);
    int64_t last = -1;
    for (int64_t at = bottom; at < top;) {
      const uint8_t* piece = nullptr;
      const size_t n = ReadPiece(aside, top - at, &piece);
      if (n == 0) return at;  // cannot be read: not known to be padding
      for (size_t i = 0; i < n; ++i) {
        if (piece[i] != 0) last = at + static_cast<int64_t>(i);
      }
      at += static_cast<int64_t>(n);
    }
    if (last >= 0) return last;
    top = bottom;
  }
  return -1;
}

}  // namespace

bool OnlyPaddingFrom(const Cursor& code, BodyEnd& end, int64_t from) {
  if (end.last_nonzero == BodyEnd::NOT_LOOKED) {
    // Only the bytes in the file: past its end there is nothing to list.
    int64_t to = end.end;
    if (code.source.size >= 0) to = std::min(to, code.source.size);
    if (from >= to) return true;
    end.last_nonzero = LastNonZero(code, *end.aside, from, to);
    // Nothing but zeros down to `from`: the body ends here, and no later
    // question comes.
    if (end.last_nonzero < 0) return true;
  }
  return from > end.last_nonzero;
}

void NoteCaseTableTargets(BodyEnd& end, const Instruction& inst) {
  if (inst.case_count <= 0) return;
  if (end.reach != nullptr) {
    const auto known = end.reach->find(inst.case_table);
    if (known != end.reach->end()) {
      end.furthest_label = std::max(end.furthest_label, known->second);
      return;
    }
  }
  // The decoder has passed over the whole table, so it lies in the file.
  Cursor& aside = *end.aside;
  Seek(aside, inst.case_table + 4);
  int64_t furthest = -1;
  for (int32_t i = 0; i < inst.case_count && !Failed(aside); ++i) {
    const CaseEntry entry = ReadCaseEntry(aside);
    furthest = std::max<int64_t>(furthest, entry.target);
  }
  if (end.reach != nullptr) (*end.reach)[inst.case_table] = furthest;
  end.furthest_label = std::max(end.furthest_label, furthest);
}

}  // namespace acs
