// The C interface of the page's WebAssembly build: skarvel run in process,
// exactly as its command line runs it, on files that the page has put into
// the module's in-memory file system. A tab's text is then what the console
// tool prints for the same file and options, byte for byte, and every option
// the tool gains reaches the page without a change here.
//
// Each call returns a handle that owns what the run printed; the caller
// reads it and frees it. Nothing else is kept between calls.
#pragma once

#include <cstddef>

// The names are the C interface's, which JavaScript calls as the module's
// exports (_skarvel_web_run, ...): C's lower-case style, not the project's
// CamelCase for C++ functions.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {

struct SkarvelWebResult;

// Runs `skarvel argv[1] ... argv[argc - 1]` (argv[0] is the program's name)
// in the current directory. Its standard output and standard error are
// kept in the result; its exit status too.
SkarvelWebResult* skarvel_web_run(int argc, const char* const* argv);

// The object modules of the input file at `path` (a loose object file, or a
// WAD file, which the project's reader walks), as one JSON document:
//   {"kind":"none"|"wad"|"zip"|"7z",
//    "steps":[{"kind":"module", "path":..., "pathhex":..., "size":N},
//             {"kind":"failed"|"note", "path":..., "pathhex":..., "message":...}, ...],
//    "nothing":...}
// A module's `path` is its PATH as skarvel's "==> PATH <==" line shows it
// (control bytes escaped), `pathhex` its exact bytes, which name it on
// skarvel's command line. A "failed" step is a member or the archive that
// could not be read, a "note" a member passed over; `message` is skarvel's
// line about it on standard error. `nothing`, when there is no module at
// all, says why, as skarvel does. A loose file has no steps: it is its own
// one module.
SkarvelWebResult* skarvel_web_modules(const char* path);

int skarvel_web_status(const SkarvelWebResult* result);
const char* skarvel_web_output(const SkarvelWebResult* result);
size_t skarvel_web_output_size(const SkarvelWebResult* result);
const char* skarvel_web_errors(const SkarvelWebResult* result);
size_t skarvel_web_errors_size(const SkarvelWebResult* result);
void skarvel_web_free(SkarvelWebResult* result);

}  // extern "C"
// NOLINTEND(readability-identifier-naming)
