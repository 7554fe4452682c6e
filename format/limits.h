// The limits that the format and the tools' output set, each stated once.
#pragma once

#include <cstdint>

namespace acs {

// A file is at most 2^31 - 1 bytes long, as its int32 offsets say: every
// position lies in 0 to MAX_POSITION.
constexpr int64_t MAX_POSITION = 2147483647;

// The most instructions skarvel's default listing shows of one body (the
// cap that --full lifts): the pcode after the 101st is read and dropped.
constexpr int MAX_BODY_INSTRUCTIONS = 101;

}  // namespace acs
