// The members of a ZIP or 7z archive through libarchive, which is loaded
// (dlopen) with the first such archive. Used by archives.cpp only.
//
// Names: libarchive converts a name that the archive marks as UTF-8 (ZIP's
// flag bit 11, every 7z name) to the character set of the locale; in the
// "C" locale of a tool that never calls setlocale, that fails for every
// byte above 127 and the name is lost. So every call runs under a
// thread-local UTF-8 locale (uselocale, undone at the end), in which such
// a name comes back as its UTF-8 bytes and a name without the flag as the
// bytes the archive stores. What libarchive still warns about is handed on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct archive;
struct archive_entry;

namespace acs {

struct LibarchiveCalls;

// In the page's WebAssembly build, which has no libarchive,
// web/api/storedzip.cpp implements this interface: a change here is a
// change there too (scripts/build-web builds it).

// One open pass over an archive's members.
struct ArchivePass {
  std::shared_ptr<const LibarchiveCalls> calls;
  archive* reader = nullptr;
  void* locale = nullptr;      // the UTF-8 locale (locale_t), or null where there is none
  void* old_locale = nullptr;  // the thread's locale before
  ArchivePass() = default;
  ArchivePass(const ArchivePass&) = delete;
  ArchivePass& operator=(const ArchivePass&) = delete;
  ~ArchivePass();
};

// Opens a pass over the archive in file `path`, or in `size` bytes at `data`
// when `data` is not null. Returns false with `error` set.
bool OpenArchivePass(ArchivePass& pass, bool seven_zip, const std::string& path,
                     const unsigned char* data, size_t size, std::string& error);

enum MemberHeaderStatus { HEADER_OK, HEADER_END, HEADER_FATAL };

struct MemberHeader {
  MemberHeaderStatus status = HEADER_END;
  archive_entry* entry = nullptr;
  std::string name;       // raw bytes, as the archive stores them
  bool regular = false;   // a file, not a directory or a link
  bool encrypted = false;
  int64_t size = -1;      // the stated size, -1 where none is stated
  std::string warning;    // what libarchive warned about, or empty
  std::string error;      // for HEADER_FATAL
};

MemberHeader NextMemberHeader(ArchivePass& pass);

enum MemberContent {
  MEMBER_OTHER,
  MEMBER_MODULE,
  MEMBER_WAD,
  MEMBER_TEXT,  // read whole, whatever it holds (`whole`)
  MEMBER_TOO_LARGE,
  MEMBER_FAILED,
  MEMBER_FATAL,
};

// Reads the current member: its first four bytes, and the whole of it into
// `bytes` when it is a WAD, or a module of at most `max_module_size` bytes
// (MEMBER_TOO_LARGE as soon as its stated size, or the data read so far,
// is larger). `archive_size` bounds the trust in a stated size. With
// `whole`, the member is read whole whatever it holds (MEMBER_TEXT), under
// the same limit.
MemberContent ReadMemberContent(ArchivePass& pass, const MemberHeader& header, int64_t archive_size,
                                int64_t max_module_size, std::string& bytes, std::string& error,
                                bool whole = false);

}  // namespace acs
