// chunkview's entry: argument scanning and reading the file (a loose file,
// standard input or an archive's modules), each then viewed by ViewImage
// (imageview.h). Everything is printed to the run's output stream; nothing
// here ends the process.
#pragma once

#include <cstdint>
#include <memory>

#include "chunkview/imageview.h"
#include "textout/textout.h"

namespace acs {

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

// The whole program on standard output: scanning, reading, viewing, and the
// final flush (a failed write of the output ends with status 1).
int RunChunkview(int argc, const char* const* argv);

}  // namespace acs
