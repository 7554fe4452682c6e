// chunkview on an archive (a WAD, PK3 or PK7 file): every object module in
// it, each viewed as chunkview views it as a loose file.
#pragma once

#include "reader/archives.h"
#include "chunkview/imageview.h"
#include "textout/textout.h"

namespace acs {

// Views the modules that `input` names (a whole archive, or ARCHIVE:MEMBER)
// with `options`, on `out`. Every module's output is what a loose file of
// its bytes gives, its error lines included, after a line "==> PATH <=="
// with an empty line before each such line but the first; a module that
// the selection names itself gets no such line. What concerns the archive
// goes to standard error, one line each: a member that cannot be read as
// "error: failed to read PATH: REASON", a broken archive as "error: failed
// to read ARCHIVE: REASON" (nothing more is read), an archive without
// modules as "error: no object module in PATH". Returns 1 when a module's
// view or anything else failed, else 0.
int ViewModules(const InputPath& input, const ChunkviewOptions& options, TextOut& out);

}  // namespace acs
