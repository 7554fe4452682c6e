// Fuzz target of chunkview: arbitrary bytes go through recognition,
// the chunk walk and every dump, in process and without a file; bytes that
// begin as an archive go through the archive walk and each module's view. The last
// byte of the input also picks the mode, so that the fuzzer steers it like
// any other byte: the full dump, the chunk list, or the chunks of one kind
// (one of the 16, or a name of no kind, which is an error after the format
// line).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "format/chunks.h"
#include "chunkview/archiveview.h"
#include "chunkview/entry.h"
#include "reader/archives.h"
#include "textout/textout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace acs;
  if (size > INT32_MAX) return 0;
  const int last = size > 0 ? data[size - 1] : 0;
  ChunkviewOptions options;
  if (last % 3 == 1) {
    options.list = true;
  } else if (last % 3 == 2) {
    const int pick = last / 3 % NUM_CHUNK_KINDS;
    options.chunk_name = pick < NUM_CHUNK_KINDS - 1 ? chunk_kinds[pick].name : "SNAM";
  }
  // The smallest buffer a stream takes: every line still goes through a
  // reservation and the flushes are exercised.
  TextOut out;
  if (!OpenText(&out, NowhereSink(), MAX_RESERVE)) return 0;
  // An archive (a WAD, ZIP or 7z file) is walked from memory, member by
  // member, as chunkview walks it on standard input.
  int status = 0;
  if (RecogniseArchive(data, size) != ARCHIVE_NONE) {
    InputPath input;
    input.file = "fuzz-input";
    input.kind = RecogniseArchive(data, size);
    input.bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    status = ViewModules(input, options, out);
  } else {
    status = ViewImage(data, static_cast<int32_t>(size), options, out);
  }
  // chunkview knows two exit statuses; anything else is a fault.
  if (status != 0 && status != 1) __builtin_trap();
  FinishText(out);
  return 0;
}
