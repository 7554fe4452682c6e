// Large-input fuzz target of chunkview (see largeharness.h): the
// input describes a large sparse file; chunkview dumps its first 16 MiB,
// and refuses it whole when it has 2^31 bytes or more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/chunks.h"
#include "chunkview/entry.h"
#include "fuzz/largeharness.h"
#include "textout/textout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace acs;
  const LargeFile file = ExpandDescription(data, size);
  const LargeWork work = EstimateWork(file, VIEW_MAX);
  if (work.items > ITEM_BUDGET || work.chunkview > WORK_BUDGET) return -1;
  // The mode byte picks the full dump, the chunk list, or the chunks of one
  // known kind.
  ChunkviewOptions options;
  const int pick = file.mode / 3 % NUM_CHUNK_KINDS;
  const char* kind = pick < NUM_CHUNK_KINDS - 1 ? chunk_kinds[pick].name : "SNAM";
  if (file.mode % 3 == 1) {
    options.list = true;
  } else if (file.mode % 3 == 2) {
    options.chunk_name = kind;
  }
  // An archive (a WAD or ZIP description) goes through the whole program,
  // which walks its members; a module larger than the image it would hold
  // only measures the memory limit.
  const unsigned char first = LargeByteAt(file, 0);
  const bool archive = (first == 'P' && LargeByteAt(file, 1) == 'K') ||
                       ((first == 'P' || first == 'I') && LargeByteAt(file, 1) == 'W');
  if (archive && work.largest_lump > VIEW_MAX) return -1;
  if (archive) {
    std::vector<std::string> args = {"chunkview"};
    if (options.list) args.emplace_back("-l");
    if (options.chunk_name != nullptr) {
      args.emplace_back("-c");
      args.emplace_back(options.chunk_name);
    }
    args.push_back(ProcPath(LargeFileDescriptor(file)));
    const int status = RunSilenced(RunChunkview, args);
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
  }
  if (file.size > INT32_MAX) {
    // Too large to view: refused before anything is read.
    std::vector<std::string> args = {"chunkview"};
    if (options.list) args.emplace_back("-l");
    if (options.chunk_name != nullptr) {
      args.emplace_back("-c");
      args.emplace_back(options.chunk_name);
    }
    args.push_back(ProcPath(LargeFileDescriptor(file)));
    if (RunSilenced(RunChunkview, args) != 1) __builtin_trap();
    return 0;
  }
  const std::vector<unsigned char> image = LargePrefix(file, VIEW_MAX);
  TextOut out;
  if (!OpenText(&out, NowhereSink(), MAX_RESERVE)) return 0;
  const int status = ViewImage(image.data(), static_cast<int32_t>(image.size()), options, out);
  if (status != 0 && status != 1) __builtin_trap();
  FinishText(out);
  return 0;
}
