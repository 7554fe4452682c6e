#include "testbytes.h"

#include "objwriter.h"

std::string Words(const std::vector<int64_t>& values) {
  std::string out;
  for (int64_t v : values) out += Le32(v);
  return out;
}
