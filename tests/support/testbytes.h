// Byte strings that tests put together by hand, next to the object writer's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/objwriter.h"

namespace acs {

// Each value as a little-endian int32 (its low 32 bits).
std::string Words(const std::vector<int64_t>& values);

// Object files of the two chunked forms, the one argument order of every
// test: the chunks, then the code area (from file offset 8, before the
// chunks), then the encoding ("ACSe" instead of "ACSE" when `compact`).
std::string Direct(const std::vector<ChunkLayout>& chunks, const std::string& code = "",
                   bool compact = false);
std::string Indirect(const std::vector<ChunkLayout>& chunks, const std::string& code = "",
                     bool compact = false);

}  // namespace acs
