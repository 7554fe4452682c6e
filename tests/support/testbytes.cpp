/*
 * Builds test inputs as byte strings: Words joins the Le32 form of each value in order, while
 * Direct and Indirect pass their arguments to BuildObject and differ only in the form.
 */
#include "tests/support/testbytes.h"

#include "writer/objwriter.h"

namespace acs {

std::string Words(const std::vector<int64_t>& values) {
  std::string out;
  for (int64_t v : values) out += Le32(v);
  return out;
}

std::string Direct(const std::vector<ChunkLayout>& chunks, const std::string& code, bool compact) {
  return BuildObject({FORM_DIRECT, compact, code, chunks});
}

std::string Indirect(const std::vector<ChunkLayout>& chunks, const std::string& code, bool compact) {
  return BuildObject({FORM_INDIRECT, compact, code, chunks});
}

}  // namespace acs
