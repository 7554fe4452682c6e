// chunkview's view of one object file in memory: recognition, the format
// line and the walk over the chunks in the mode the options ask for. The
// loose file (entry.cpp) and every module of an archive (archiveview.cpp)
// are viewed so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textout/textout.h"

namespace acs {

struct ChunkviewOptions {
  bool list = false;                // -l: list the chunks, dump none
  const char* chunk_name = nullptr;  // -c <chunk>: the last name given
  const char* filename = nullptr;
  bool help = false;                // -h, --help: the help text, nothing else
  bool version = false;             // -V, --version: the version, nothing else
};

// Everything after the file is read: recognition, the format line and the
// walk by mode, on `size` bytes at `data`, printed to `out`. Returns the
// exit status. The caller flushes `out` (FinishText).
int ViewImage(const unsigned char* data, int32_t size, const ChunkviewOptions& options, TextOut& out);

// "<before><text><after>" with text of any length (paths, names given on
// the command line), in its printed form as every name the tool prints.
template <std::size_t B, std::size_t A>
void WriteMessage(TextOut& out, const char (&before)[B], const char* text, const char (&after)[A]) {
  WriteLiteral(out, before);
  WritePrintableName(out, text, std::strlen(text));
  WriteLiteral(out, after);
}

}  // namespace acs
