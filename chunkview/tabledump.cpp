// The dumps of the twelve table kinds. They read the chunk's bytes as the
// file gives them: the counts, sizes and offsets are trusted, and an entry
// may run past the end of its chunk into whatever follows. Only the end of
// the file stops them: before a line is printed, every byte it shows must
// lie inside the image; otherwise the dump prints the cut notice instead and
// ends.
#include <cstring>

#include "format/container.h"
#include "chunkview/dump.h"

namespace acs {

namespace {

int32_t Int32At(const ObjectImage& image, int64_t offset) {
  return LoadInt32(image.file_data + offset);
}

constexpr size_t LEAD_LINE = LineRoom(LiteralSize("total-imported=") + INT32_TEXT + 1);

// "<label><value>\n" for a count or first-value line; false (after the cut
// notice) when the int32 at `offset` is not in the file.
template <size_t N>
bool PrintLeadLine(ViewRun& run, int64_t offset, const char (&label)[N], int32_t* value) {
  if (!Fits(run.image.bytes, offset, 4)) {
    PrintCut(run.out, offset);
    return false;
  }
  *value = Int32At(run.image, offset);
  static_assert(N - 1 <= LiteralSize("total-imported="), "the longest label sets the room");
  char* p = Reserve(run.out, LEAD_LINE);
  p = FormatLiteral(p, label);
  p = FormatInt(p, *value);
  *p++ = '\n';
  Commit(run.out, p);
  return true;
}

// The name lists of FNAM, SNAM and MEXP: a count, then the offsets of the names.
void DumpNameList(ViewRun& run, const ChunkView& view, bool show_offset) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int32_t count = 0;
  if (!PrintLeadLine(run, base, "table-size=", &count)) return;
  for (int64_t i = 0; i < count; i++) {
    const int64_t slot = base + 4 + 4 * i;
    if (!Fits(image.bytes, slot, 4)) {
      PrintCut(run.out, slot);
      return;
    }
    const int32_t offset = Int32At(image, slot);
    const int64_t name = base + offset;
    const int64_t length = PlainStringLength(run.strings, name);
    if (length < 0) {
      PrintCut(run.out, slot);
      return;
    }
    // "[i] offset=o " or "[i] ", then the name and a newline.
    char* p = Reserve(run.out, LineRoom(1 + INT32_TEXT + LiteralSize("] offset=") + INT32_TEXT + 1));
    *p++ = '[';
    p = FormatInt(p, i);
    *p++ = ']';
    if (show_offset) {
      p = FormatLiteral(p, " offset=");
      p = FormatInt(p, offset);
    }
    *p++ = ' ';
    Commit(run.out, p);
    WriteText(run.out, image.file_data + name, static_cast<size_t>(length));
    WriteLiteral(run.out, "\n");
  }
}

}  // namespace

void DumpArrays(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size; o += 8) {
    if (!Fits(image.bytes, base + o, 8)) {
      PrintCut(run.out, base + o);
      return;
    }
    char* p = Reserve(run.out, LineRoom(LiteralSize("index= size=") + 2 * INT32_TEXT + 1));
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, Int32At(image, base + o));
    p = FormatLiteral(p, " size=");
    p = FormatInt(p, Int32At(image, base + o + 4));
    *p++ = '\n';
    Commit(run.out, p);
  }
}

void DumpArrayInit(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int32_t index = 0;
  if (!PrintLeadLine(run, base, "index=", &index)) return;
  // The count is taken on the size as unsigned: a chunk of fewer than 4
  // bytes gives a huge count, which the end of the file cuts short.
  const uint32_t count = (static_cast<uint32_t>(view.chunk_size) - 4) / 4;
  for (int64_t i = 0; i < count; i++) {
    const int64_t at = base + 4 + 4 * i;
    if (!Fits(image.bytes, at, 4)) {
      PrintCut(run.out, at);
      return;
    }
    char* p = Reserve(run.out, LineRoom(LiteralSize("[] = ") + INT64_TEXT + INT32_TEXT + 1));
    *p++ = '[';
    p = FormatInt(p, i);
    p = FormatLiteral(p, "] = ");
    p = FormatInt(p, Int32At(image, at));
    *p++ = '\n';
    Commit(run.out, p);
  }
}

void DumpArrayImports(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int32_t count = 0;
  if (!PrintLeadLine(run, base, "total-imported=", &count)) return;
  int64_t entry = base + 4;
  for (int32_t i = 0; i < count; i++) {
    const int64_t length =
        Fits(image.bytes, entry, 8) ? PlainStringLength(run.strings, entry + 8) : -1;
    if (length < 0) {
      PrintCut(run.out, entry);
      return;
    }
    // "index=i name[size]\n"
    char* p = Reserve(run.out, LineRoom(LiteralSize("index= ") + INT32_TEXT));
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, Int32At(image, entry));
    *p++ = ' ';
    Commit(run.out, p);
    WriteText(run.out, image.file_data + entry + 8, static_cast<size_t>(length));
    p = Reserve(run.out, LineRoom(LiteralSize("[]\n") + INT32_TEXT));
    *p++ = '[';
    p = FormatInt(p, Int32At(image, entry + 4));
    *p++ = ']';
    *p++ = '\n';
    Commit(run.out, p);
    entry += 8 + length + 1;
  }
}

void DumpTagged(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  const uint32_t count = static_cast<uint32_t>(view.chunk_size) / 4;
  for (int64_t i = 0; i < count; i++) {
    const int64_t at = base + 4 * i;
    if (!Fits(image.bytes, at, 4)) {
      PrintCut(run.out, at);
      return;
    }
    char* p = Reserve(run.out, LineRoom(LiteralSize("tagged=") + INT32_TEXT + 1));
    p = FormatLiteral(p, "tagged=");
    p = FormatInt(p, Int32At(image, at));
    *p++ = '\n';
    Commit(run.out, p);
  }
}

void DumpLoads(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int64_t i = 0;
  while (i < view.chunk_size) {
    const int64_t at = base + i;
    if (!Fits(image.bytes, at, 1)) {
      PrintCut(run.out, at);
      return;
    }
    if (image.file_data[at] == 0) {
      i++;
      continue;
    }
    const int64_t length = PlainStringLength(run.strings, at);
    if (length < 0) {
      PrintCut(run.out, at);
      return;
    }
    WriteLiteral(run.out, "imported-module=");
    WriteText(run.out, image.file_data + at, static_cast<size_t>(length));
    WriteLiteral(run.out, "\n");
    i += length + 1;
  }
}

void DumpFunctionNames(ViewRun& run, const ChunkView& view) { DumpNameList(run, view, false); }

void DumpScriptNames(ViewRun& run, const ChunkView& view) { DumpNameList(run, view, false); }

void DumpMapInit(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int32_t first = 0;
  if (!PrintLeadLine(run, base, "first-var=", &first)) return;
  const uint32_t count = static_cast<uint32_t>(view.chunk_size) / 4;
  for (int64_t i = 1; i < count; i++) {
    const int64_t at = base + 4 * i;
    if (!Fits(image.bytes, at, 4)) {
      PrintCut(run.out, at);
      return;
    }
    // Variable numbers wrap around like the 32-bit numbers they are.
    const auto variable = static_cast<int32_t>(static_cast<uint32_t>(first) +
                                               static_cast<uint32_t>(i - 1));
    char* p = Reserve(run.out, LineRoom(LiteralSize("index= value=") + 2 * INT32_TEXT + 1));
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, variable);
    p = FormatLiteral(p, " value=");
    p = FormatInt(p, Int32At(image, at));
    *p++ = '\n';
    Commit(run.out, p);
  }
}

void DumpMapImports(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size;) {
    const int64_t entry = base + o;
    const int64_t length =
        Fits(image.bytes, entry, 4) ? PlainStringLength(run.strings, entry + 4) : -1;
    if (length < 0) {
      PrintCut(run.out, entry);
      return;
    }
    char* p = Reserve(run.out, LineRoom(LiteralSize("index= name=") + INT32_TEXT));
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, Int32At(image, entry));
    p = FormatLiteral(p, " name=");
    Commit(run.out, p);
    WriteText(run.out, image.file_data + entry + 4, static_cast<size_t>(length));
    WriteLiteral(run.out, "\n");
    o += 4 + length + 1;
  }
}

void DumpExports(ViewRun& run, const ChunkView& view) { DumpNameList(run, view, true); }

void DumpScriptFlags(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size; o += 4) {
    const int64_t at = base + o;
    if (!Fits(image.bytes, at, 4)) {
      PrintCut(run.out, at);
      return;
    }
    const unsigned flags = LoadUint16(image.file_data + at + 2);
    char* p = Reserve(run.out, LineRoom(LiteralSize("script= flags=net|clientside\n") + INT32_TEXT));
    p = FormatLiteral(p, "script=");
    p = FormatInt(p, LoadInt16(image.file_data + at));
    p = FormatLiteral(p, " flags=");
    if (flags & 1) p = FormatLiteral(p, "net");
    if (flags & 2) {
      if (flags != 2) *p++ = '|';
      p = FormatLiteral(p, "clientside");
    }
    *p++ = '\n';
    Commit(run.out, p);
  }
}

void DumpScriptSizes(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size; o += 4) {
    const int64_t at = base + o;
    if (!Fits(image.bytes, at, 4)) {
      PrintCut(run.out, at);
      return;
    }
    char* p = Reserve(run.out, LineRoom(LiteralSize("script= new-size=") + 2 * INT32_TEXT + 1));
    p = FormatLiteral(p, "script=");
    p = FormatInt(p, LoadInt16(image.file_data + at));
    p = FormatLiteral(p, " new-size=");
    p = FormatInt(p, LoadInt16(image.file_data + at + 2));
    *p++ = '\n';
    Commit(run.out, p);
  }
}

}  // namespace acs
