// chunkview's entry: argument scanning, reading the file, recognition and
// the walk over the chunks in one of three modes. Everything is printed to
// the run's output stream; nothing here ends the process.
#pragma once

#include <cstdint>
#include <memory>

#include "textout/textout.h"

namespace acs {

struct ChunkviewOptions {
  bool list = false;                // -l: list the chunks, dump none
  const char* chunk_name = nullptr;  // -c <chunk>: the last name given
  const char* filename = nullptr;
  bool help = false;                // -h, --help: the help text, nothing else
  bool version = false;             // -V, --version: the version, nothing else
};

// The options that are whole words, looked for before the option letters:
// an argument equal to one of a row's names sets its flag. Any other
// argument that begins with "-" is read by its second character alone (-list
// is -l, -chunk is -c), as chunkview always has.
struct WordOption {
  const char* short_name;
  const char* long_name;
  const char* help_text;
  bool ChunkviewOptions::*flag;
};

inline constexpr WordOption chunkview_word_options[] = {
    {"-h", "--help", "Show this help", &ChunkviewOptions::help},
    {"-V", "--version", "Show the version", &ChunkviewOptions::version},
};

// Scans the arguments, left to right until the object file. Returns -1 when
// the run goes on with `options`; otherwise the usage text, the help, the
// version or an error has been printed and the result is the exit status.
int ScanArguments(int argc, const char* const* argv, ChunkviewOptions* options, TextOut& out);

// Reads the whole file into one buffer of its size with one read. Returns 0,
// or 1 after printing an error.
int ReadObjectFile(const char* path, std::unique_ptr<unsigned char[]>* buffer, int32_t* size,
                   TextOut& out);

// Everything after the file is read: recognition, the format line and the
// walk by mode, on `size` bytes at `data`, printed to `out`. Returns the
// exit status. The caller flushes `out` (FinishText).
int ViewImage(const unsigned char* data, int32_t size, const ChunkviewOptions& options, TextOut& out);

// The whole program on standard output: scanning, reading, viewing, and the
// final flush (a failed write of the output ends with status 1).
int RunChunkview(int argc, const char* const* argv);

}  // namespace acs
