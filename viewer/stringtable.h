// The string tables STRL (plain) and STRE (scrambled): one line per string
// with its index, its offset and its text in double quotes.
#pragma once

#include "chunkdump.h"
#include "image.h"

void DumpStringTable(const ObjectImage& image, const ChunkView& view, bool scrambled);
