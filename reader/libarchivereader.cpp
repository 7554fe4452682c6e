#include "reader/libarchivereader.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <locale.h>

#include <cstring>
#include <new>

#include "format/container.h"
#include "reader/wad.h"

namespace acs {

// The libarchive functions the passes call, typed by libarchive's own
// declarations.
struct LibarchiveCalls {
  void* handle = nullptr;
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_support_format_zip_seekable) support_zip = nullptr;
  decltype(&archive_read_support_format_7zip) support_7zip = nullptr;
  decltype(&archive_read_open_filename) open_filename = nullptr;
  decltype(&archive_read_open_memory) open_memory = nullptr;
  decltype(&archive_read_next_header) next_header = nullptr;
  decltype(&archive_read_data_block) data_block = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
  decltype(&archive_entry_is_encrypted) entry_is_encrypted = nullptr;
};

namespace {

template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

bool FindAll(void* handle, LibarchiveCalls& calls) {
  return Find(handle, "archive_read_new", calls.read_new) &&
         Find(handle, "archive_read_support_format_zip_seekable", calls.support_zip) &&
         Find(handle, "archive_read_support_format_7zip", calls.support_7zip) &&
         Find(handle, "archive_read_open_filename", calls.open_filename) &&
         Find(handle, "archive_read_open_memory", calls.open_memory) &&
         Find(handle, "archive_read_next_header", calls.next_header) &&
         Find(handle, "archive_read_data_block", calls.data_block) &&
         Find(handle, "archive_error_string", calls.error_string) &&
         Find(handle, "archive_read_free", calls.read_free) &&
         Find(handle, "archive_entry_pathname", calls.entry_pathname) &&
         Find(handle, "archive_entry_pathname_utf8", calls.entry_pathname_utf8) &&
         Find(handle, "archive_entry_filetype", calls.entry_filetype) &&
         Find(handle, "archive_entry_size_is_set", calls.entry_size_is_set) &&
         Find(handle, "archive_entry_size", calls.entry_size) &&
         Find(handle, "archive_entry_is_encrypted", calls.entry_is_encrypted);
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
  if (!FindAll(handle, *calls)) {
    error = std::string("cannot load libarchive: ") + LIBARCHIVE_SONAME + " lacks a function";
    return nullptr;
  }
  return calls;
}

// libarchive's reads from the archive file.
constexpr size_t ARCHIVE_BLOCK_SIZE = size_t{64} * 1024;

// The largest expansion of deflate, the method of nearly every ZIP member: a
// member's stated size is trusted for one allocation up to this many times
// the archive's size. Beyond that (a false size, or a method that packs
// tighter) the buffer grows with the data as it arrives.
constexpr int64_t MAX_DEFLATE_RATIO = 1032;

constexpr size_t MAGIC_BYTES = 4;

std::string ErrorText(const ArchivePass& pass) {
  const char* text = pass.calls->error_string(pass.reader);
  return text != nullptr ? text : "unknown libarchive error";
}

// Appends a block of member data, the first one after `head`.
bool AppendBlock(const MemberHeader& header, int64_t archive_size, const unsigned char* head,
                 size_t have, const char* data, size_t length, std::string& bytes, std::string& error) {
  try {
    if (bytes.empty()) {
      if (header.size > 0 && header.size / MAX_DEFLATE_RATIO <= archive_size) {
        bytes.reserve(static_cast<size_t>(header.size));
      }
      bytes.append(reinterpret_cast<const char*>(head), have);
    }
    bytes.append(data, length);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  error = "too large to hold in memory";
  bytes.clear();
  bytes.shrink_to_fit();
  return false;
}

}  // namespace

ArchivePass::~ArchivePass() {
  if (reader != nullptr) calls->read_free(reader);
  if (locale != nullptr) {
    uselocale(static_cast<locale_t>(old_locale));
    freelocale(static_cast<locale_t>(locale));
  }
}

bool OpenArchivePass(ArchivePass& pass, bool seven_zip, const std::string& path,
                     const unsigned char* data, size_t size, std::string& error) {
  pass.calls = LoadLibarchive(error);
  if (!pass.calls) return false;
  // Thread-local: what other threads of a program that embeds the reader
  // see of the locale does not change.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 != static_cast<locale_t>(nullptr)) {
    pass.locale = utf8;
    pass.old_locale = uselocale(utf8);
  }
  const LibarchiveCalls& calls = *pass.calls;
  pass.reader = calls.read_new();
  if (pass.reader == nullptr) {
    error = "out of memory";
    return false;
  }
  // The seekable ZIP reader follows the central directory, as the games do.
  const int supported = seven_zip ? calls.support_7zip(pass.reader) : calls.support_zip(pass.reader);
  const int opened = data != nullptr ? calls.open_memory(pass.reader, data, size)
                                     : calls.open_filename(pass.reader, path.c_str(), ARCHIVE_BLOCK_SIZE);
  if (supported != ARCHIVE_OK || opened != ARCHIVE_OK) {
    error = std::string("not a readable ") + (seven_zip ? "7z" : "ZIP") + " archive: " + ErrorText(pass);
    return false;
  }
  return true;
}

MemberHeader NextMemberHeader(ArchivePass& pass) {
  MemberHeader header;
  const int status = pass.calls->next_header(pass.reader, &header.entry);
  if (status == ARCHIVE_EOF) return header;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    header.status = HEADER_FATAL;
    header.error = ErrorText(pass);
    return header;
  }
  if (header.entry == nullptr) {
    header.status = HEADER_FATAL;
    header.error = "no entry";
    return header;
  }
  header.status = HEADER_OK;
  if (status == ARCHIVE_WARN) header.warning = ErrorText(pass);
  const char* name = pass.calls->entry_pathname(header.entry);
  if (name == nullptr) name = pass.calls->entry_pathname_utf8(header.entry);
  if (name != nullptr) header.name = name;
  header.regular = pass.calls->entry_filetype(header.entry) == AE_IFREG;
  header.encrypted = pass.calls->entry_is_encrypted(header.entry) != 0;
  if (pass.calls->entry_size_is_set(header.entry)) header.size = pass.calls->entry_size(header.entry);
  return header;
}

MemberContent ReadMemberContent(ArchivePass& pass, const MemberHeader& header, int64_t archive_size,
                                int64_t max_module_size, std::string& bytes, std::string& error,
                                bool whole) {
  bytes.clear();
  unsigned char head[MAGIC_BYTES];
  size_t have = 0;  // bytes of `head` known while the content is not decided
  MemberContent content = MEMBER_OTHER;
  int64_t next = 0;  // offset in the member of the next byte
  for (;;) {
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    const int status = pass.calls->data_block(pass.reader, &block, &length, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      error = ErrorText(pass);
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
      content = whole                        ? MEMBER_TEXT
                : IsObjectModule(head, have) ? MEMBER_MODULE
                : IsWadMagic(head, have)     ? MEMBER_WAD
                                             : MEMBER_OTHER;
      // Of any other member, the first bytes are all that is read.
      if (content == MEMBER_OTHER) return MEMBER_OTHER;
    }
    // A module's size is checked before its bytes are kept: the stated one
    // at once, and what arrives where the archive states none.
    if ((content == MEMBER_MODULE || content == MEMBER_TEXT) &&
        (header.size > max_module_size || next > max_module_size)) {
      bytes.clear();
      return MEMBER_TOO_LARGE;
    }
    if (!AppendBlock(header, archive_size, head, have, data + used, length - used, bytes, error)) {
      return MEMBER_FAILED;
    }
  }
  // A text shorter than a magic: MEMBER_OTHER until here.
  if (whole && content == MEMBER_OTHER) {
    bytes.assign(reinterpret_cast<const char*>(head), have);
    return MEMBER_TEXT;
  }
  return content;  // MEMBER_OTHER for a member shorter than a magic
}

}  // namespace acs
