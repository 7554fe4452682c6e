// The object modules inside archives: WAD files (read by wad.h), ZIP
// archives (PK3) and 7z archives (PK7), the last two through libarchive.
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
// a colon and the member's name inside it:
//
//   mod.pk3:acs/foo.o                      a member of a ZIP or 7z archive
//   mod.pk3:maps/MAP01.wad:MAP01/BEHAVIOR  a lump of a WAD inside it
//   map.wad:MAP01/BEHAVIOR                 a lump of a WAD (NameWadLumps)
//
// libarchive is loaded (dlopen) when the first ZIP or 7z archive is opened,
// not when a tool starts: its dependencies cost a tool ~2 ms at every start,
// more than a whole run on a small loose module takes.
//
// Memory: a member of a ZIP or 7z archive is read whole into one buffer
// (a WAD member too, since its directory is at its end), and the buffer is
// reused for the next member; a lump of a WAD file is read alone into that
// buffer. So the iteration holds the largest module or member WAD at a time,
// plus libarchive's own buffers.
//
// Nothing here prints, exits or keeps global state: a failure is a value,
// either of one member (the iteration goes on) or of the whole archive (it
// ends there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reader/wad.h"

struct archive;  // libarchive's reader, declared by <archive.h>

namespace acs {

struct LibarchiveCalls;  // libarchive's functions, loaded with the first ZIP or 7z archive

enum ArchiveKind {
  ARCHIVE_NONE,  // not an archive: a loose file, read by the tools as always
  ARCHIVE_WAD,   // "IWAD" or "PWAD"
  ARCHIVE_ZIP,   // "PK" 3 4 (a local file header) or "PK" 5 6 (an empty archive)
  ARCHIVE_7Z,    // "7z" BC AF 27 1C
};

// The kind of archive whose first `size` bytes are at `bytes`.
ArchiveKind RecogniseArchive(const unsigned char* bytes, size_t size);

// The first four bytes are "ACS" and a zero byte, "ACSE" or "ACSe".
bool IsObjectModule(const unsigned char* bytes, size_t size);

// What an input path on a command line names.
struct InputPath {
  std::string file;       // the file to read: the whole path, or its ARCHIVE part
  std::string member;     // the MEMBER part of ARCHIVE:MEMBER; empty otherwise
  ArchiveKind kind = ARCHIVE_NONE;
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

// A MEMBER selects the modules whose PATH, after the archive's own path and
// its colon, is MEMBER itself (one module: `named` is set) or continues
// MEMBER with ':' (the modules of a member WAD: "maps/MAP01.wad") or with
// '/' (a directory of the archive, "acs", or a map of a WAD, "MAP01").
// Names are compared byte for byte.

struct ArchiveCloser {
  int (*read_free)(archive*) = nullptr;
  void operator()(archive* reader) const;
};
struct FileCloser {
  void operator()(FILE* file) const;
};

// The state of one iteration; made by OpenModules, advanced by NextModule.
// Its fields are the iterator's own.
struct ModuleSource {
  std::string path;       // the archive's path as given: the start of every PATH
  std::string member;     // the selection; empty for every module
  ArchiveKind kind = ARCHIVE_NONE;
  std::string error;      // why the archive could not be opened, reported first
  bool finished = false;  // nothing more to visit

  std::unique_ptr<FILE, FileCloser> file;          // a WAD file
  int64_t file_size = 0;                            // its size, or the ZIP/7z file's
  std::shared_ptr<const LibarchiveCalls> calls;    // (declared before `reader`, which
  std::unique_ptr<archive, ArchiveCloser> reader;  // it outlives) a ZIP or 7z archive

  // The WAD being walked: the WAD file itself, or a member WAD held in
  // `member_bytes`, whose lumps are named after `wad_prefix`.
  bool in_wad = false;
  std::string wad_prefix;  // "" for the WAD file, "maps/MAP01.wad:" for a member
  std::vector<WadLump> lumps;
  std::vector<std::string> lump_names;
  size_t next_lump = 0;

  // The member read last (a module or a member WAD), or a lump of the WAD
  // file; one buffer, reused, so it holds the largest of them.
  std::string member_bytes;
};

// Opens the archive an InputPath names (its kind is not ARCHIVE_NONE). A
// failure to open or to read the archive's header or directory is kept in
// the source and reported by the first NextModule.
ModuleSource OpenModules(const InputPath& input);

enum ModuleStepKind {
  STEP_MODULE,          // a module: `path`, `named`, `data`, `size`
  STEP_MEMBER_FAILED,   // one member could not be read: `path`, `error`; go on
  STEP_ARCHIVE_FAILED,  // the archive is broken: `path` (the archive), `error`; the end
  STEP_END,             // every selected member has been visited
};

struct ModuleStep {
  ModuleStepKind kind = STEP_END;
  std::string path;
  bool named = false;  // the selection names this module itself
  // The module's bytes, valid until the next NextModule on the same source:
  // a view into the member WAD being walked, or the source's own buffer.
  const unsigned char* data = nullptr;
  size_t size = 0;
  std::string error;  // the reason, for the two failures
};

// The next module of the source, or the failure of one member, or the end.
// After STEP_ARCHIVE_FAILED or STEP_END every call returns STEP_END.
ModuleStep NextModule(ModuleSource& source);

}  // namespace acs
