// skarvel's run: `skarvel [options] [--] <input> [output]`. The one place where a failure
// becomes a message on standard error and an exit status.
#pragma once

namespace acs {

// The whole program. Returns the exit status: 0 (also after --help and
// --version), 1 on every failure, 2 for an unknown option or a wrong number
// of file names. Never exits.
int RunSkarvel(int argc, const char* const* argv);

}  // namespace acs
