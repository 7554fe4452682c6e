#include "reader/archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace acs {

// The libarchive functions the iterator calls, typed by libarchive's own
// declarations.
struct LibarchiveCalls {
  void* handle = nullptr;
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_support_format_zip_seekable) support_zip = nullptr;
  decltype(&archive_read_support_format_7zip) support_7zip = nullptr;
  decltype(&archive_read_open_filename) open_file_name = nullptr;
  decltype(&archive_read_next_header) next_header = nullptr;
  decltype(&archive_read_data_block) data_block = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_entry_pathname) entry_path_name = nullptr;
  decltype(&archive_entry_filetype) entry_file_type = nullptr;
  decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
};

namespace {

template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// Loads libarchive (the library the build found) or says why it cannot.
std::shared_ptr<const LibarchiveCalls> LoadLibarchive(std::string& error) {
  void* handle = dlopen(LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = std::string("cannot load libarchive: ") + (reason != nullptr ? reason : LIBARCHIVE_SONAME);
    return nullptr;
  }
  std::shared_ptr<LibarchiveCalls> calls(new LibarchiveCalls, [](LibarchiveCalls* loaded) {
    dlclose(loaded->handle);
    delete loaded;
  });
  calls->handle = handle;
  const bool found =
      Find(handle, "archive_read_new", calls->read_new) &&
      Find(handle, "archive_read_support_format_zip_seekable", calls->support_zip) &&
      Find(handle, "archive_read_support_format_7zip", calls->support_7zip) &&
      Find(handle, "archive_read_open_filename", calls->open_file_name) &&
      Find(handle, "archive_read_next_header", calls->next_header) &&
      Find(handle, "archive_read_data_block", calls->data_block) &&
      Find(handle, "archive_error_string", calls->error_string) &&
      Find(handle, "archive_read_free", calls->read_free) &&
      Find(handle, "archive_entry_pathname", calls->entry_path_name) &&
      Find(handle, "archive_entry_filetype", calls->entry_file_type) &&
      Find(handle, "archive_entry_size_is_set", calls->entry_size_is_set) &&
      Find(handle, "archive_entry_size", calls->entry_size);
  if (!found) {
    error = std::string("cannot load libarchive: ") + LIBARCHIVE_SONAME + " lacks a function";
    return nullptr;
  }
  return calls;
}

// The largest expansion of deflate, the method of nearly every ZIP member: a
// member's stated size is trusted for one allocation up to this many times
// the archive's size. Beyond that (a false size, or a method that packs
// tighter) the buffer grows with the data as it arrives.
constexpr int64_t MAX_DEFLATE_RATIO = 1032;

// libarchive's reads from the archive file.
constexpr size_t ARCHIVE_BLOCK_SIZE = size_t{64} * 1024;

constexpr size_t MAGIC_BYTES = 4;

// Reads up to `size` bytes at `offset`; returns how many, or -1 with errno.
ssize_t ReadAt(int fd, void* data, size_t size, int64_t offset) {
  size_t have = 0;
  while (have < size) {
    const ssize_t got = pread(fd, static_cast<char*>(data) + have, size - have,
                              static_cast<off_t>(offset) + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

// The kind of archive a regular file holds, from its first bytes. A file that
// cannot be opened or read is no archive here: the tool opens it again and
// reports the failure as for any input.
ArchiveKind RecogniseFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ARCHIVE_NONE;
  unsigned char head[8];
  const ssize_t got = ReadAt(fd, head, sizeof head, 0);
  close(fd);
  if (got <= 0) return ARCHIVE_NONE;
  return RecogniseArchive(head, static_cast<size_t>(got));
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

enum SelectionMatch {
  MATCH_NONE,
  MATCH_NAMED,  // the selection is this path
  MATCH_UNDER,  // the path lies under the selection (or there is no selection)
};

SelectionMatch MatchSelection(const std::string& selection, const std::string& name) {
  if (selection.empty()) return MATCH_UNDER;
  if (name == selection) return MATCH_NAMED;
  if (name.size() > selection.size() && name.compare(0, selection.size(), selection) == 0 &&
      (name[selection.size()] == ':' || name[selection.size()] == '/')) {
    return MATCH_UNDER;
  }
  return MATCH_NONE;
}

// Whether a member may hold selected modules: it is selected itself, or it
// is the member WAD that the selection goes into.
bool MayHoldSelection(const std::string& selection, const std::string& member) {
  if (MatchSelection(selection, member) != MATCH_NONE) return true;
  return selection.size() > member.size() && selection.compare(0, member.size(), member) == 0 &&
         selection[member.size()] == ':';
}

ModuleStep ArchiveFailed(ModuleSource& source, const std::string& error) {
  source.finished = true;
  ModuleStep step;
  step.kind = STEP_ARCHIVE_FAILED;
  step.path = source.path;
  step.error = error;
  return step;
}

ModuleStep MemberFailed(const ModuleSource& source, const std::string& name,
                        const std::string& error) {
  ModuleStep step;
  step.kind = STEP_MEMBER_FAILED;
  step.path = source.path + ":" + name;
  step.error = error;
  return step;
}

ModuleStep ModuleFound(ModuleSource& source, const std::string& name, SelectionMatch match,
                       const unsigned char* data, size_t size) {
  ModuleStep step;
  step.kind = STEP_MODULE;
  step.path = source.path + ":" + name;
  step.named = match == MATCH_NAMED;
  step.data = data;
  step.size = size;
  // A selection that names one module is done once it is found.
  if (step.named) source.finished = true;
  return step;
}

std::string LibarchiveError(const ModuleSource& source) {
  const char* text = source.calls->error_string(source.reader.get());
  return text != nullptr ? text : "unknown libarchive error";
}

const char* ArchiveName(ArchiveKind kind) { return kind == ARCHIVE_7Z ? "7z" : "ZIP"; }

void OpenWadFile(ModuleSource& source, const std::string& file) {
  source.file.reset(fopen(file.c_str(), "rb"));
  if (!source.file) {
    source.error = strerror(errno);
    return;
  }
  const int fd = fileno(source.file.get());
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    source.error = strerror(errno);
    return;
  }
  source.file_size = info.st_size;
  unsigned char head[WAD_HEADER_SIZE];
  const ssize_t got = ReadAt(fd, head, sizeof head, 0);
  if (got < 0) {
    source.error = strerror(errno);
    return;
  }
  const WadHeader header = ParseWadHeader(head, static_cast<size_t>(got), source.file_size);
  if (!header.error.empty()) {
    source.error = header.error;
    return;
  }
  // The header has checked the directory against the size of the file, so
  // this buffer is no larger than the file.
  const size_t bytes = static_cast<size_t>(header.count) * WAD_ENTRY_SIZE;
  std::vector<unsigned char> directory(bytes);
  const ssize_t read = ReadAt(fd, directory.data(), bytes, header.directory_offset);
  if (read < 0) {
    source.error = strerror(errno);
    return;
  }
  if (static_cast<size_t>(read) != bytes) {
    source.error = "truncated WAD directory: the file ended while it was read";
    return;
  }
  WadDirectory parsed = ParseWadDirectory(directory.data(), header, source.file_size);
  if (!parsed.error.empty()) {
    source.error = parsed.error;
    return;
  }
  source.lumps = std::move(parsed.lumps);
  source.lump_names = NameWadLumps(source.lumps);
  source.next_lump = 0;
  source.wad_prefix.clear();
  source.in_wad = true;
}

// A ZIP archive without members is only its end record ("PK" 5 6, counts
// and sizes of zero), which libarchive does not take for an archive.
bool IsEmptyZip(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char end[22];
  const ssize_t got = ReadAt(fd, end, sizeof end, 0);
  close(fd);
  static const unsigned char empty[20] = {'P', 'K', 5, 6};
  return got == static_cast<ssize_t>(sizeof end) && std::memcmp(end, empty, sizeof empty) == 0;
}

void OpenLibarchive(ModuleSource& source, const std::string& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    source.error = strerror(errno);
    return;
  }
  source.file_size = info.st_size;
  if (source.kind == ARCHIVE_ZIP && IsEmptyZip(file)) {
    source.finished = true;
    return;
  }
  source.calls = LoadLibarchive(source.error);
  if (!source.calls) return;
  const LibarchiveCalls& calls = *source.calls;
  source.reader = std::unique_ptr<archive, ArchiveCloser>(calls.read_new(), {calls.read_free});
  if (!source.reader) {
    source.error = "out of memory";
    return;
  }
  archive* reader = source.reader.get();
  // The seekable ZIP reader follows the central directory, as the games do.
  const int supported = source.kind == ARCHIVE_ZIP ? calls.support_zip(reader) : calls.support_7zip(reader);
  if (supported != ARCHIVE_OK ||
      calls.open_file_name(reader, file.c_str(), ARCHIVE_BLOCK_SIZE) != ARCHIVE_OK) {
    source.error = std::string("not a readable ") + ArchiveName(source.kind) +
                   " archive: " + LibarchiveError(source);
  }
}

// A lump of the WAD being walked, or the end of its selected lumps.
bool NextLump(ModuleSource& source, ModuleStep& step) {
  while (source.next_lump < source.lumps.size()) {
    const size_t index = source.next_lump++;
    const WadLump& lump = source.lumps[index];
    const std::string name = source.wad_prefix + source.lump_names[index];
    const SelectionMatch match = MatchSelection(source.member, name);
    if (match == MATCH_NONE || lump.size < static_cast<int64_t>(MAGIC_BYTES)) continue;
    const size_t size = static_cast<size_t>(lump.size);
    if (!source.file) {
      // A member WAD, already in memory and checked.
      const unsigned char* data =
          reinterpret_cast<const unsigned char*>(source.member_bytes.data()) + lump.position;
      if (!IsObjectModule(data, size)) continue;
      step = ModuleFound(source, name, match, data, size);
      return true;
    }
    const int fd = fileno(source.file.get());
    unsigned char magic[MAGIC_BYTES];
    const ssize_t got = ReadAt(fd, magic, sizeof magic, lump.position);
    if (got == static_cast<ssize_t>(sizeof magic) && !IsObjectModule(magic, sizeof magic)) continue;
    if (got == static_cast<ssize_t>(sizeof magic)) {
      source.member_bytes.resize(size);
      const ssize_t read = ReadAt(fd, source.member_bytes.data(), size, lump.position);
      if (read == static_cast<ssize_t>(size)) {
        step = ModuleFound(source, name, match,
                           reinterpret_cast<const unsigned char*>(source.member_bytes.data()), size);
        return true;
      }
    }
    // The file changed under the reader, or the disk failed.
    step = MemberFailed(source, name, got < 0 ? strerror(errno) : "the file ended inside the lump");
    return true;
  }
  source.in_wad = false;
  if (source.file) source.finished = true;
  return false;
}

enum MemberContent { MEMBER_OTHER, MEMBER_MODULE, MEMBER_WAD, MEMBER_FAILED, MEMBER_FATAL };

// Reads the current member of the libarchive reader: its first bytes, and
// the whole of it into `bytes` when it is a module or a WAD.
MemberContent ReadMember(ModuleSource& source, archive_entry* entry, std::string& bytes,
                         std::string& error) {
  archive* reader = source.reader.get();
  bytes.clear();
  unsigned char head[MAGIC_BYTES];
  size_t have = 0;  // bytes of `head` known while the content is not decided
  MemberContent content = MEMBER_OTHER;
  int64_t next = 0;  // offset in the member of the next byte
  for (;;) {
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    const int status = source.calls->data_block(reader, &block, &length, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      error = LibarchiveError(source);
      return status == ARCHIVE_FATAL ? MEMBER_FATAL : MEMBER_FAILED;
    }
    // Blocks come in order in ZIP and 7z members; the interface also allows
    // holes (sparse files), which a module never has.
    if (offset != next) {
      error = "member data out of order";
      return MEMBER_FAILED;
    }
    next += static_cast<int64_t>(length);
    const char* data = static_cast<const char*>(block);
    size_t used = 0;
    if (content == MEMBER_OTHER) {
      while (have < MAGIC_BYTES && used < length) head[have++] = static_cast<unsigned char>(data[used++]);
      if (have < MAGIC_BYTES) continue;
      content = IsObjectModule(head, have) ? MEMBER_MODULE
                : IsWadMagic(head, have)   ? MEMBER_WAD
                                           : MEMBER_OTHER;
      // Of any other member, the first bytes are all that is read.
      if (content == MEMBER_OTHER) return MEMBER_OTHER;
    }
    try {
      if (bytes.empty()) {
        const int64_t stated =
            source.calls->entry_size_is_set(entry) ? source.calls->entry_size(entry) : 0;
        if (stated > 0 && stated / MAX_DEFLATE_RATIO <= source.file_size) {
          bytes.reserve(static_cast<size_t>(stated));
        }
        bytes.append(reinterpret_cast<const char*>(head), have);
      }
      bytes.append(data + used, length - used);
    } catch (const std::bad_alloc&) {
      error = "too large to hold in memory";
      return MEMBER_FAILED;
    } catch (const std::length_error&) {
      error = "too large to hold in memory";
      return MEMBER_FAILED;
    }
  }
  return content;  // MEMBER_OTHER for a member shorter than a magic
}

// The next member of a ZIP or 7z archive that may hold a selected module.
bool NextMember(ModuleSource& source, ModuleStep& step) {
  archive* reader = source.reader.get();
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = source.calls->next_header(reader, &entry);
    if (status == ARCHIVE_EOF) {
      source.finished = true;
      return false;
    }
    if (status == ARCHIVE_FATAL || entry == nullptr) {
      step = ArchiveFailed(source, std::string("broken ") + ArchiveName(source.kind) +
                                       " archive: " + LibarchiveError(source));
      return true;
    }
    const char* pathname = source.calls->entry_path_name(entry);
    const std::string name = pathname != nullptr ? pathname : "";
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      step = MemberFailed(source, name, LibarchiveError(source));
      return true;
    }
    if (source.calls->entry_file_type(entry) != AE_IFREG) continue;
    if (!MayHoldSelection(source.member, name)) continue;
    std::string error;
    const MemberContent content = ReadMember(source, entry, source.member_bytes, error);
    if (content == MEMBER_OTHER) continue;
    if (content == MEMBER_FATAL) {
      step = ArchiveFailed(source, std::string("broken ") + ArchiveName(source.kind) +
                                       " archive: " + name + ": " + error);
      return true;
    }
    if (content == MEMBER_FAILED) {
      step = MemberFailed(source, name, error);
      return true;
    }
    if (content == MEMBER_MODULE) {
      const SelectionMatch match = MatchSelection(source.member, name);
      if (match == MATCH_NONE) continue;  // a module inside a selected member WAD's name
      step = ModuleFound(source, name, match,
                         reinterpret_cast<const unsigned char*>(source.member_bytes.data()),
                         source.member_bytes.size());
      return true;
    }
    // A member WAD: walk its lumps from memory before the next member.
    WadDirectory directory = ReadWadDirectory(
        reinterpret_cast<const unsigned char*>(source.member_bytes.data()), source.member_bytes.size());
    if (!directory.error.empty()) {
      step = MemberFailed(source, name, directory.error);
      return true;
    }
    source.lumps = std::move(directory.lumps);
    source.lump_names = NameWadLumps(source.lumps);
    source.next_lump = 0;
    source.wad_prefix = name + ":";
    source.in_wad = true;
    if (NextLump(source, step)) return true;
  }
}

}  // namespace

void ArchiveCloser::operator()(archive* reader) const { read_free(reader); }
void FileCloser::operator()(FILE* file) const { fclose(file); }

ArchiveKind RecogniseArchive(const unsigned char* bytes, size_t size) {
  if (IsWadMagic(bytes, size)) return ARCHIVE_WAD;
  if (size >= 4 && (std::memcmp(bytes, "PK\3\4", 4) == 0 || std::memcmp(bytes, "PK\5\6", 4) == 0)) {
    return ARCHIVE_ZIP;
  }
  if (size >= 6 && std::memcmp(bytes, "7z\xBC\xAF\x27\x1C", 6) == 0) return ARCHIVE_7Z;
  return ARCHIVE_NONE;
}

bool IsObjectModule(const unsigned char* bytes, size_t size) {
  return size >= MAGIC_BYTES &&
         (std::memcmp(bytes, "ACS\0", 4) == 0 || std::memcmp(bytes, "ACSE", 4) == 0 ||
          std::memcmp(bytes, "ACSe", 4) == 0);
}

InputPath ResolveInputPath(const std::string& path) {
  InputPath input;
  input.file = path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) input.kind = RecogniseFile(path);
    return input;
  }
  if (errno != ENOENT && errno != ENOTDIR) return input;
  for (size_t colon = path.rfind(':'); colon != std::string::npos && colon > 0;
       colon = path.rfind(':', colon - 1)) {
    const std::string prefix = path.substr(0, colon);
    if (!IsRegularFile(prefix)) continue;
    const ArchiveKind kind = RecogniseFile(prefix);
    if (kind == ARCHIVE_NONE) continue;
    input.file = prefix;
    input.member = path.substr(colon + 1);
    input.kind = kind;
    return input;
  }
  return input;
}

ModuleSource OpenModules(const InputPath& input) {
  ModuleSource source;
  source.path = input.file;
  source.member = input.member;
  source.kind = input.kind;
  if (input.kind == ARCHIVE_WAD) {
    OpenWadFile(source, input.file);
  } else if (input.kind == ARCHIVE_ZIP || input.kind == ARCHIVE_7Z) {
    OpenLibarchive(source, input.file);
  } else {
    source.error = "not an archive";
  }
  return source;
}

ModuleStep NextModule(ModuleSource& source) {
  if (!source.error.empty()) {
    std::string error;
    error.swap(source.error);
    return ArchiveFailed(source, error);
  }
  ModuleStep step;
  if (source.finished) return step;
  if (source.in_wad && NextLump(source, step)) return step;
  if (source.finished || !source.reader) {
    source.finished = true;
    return step;
  }
  if (NextMember(source, step)) return step;
  return step;
}

}  // namespace acs
