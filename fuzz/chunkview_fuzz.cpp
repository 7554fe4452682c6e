// Fuzz target of the chunk viewer: arbitrary bytes go through recognition,
// the chunk walk and every dump, in each of the three modes, in process and
// without a file. The last byte of the input picks the kind that the -c
// mode asks for, so the fuzzer can steer that mode too.
#include <cstddef>
#include <cstdint>

#include "chunks.h"
#include "entry.h"
#include "output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  const auto n = static_cast<int32_t>(size);
  OutputToNowhere();

  ViewerOptions dumpall;
  ViewerOptions listonly;
  listonly.list = true;
  ViewerOptions onekind;
  // Kinds 1 to 16, or a name of no kind, which is an error after the
  // format line.
  const int pick = size > 0 ? data[size - 1] % NUM_CHUNK_KINDS : 0;
  onekind.chunkname = pick < NUM_CHUNK_KINDS - 1 ? chunkkinds[pick].name : "SNAM";

  for (const ViewerOptions* options : {&dumpall, &listonly, &onekind}) {
    const int status = ViewImage(data, n, *options);
    // The viewer knows two exit statuses; anything else is a fault.
    if (status != 0 && status != 1) __builtin_trap();
  }
  FinishOutput();
  return 0;
}
