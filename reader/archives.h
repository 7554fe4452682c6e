// The inputs of both tools and the object modules inside them: a loose
// file, standard input (read whole), WAD files (read by wad.h), ZIP archives
// (PK3) and 7z archives (PK7), the last two through libarchive.
//
// An archive is recognised by its first bytes, never by its name. Its
// members are visited in archive order; a member is an object module when
// its first bytes are "ACS" and a zero byte, "ACSE" or "ACSe" (whatever its
// name: libraries are lumps of any name), and a member of a ZIP or 7z
// archive that is itself a WAD is searched in turn (one level deep: a WAD
// inside that WAD is not). Of every other member only the first four bytes
// are looked at.
//
// Every module has a PATH: the archive's path as given, then for each level
// a colon and the member's name inside it, as the archive stores it (raw
// bytes: the tools escape control bytes where they print one):
//
//   mod.pk3:acs/foo.o                      a member of a ZIP or 7z archive
//   mod.pk3:maps/MAP01.wad:MAP01/BEHAVIOR  a lump of a WAD inside it
//   map.wad:MAP01/BEHAVIOR                 a lump of a WAD (see wad.h)
//
// Two members of one ZIP or 7z archive with the same name are told apart as
// WAD lumps are: each gets "#" and its index in the archive (from 0), "acs/x.o#3",
// and "#" again while that is the name of another member.
//
// libarchive is loaded (dlopen) when the first ZIP or 7z archive is opened,
// not when a tool starts: its dependencies cost a tool ~2 ms at every start,
// more than a whole run on a small loose module takes.
//
// Memory: a member of a ZIP or 7z archive is read whole into one buffer
// (a WAD member too, since its directory is at its end), and the buffer is
// reused for the next member; a lump of a WAD file is read alone into that
// buffer. A WAD's directory keeps only its modules (wad.h), an archive's
// member list only the names. So the iteration holds the largest module or
// member WAD at a time, plus libarchive's own buffers.
//
// Nothing here prints, exits or keeps global state: a failure is a value,
// either of one member (the iteration goes on) or of the whole archive (it
// ends there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace acs {

enum ArchiveKind {
  ARCHIVE_NONE,  // not an archive: a loose file, read by the tools as always
  ARCHIVE_WAD,   // "IWAD" or "PWAD"
  ARCHIVE_ZIP,   // "PK" 3 4 (a local file header) or "PK" 5 6 (an empty archive)
  ARCHIVE_7Z,    // "7z" BC AF 27 1C
};

// The kind of archive whose first `size` bytes are at `bytes`.
ArchiveKind RecogniseArchive(const unsigned char* bytes, size_t size);

// What an input path on a command line names.
struct InputPath {
  std::string file;    // the file to read: the whole path, or its ARCHIVE part; "-" for standard input
  std::string member;  // the MEMBER part of ARCHIVE:MEMBER; empty otherwise
  ArchiveKind kind = ARCHIVE_NONE;
  // Standard input, read whole (`skarvel -`): its bytes, shared so that the
  // record stays cheap to copy. Null for a file.
  std::shared_ptr<const std::string> bytes;
};

// Looks at the file `path` names. When it is a regular file, `kind` is what
// its first bytes show. When no file of that name exists and the path holds
// a colon, `path` is taken as ARCHIVE:MEMBER: of the prefixes that end just
// before a colon, the longest that names an archive is the ARCHIVE and the
// rest the MEMBER. Anything else (no such file, a directory, a pipe, a file
// that cannot be read) is ARCHIVE_NONE with the whole path, for the tool to
// open and report as it does for every loose file. Only regular files are
// looked into, so a pipe is never read here.
InputPath ResolveInputPath(const std::string& path);

// Reads all of descriptor `fd` (standard input) into an InputPath named
// "-"; an archive in it is read from memory. Returns false with `error`
// (the system's text) when the read fails or the memory runs out.
bool ReadStandardInput(int fd, InputPath& input, std::string& error);

// A MEMBER selects modules by the PATH after the archive's own path and its
// colon, one level at a time (a member, then a lump of a member WAD after a
// colon). A leading "./" and a trailing "/" are not part of it. At each
// level it names one member (the one named so, or the one module among the
// members named so), a directory of the archive or a map of a WAD ("acs",
// "MAP01": the modules under it), or a member WAD followed by a colon and a
// selection inside it. Names are compared byte for byte; only when nothing
// matches so are they compared again without regard to the case of ASCII
// letters, as the engines compare them.

// One module, valid during the visit that hands it over.
struct InputModule {
  std::string path;       // the PATH
  std::string container;  // the PATH of what holds it: the archive, or "mod.pk3:maps/x.wad"
  std::string member;     // its name there: "acs/foo.o", "MAP01/BEHAVIOR"
  bool named = false;     // the selection names this module itself
  const unsigned char* data = nullptr;
  size_t size = 0;
  int64_t ordinal = 0;    // modules visited before it in this input
  // The same bytes at the same place of one WAD as an earlier module: that
  // module's ordinal, or -1. `repeated`: a later module will be such a one.
  int64_t same_as = -1;
  bool repeated = false;
  // In the namespace where the engine looks for the libraries that LOAD
  // names: a WAD lump between A_START and A_END, a member directly under
  // acs/ (in any case).
  bool library = false;
};

enum InputEventKind {
  INPUT_MODULE,          // `module`
  INPUT_TOO_LARGE,       // a module larger than the limit, not read: `module` without data
  INPUT_MEMBER_FAILED,   // a member could not be read: `path`, `error`; the walk goes on
  INPUT_NOTE,            // a member passed over or a warning of the archive: `path`, `error`
  INPUT_ARCHIVE_FAILED,  // the archive is broken: `path` (the archive), `error`; the end
  INPUT_LOADACS,         // a LOADACS lump or a LOADACS file at an archive's root, when asked
                         // for: `module` (its bytes: the names of the libraries every map loads)
};

struct InputEvent {
  InputEventKind kind = INPUT_MODULE;
  InputModule module;
  std::string path;
  std::string error;
};

struct InputLimits {
  // The largest module handed over; a larger one is INPUT_TOO_LARGE, found
  // out from the sizes the archive states before anything is read.
  int64_t max_module_size = INT64_MAX;
  // Also hand over the LOADACS texts (INPUT_LOADACS), at most this many
  // bytes each (skarvel --check reads them).
  bool loadacs = false;
};

struct InputSummary {
  int64_t modules = 0;  // INPUT_MODULE and INPUT_TOO_LARGE events
  bool failed = false;  // a member or the archive failed
  bool broken = false;  // the archive failed as a whole
  // When no module was visited and the archive is not broken: why, as
  // "no object module in PATH", "no member named X in ARCHIVE" or "X in
  // ARCHIVE is not an object module", with up to five near names after
  // "; near: ". Empty otherwise.
  std::string nothing;
};

// Visits every module that `input` names (an archive, whole or with a
// selection; its kind is not ARCHIVE_NONE), in archive order, and every
// failure on the way, each as one call of `visit`.
InputSummary ForEachInputModule(const InputPath& input, const InputLimits& limits,
                                const std::function<void(const InputEvent&)>& visit);

}  // namespace acs
