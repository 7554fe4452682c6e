// skarvel on an archive (a WAD, PK3 or PK7 file): every object module in it,
// each listed as skarvel lists it as a loose file.
#pragma once

#include "reader/archives.h"
#include "skarvel/disassemble.h"
#include "textout/textout.h"

namespace acs {

// Lists the modules that `input` names (a whole archive, or ARCHIVE:MEMBER)
// to the run's streams, which are open, with the run's options. Every
// module's output is what a loose file of its bytes gives, after a line
// "==> PATH <==" (on standard output and, when the listing has a file of its
// own, in that file too), with an empty line before each such line but the
// first. A module that the selection names itself gets no such line, and its
// messages are those of the loose file (its note about cut bodies comes back
// in the outcome, for the end of the run). Otherwise every message is on
// standard error, one line each: a module's message and note after its PATH
// and a colon, a member that cannot be read as "Failed to read PATH:
// REASON", a broken archive as "Failed to read ARCHIVE: REASON" (the last
// message: nothing more is read), an archive without modules as "no object
// module in PATH". The run goes on after every failure but the last kind;
// its status is 1 when anything failed.
Outcome DisassembleModules(const InputPath& input, TextStreams& streams,
                           const SkarvelOptions& options);

}  // namespace acs
