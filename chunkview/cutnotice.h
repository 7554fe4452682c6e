// The notices of a dump, a code range or the chunk walk that stops early.
// A file of their own below every dump, so that the dumps call down into
// them and never back into one another.
#pragma once

#include <cstdint>

#include "textout/textout.h"

namespace acs {

// "** cut: the item at file offset N does not fit in the file": `offset` is
// where the item that could not be read whole begins.
void PrintCut(TextOut& out, int64_t offset);
// The walk's end at a chunk whose size does not move it forward.
void PrintStalledWalk(TextOut& out, int64_t offset, int32_t size);

}  // namespace acs
