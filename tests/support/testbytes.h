// Byte strings that tests put together by hand, next to the object writer's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acs {

// Each value as a little-endian int32 (its low 32 bits).
std::string Words(const std::vector<int64_t>& values);

}  // namespace acs
