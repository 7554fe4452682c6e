/*
 * Builds ZIP and 7z archives in memory with libarchive, along with small object modules and a PNG
 * header to use as members. BuildArchive switches the thread to a UTF-8 locale, configures the
 * writer, opens it and then writes each member's header before its data. The output arrives
 * through a callback that gathers it in one string, complete only after the close. Failures are
 * thrown as std::runtime_error.
 */
#include "tests/archive/archivebuild.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <memory>
#include <stdexcept>

#include "writer/objwriter.h"
#include "format/pcodes.h"

namespace acs {

namespace {

// `client` is the string passed to archive_write_open. Returning the full size tells libarchive
// that nothing of the block is left to write.
la_ssize_t AppendToString(archive*, void* client, const void* data, size_t size) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// Worse statuses are lower numbers: ARCHIVE_WARN is -20 and passes, while ARCHIVE_FAILED, -25,
// throws.
void Check(archive* writer, int status, const char* what) {
  if (status < ARCHIVE_WARN) {
    throw std::runtime_error(std::string(what) + ": " + archive_error_string(writer));
  }
}

std::string ModuleWith(int number, bool compact) {
  CodeWriter code;
  code.compact = compact;
  // Taken before the first pcode, so the script entry points at PUSHNUMBER.
  const int body = Here(code);
  EmitPcode(code, PCD_PUSHNUMBER);
  EmitInt(code, number);
  EmitPcode(code, PCD_DROP);
  EmitPcode(code, PCD_TERMINATE);
  ObjectLayout layout;
  layout.form = compact ? FORM_DIRECT : FORM_INDIRECT;
  layout.compact = compact;
  layout.code = code.bytes;
  // The entry's form has to follow `compact`, as the code's encoding and the layout's form do.
  layout.chunks = {Chunk("SPTR", compact ? ScriptEntry12(number, 0, 0, body)
                                         : ScriptEntry8(number, 0, 0, body))};
  return BuildObject(layout);
}

}  // namespace

// Names are written as UTF-8 (ZIP's flag bit 11 where one is not ASCII, and
// 7z's UTF-16 from it), as 7-Zip and Python's zipfile write them; in the
// "C" locale libarchive would write any byte above 127 as something else.
struct Utf8Locale {
  // Must be declared before `old`, whose initializer uses it. If newlocale fails this is null, and
  // the thread's locale is left as it was.
  locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t old = locale != static_cast<locale_t>(nullptr) ? uselocale(locale) : static_cast<locale_t>(nullptr);
  Utf8Locale() = default;
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;
  ~Utf8Locale() {
    if (locale == static_cast<locale_t>(nullptr)) return;
    // The old locale goes back first, because a locale still in use must not be freed.
    uselocale(old);
    freelocale(locale);
  }
};

std::string BuildArchive(ArchiveFormat format, const std::vector<ArchiveMember>& members,
                         const char* options, const char* passphrase) {
  const Utf8Locale utf8;
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  archive* a = writer.get();
  Check(a, format == FORMAT_ZIP ? archive_write_set_format_zip(a) : archive_write_set_format_7zip(a),
        "format");
  if (passphrase != nullptr) Check(a, archive_write_set_passphrase(a, passphrase), "passphrase");
  if (options != nullptr) Check(a, archive_write_set_options(a, options), "options");
  // Without padding the last block, the archive ends where its data does.
  Check(a, archive_write_set_bytes_in_last_block(a, 1), "last block");
  std::string bytes;
  Check(a, archive_write_open(a, &bytes, nullptr, AppendToString, nullptr), "open");
  for (const ArchiveMember& member : members) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_pathname(entry.get(), member.name.c_str());
    archive_entry_set_filetype(entry.get(), member.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), member.directory ? 0755 : 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.data.size()));
    // A fixed time keeps the headers the same from run to run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    Check(a, archive_write_header(a, entry.get()), "header");
    if (!member.directory && !member.data.empty()) {
      // This call returns a byte count rather than a status, so a short count is turned into
      // ARCHIVE_FATAL for Check.
      const la_ssize_t written = archive_write_data(a, member.data.data(), member.data.size());
      if (written != static_cast<la_ssize_t>(member.data.size())) Check(a, ARCHIVE_FATAL, "data");
    }
  }
  // Closing writes the archive's directory and the last block through the callback, so it must
  // come before `bytes` is returned.
  Check(a, archive_write_close(a), "close");
  return bytes;
}

std::string SmallModule(int number) { return ModuleWith(number, false); }
std::string CompactModule(int number) { return ModuleWith(number, true); }

std::string PngHeader() {
  // PNG numbers are big-endian, so Le32 gets them byte-swapped: 0x0d000000 is written as 00 00 00
  // 0d, the 13 bytes of IHDR data (4 + 4 + 5). The explicit length 5 keeps the zero bytes, which
  // would otherwise end the string.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Le32(0x0d000000) + "IHDR" + Le32(0x01000000) +
         Le32(0x01000000) + std::string("\x08\x06\x00\x00\x00", 5) + Le32(0x1f15c489);
}

}  // namespace acs
