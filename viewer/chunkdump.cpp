/*
 * Prints the tables of an object image as text lines. ReadChunkView turns a chunk header into a
 * view, and DumpChunk picks the dump by the view's kind. The dumps here start at DataOffset and
 * walk the entries by 64-bit file offsets, checking with InImage or StringLength before they read
 * and ending at the first failure with PrintCut. What ends a complete walk differs by layout: a
 * count stored in the chunk, or a limit taken from the chunk's size. Numbers and labels are
 * formatted into reserved room, while names, whose length the file decides, go through PrintBytes.
 */
#include "chunkdump.h"

#include <cstring>

#include "code.h"
#include "container.h"
#include "output.h"
#include "stringtable.h"

// The table dumps below read the chunk's bytes as the file gives them: the
// counts, sizes and offsets are trusted, and an entry may run past the end
// of its chunk into whatever follows. Only the end of the file stops them:
// before a line is printed, every byte it shows must lie inside the image;
// otherwise the dump prints the cut notice instead and ends.

void ReadChunkView(ChunkView* view, const unsigned char* header) {
  // Nothing is checked here: the caller must know that the header's eight bytes can be read. The
  // id is copied and ended with a zero byte before LookupChunkKind reads it. The view points into
  // the image and does not copy the data, so it is usable only as long as the image is.
  std::memcpy(view->id, header, 4);
  view->id[4] = '\0';
  view->chunkdata = header + CHUNK_HEADER_SIZE;
  view->chunksize = LoadInt32(header + 4);
  view->kind = LookupChunkKind(view->id);
}

ChunkKind LookupChunkKind(const char* name) {
  // The four characters, upper-cased, compared as one word with the four
  // letters of each kind. A name that ends early keeps zero bytes in its
  // word and so matches no kind, like a shorter string would.
  unsigned char upper[4] = {};
  // Only ASCII letters are raised, without regard to the locale: "aray" and "ArAy" both become
  // "ARAY".
  for (int i = 0; i < 4 && name[i] != '\0'; i++) {
    const auto ch = static_cast<unsigned char>(name[i]);
    upper[i] = ch >= 'a' && ch <= 'z' ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
  }
  uint32_t word;
  std::memcpy(&word, upper, 4);
  struct KindWords {
    uint32_t word[NUM_CHUNK_KINDS];
    ChunkKind kind[NUM_CHUNK_KINDS];
    int count;
  };
  // Built on the first call and kept for later ones. The rows end at a null name, must not exceed
  // NUM_CHUNK_KINDS, and need names of at least four bytes, as four are copied.
  static const KindWords table = [] {
    KindWords t{};
    for (const ChunkKindRow* row = chunkkinds; row->name != nullptr; row++) {
      // Both sides get their word by memcpy from the characters, so the comparison holds in either
      // byte order.
      std::memcpy(&t.word[t.count], row->name, 4);
      t.kind[t.count++] = row->kind;
    }
    return t;
  }();
  for (int i = 0; i < table.count; i++) {
    if (table.word[i] == word) return table.kind[i];
  }
  return CHUNK_UNSUPPORTED;
}

// Gives the length without the zero byte, or -1 when the offset is outside the image or no zero
// byte follows before the end of the file. An empty string gives 0, so callers must test for a
// negative result, not for zero. The search does not stop at the end of a chunk.
int64_t StringLength(const ObjectImage& image, int64_t offset) {
  if (!InImage(image, offset, 1)) return -1;
  const unsigned char* start = image.filedata + offset;
  const void* zero = std::memchr(start, 0, static_cast<size_t>(image.filesize - offset));
  if (zero == nullptr) return -1;
  return static_cast<const unsigned char*>(zero) - start;
}

// Kinds with the same layout share a dump: ASTR and MSTR both go to DumpTagged, and STRL and STRE
// differ only in the flag passed on.
void DumpChunk(const ObjectImage& image, const ChunkView& view) {
  switch (view.kind) {
    case CHUNK_ARAY: DumpArrays(image, view); break;
    case CHUNK_AINI: DumpArrayInit(image, view); break;
    case CHUNK_AIMP: DumpArrayImports(image, view); break;
    case CHUNK_ASTR:
    case CHUNK_MSTR: DumpTagged(image, view); break;
    case CHUNK_LOAD: DumpLoads(image, view); break;
    case CHUNK_FUNC: DumpFunctions(image, view); break;
    case CHUNK_FNAM: DumpFunctionNames(image, view); break;
    case CHUNK_MINI: DumpMapInit(image, view); break;
    case CHUNK_MIMP: DumpMapImports(image, view); break;
    case CHUNK_MEXP: DumpExports(image, view); break;
    case CHUNK_SPTR: DumpScripts(image, view); break;
    case CHUNK_SFLG: DumpScriptFlags(image, view); break;
    case CHUNK_SVCT: DumpScriptSizes(image, view); break;
    case CHUNK_STRL: DumpStringTable(image, view, false); break;
    case CHUNK_STRE: DumpStringTable(image, view, true); break;
    default: Print("chunk not supported\n"); break;
  }
}

namespace {

// Reads without a check; the caller must have found the four bytes inside the image.
int32_t Int32At(const ObjectImage& image, int64_t offset) {
  return LoadInt32(image.filedata + offset);
}

// "<label><value>\n" for a count or first-value line; false (after the cut
// notice) when the int32 at `offset` is not in the file.
bool PrintLeadLine(const ObjectImage& image, int64_t offset, const char* label, int32_t* value) {
  if (!InImage(image, offset, 4)) {
    PrintCut(offset);
    return false;
  }
  *value = Int32At(image, offset);
  char* p = Reserve(64);
  p = FormatText(p, label, std::strlen(label));
  p = FormatInt(p, *value);
  *p++ = '\n';
  Commit(p);
  return true;
}

// The name lists of FNAM and MEXP: a count, then the offsets of the names.
void DumpNameList(const ObjectImage& image, const ChunkView& view, bool showoffset) {
  const int64_t base = DataOffset(image, view);
  int32_t count = 0;
  if (!PrintLeadLine(image, base, "table-size=", &count)) return;
  // The index is 64 bits wide so that 4 * i cannot overflow for a large count; a negative count
  // prints no entries.
  for (int64_t i = 0; i < count; i++) {
    const int64_t slot = base + 4 + 4 * i;
    if (!InImage(image, slot, 4)) {
      PrintCut(slot);
      return;
    }
    const int32_t offset = Int32At(image, slot);
    // Name offsets count from the start of the chunk's data, where the count itself stands. With
    // two names, the count and the slots take 12 bytes, so a name right behind them has offset 12.
    const int64_t name = base + offset;
    const int64_t length = StringLength(image, name);
    if (length < 0) {
      // The notice gives the place of the slot, not that of the name it points to. The length is
      // found before the line is begun, so no half line is left behind.
      PrintCut(slot);
      return;
    }
    char* p = Reserve(64);
    *p++ = '[';
    p = FormatInt(p, i);
    *p++ = ']';
    if (showoffset) {
      p = FormatLiteral(p, " offset=");
      p = FormatInt(p, offset);
    }
    *p++ = ' ';
    Commit(p);
    PrintBytes(image.filedata + name, static_cast<size_t>(length));
    Print("\n");
  }
}

}  // namespace

void DumpArrays(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  // An entry is printed if its first byte is within the chunk's size: a size of 12 gives entries
  // at 0 and 8, the second one reading 4 bytes past the chunk.
  for (int64_t o = 0; o < view.chunksize; o += 8) {
    if (!InImage(image, base + o, 8)) {
      PrintCut(base + o);
      return;
    }
    // The longest line is 35 bytes: two labels of 6, two numbers of at most 11 and the line feed.
    // A longer label or a new field must still fit the 64 reserved.
    char* p = Reserve(64);
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, Int32At(image, base + o));
    p = FormatLiteral(p, " size=");
    p = FormatInt(p, Int32At(image, base + o + 4));
    *p++ = '\n';
    Commit(p);
  }
}

void DumpArrayInit(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  int32_t index = 0;
  if (!PrintLeadLine(image, base, "index=", &index)) return;
  // The count is taken on the size as unsigned: a chunk of fewer than 4
  // bytes gives a huge count, which the end of the file cuts short.
  const uint32_t count = (static_cast<uint32_t>(view.chunksize) - 4) / 4;
  for (int64_t i = 0; i < count; i++) {
    const int64_t at = base + 4 + 4 * i;
    if (!InImage(image, at, 4)) {
      PrintCut(at);
      return;
    }
    char* p = Reserve(64);
    *p++ = '[';
    p = FormatInt(p, i);
    p = FormatLiteral(p, "] = ");
    p = FormatInt(p, Int32At(image, at));
    *p++ = '\n';
    Commit(p);
  }
}

// Entries have no fixed size: two int32 values, then a name with its zero byte. The stored count
// ends the walk; the chunk's size is not consulted.
void DumpArrayImports(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  int32_t count = 0;
  if (!PrintLeadLine(image, base, "total-imported=", &count)) return;
  int64_t entry = base + 4;
  for (int32_t i = 0; i < count; i++) {
    // The eight fixed bytes are checked first, so the reads of the index and the size below are
    // covered along with the name.
    const int64_t length = InImage(image, entry, 8) ? StringLength(image, entry + 8) : -1;
    if (length < 0) {
      PrintCut(entry);
      return;
    }
    char* p = Reserve(64);
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, Int32At(image, entry));
    *p++ = ' ';
    // Committed before the name so that the name follows this text. The old p must not be used
    // after PrintBytes, which is why room is reserved again for the rest of the line.
    Commit(p);
    PrintBytes(image.filedata + entry + 8, static_cast<size_t>(length));
    p = Reserve(64);
    *p++ = '[';
    p = FormatInt(p, Int32At(image, entry + 4));
    *p++ = ']';
    *p++ = '\n';
    Commit(p);
    // The next entry starts right behind the zero byte, with no alignment: a name of 3 characters
    // makes an entry of 12 bytes.
    entry += 8 + length + 1;
  }
}

void DumpTagged(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  // The division drops a partial word at the end: a size of 10 gives 2 entries.
  const uint32_t count = static_cast<uint32_t>(view.chunksize) / 4;
  for (int64_t i = 0; i < count; i++) {
    const int64_t at = base + 4 * i;
    if (!InImage(image, at, 4)) {
      PrintCut(at);
      return;
    }
    char* p = Reserve(64);
    p = FormatLiteral(p, "tagged=");
    p = FormatInt(p, Int32At(image, at));
    *p++ = '\n';
    Commit(p);
  }
}

void DumpLoads(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  int64_t i = 0;
  while (i < view.chunksize) {
    const int64_t at = base + i;
    if (!InImage(image, at, 1)) {
      PrintCut(at);
      return;
    }
    // Zero bytes between names are stepped over one at a time, so padding and empty names print no
    // line.
    if (image.filedata[at] == 0) {
      i++;
      continue;
    }
    const int64_t length = StringLength(image, at);
    if (length < 0) {
      PrintCut(at);
      return;
    }
    Print("imported-module=");
    PrintBytes(image.filedata + at, static_cast<size_t>(length));
    Print("\n");
    // Steps past the name and its zero byte. A name that begins inside the chunk is printed whole
    // even when it ends beyond it, and the loop then stops.
    i += length + 1;
  }
}

void DumpFunctionNames(const ObjectImage& image, const ChunkView& view) {
  DumpNameList(image, view, false);
}

void DumpMapInit(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  int32_t first = 0;
  if (!PrintLeadLine(image, base, "first-var=", &first)) return;
  // The count includes the leading word with the first variable's number, so the values start at i
  // = 1. With first = 5 and a size of 12, the count is 3 and the lines are for variables 5 and 6.
  const uint32_t count = static_cast<uint32_t>(view.chunksize) / 4;
  for (int64_t i = 1; i < count; i++) {
    const int64_t at = base + 4 * i;
    if (!InImage(image, at, 4)) {
      PrintCut(at);
      return;
    }
    // Variable numbers wrap around like the 32-bit numbers they are.
    const auto variable = static_cast<int32_t>(static_cast<uint32_t>(first) +
                                               static_cast<uint32_t>(i - 1));
    char* p = Reserve(64);
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, variable);
    p = FormatLiteral(p, " value=");
    p = FormatInt(p, Int32At(image, at));
    *p++ = '\n';
    Commit(p);
  }
}

void DumpMapImports(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  for (int64_t o = 0; o < view.chunksize;) {
    const int64_t entry = base + o;
    // The number and the name must both be in the file before the line is begun; otherwise the
    // notice would follow half a line.
    const int64_t length = InImage(image, entry, 4) ? StringLength(image, entry + 4) : -1;
    if (length < 0) {
      PrintCut(entry);
      return;
    }
    char* p = Reserve(64);
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, Int32At(image, entry));
    p = FormatLiteral(p, " name=");
    Commit(p);
    PrintBytes(image.filedata + entry + 4, static_cast<size_t>(length));
    Print("\n");
    // Entries are packed: four bytes of number, the name and its zero byte. Leaving out the last 1
    // would start the next entry on that zero byte.
    o += 4 + length + 1;
  }
}

void DumpExports(const ObjectImage& image, const ChunkView& view) {
  DumpNameList(image, view, true);
}

void DumpScriptFlags(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  // A partial entry at the end still counts here: a size of 6 gives entries at 0 and 4, where the
  // division in DumpTagged would give one.
  for (int64_t o = 0; o < view.chunksize; o += 4) {
    const int64_t at = base + o;
    if (!InImage(image, at, 4)) {
      PrintCut(at);
      return;
    }
    // The entry's first two bytes are the script number and the next two the flags. When neither
    // of the two lowest bits is set, nothing follows "flags=".
    const unsigned flags = LoadUint16(image.filedata + at + 2);
    char* p = Reserve(64);
    p = FormatLiteral(p, "script=");
    p = FormatInt(p, LoadInt16(image.filedata + at));
    p = FormatLiteral(p, " flags=");
    if (flags & 1) p = FormatLiteral(p, "net");
    if (flags & 2) {
      if (flags != 2) *p++ = '|';
      p = FormatLiteral(p, "clientside");
    }
    *p++ = '\n';
    Commit(p);
  }
}

void DumpScriptSizes(const ObjectImage& image, const ChunkView& view) {
  const int64_t base = DataOffset(image, view);
  // Walks four-byte entries as DumpScriptFlags does, but reads both halves with LoadInt16. The one
  // InImage check covers both.
  for (int64_t o = 0; o < view.chunksize; o += 4) {
    const int64_t at = base + o;
    if (!InImage(image, at, 4)) {
      PrintCut(at);
      return;
    }
    char* p = Reserve(64);
    p = FormatLiteral(p, "script=");
    p = FormatInt(p, LoadInt16(image.filedata + at));
    p = FormatLiteral(p, " new-size=");
    p = FormatInt(p, LoadInt16(image.filedata + at + 2));
    *p++ = '\n';
    Commit(p);
  }
}
