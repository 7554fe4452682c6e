#include "tests/support/testbytes.h"

#include "writer/objwriter.h"

namespace acs {

std::string Words(const std::vector<int64_t>& values) {
  std::string out;
  for (int64_t v : values) out += Le32(v);
  return out;
}

}  // namespace acs
