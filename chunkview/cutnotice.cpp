/*
 * Writes each notice as one complete line into the dump's own output; stopping is left to the
 * caller.
 */
#include "chunkview/cutnotice.h"

namespace acs {

void PrintCut(TextOut& out, int64_t offset) {
  WriteLine(out, "** cut: the item at file offset ", offset, " does not fit in the file\n");
}

void PrintStalledWalk(TextOut& out, int64_t offset, int32_t size) {
  WriteLine(out, "** cut: the chunk at file offset ", offset, " has size ", size,
            ", which does not move the walk forward\n");
}

}  // namespace acs
