// skarvel --check INPUT...: the inputs' modules handed to the check (check/)
// and its findings written to standard output, as lines or, with --json,
// one JSON object a line.
#pragma once

#include <vector>

namespace acs {

// The whole run of --check over `files` (at least one). Returns the exit
// status: 1 when a finding is an error or an input could not be read, 0
// otherwise. Messages about inputs go to standard error.
int RunCheck(const std::vector<const char*>& files, bool json);

}  // namespace acs
