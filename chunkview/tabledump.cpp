// The dumps of the twelve table kinds. They read the chunk's bytes as the
// file gives them: the counts, sizes and offsets are trusted, and an entry
// may run past the end of its chunk into whatever follows. Only the end of
// the file stops them: before a line is printed, every byte it shows must
// lie inside the image (each value is a checked read at its position);
// otherwise the dump prints the cut notice instead and ends. Names are
// printed with control bytes and the backslash escaped
// (textout/printablename.h).
#include <cstring>

#include "chunkview/dump.h"
#include "format/chunks.h"
#include "format/container.h"
#include "reader/tables.h"

namespace acs {

namespace {

// "<label><value>\n" for a count or first-value line; false (after the cut
// notice) when the int32 at `offset` is not in the file.
template <size_t N>
bool PrintLeadLine(ViewRun& run, int64_t offset, const char (&label)[N], int32_t* value) {
  if (!PeekI32(run.image.bytes, offset, value)) {
    PrintCut(run.out, offset);
    return false;
  }
  WriteLine(run.out, label, *value, '\n');
  return true;
}

// The name of `length` bytes at `at` in the image (found inside it), in its
// printed form: a name with a line feed must not forge lines of the dump.
PrintedName ImageName(const ObjectImage& image, int64_t at, int64_t length) {
  return PrintedName{reinterpret_cast<const char*>(image.file_data + at), static_cast<size_t>(length)};
}

// The name lists of FNAM, SNAM and MEXP: a count, then the offsets of the names.
void DumpNameList(ViewRun& run, const ChunkView& view, bool show_offset) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int32_t count = 0;
  if (!PrintLeadLine(run, base, "table-size=", &count)) return;
  for (int64_t i = 0; i < count; i++) {
    const int64_t slot = NameSlot(base, i);
    int32_t offset = 0;
    const int64_t length = PeekI32(image.bytes, slot, &offset) ? PlainStringLength(run.text, run.strings, base + offset) : -1;
    if (length < 0) {
      PrintCut(run.out, slot);
      return;
    }
    // "[i] offset=o name" or "[i] name".
    if (show_offset) {
      WriteLine(run.out, '[', i, "] offset=", offset, ' ', ImageName(image, base + offset, length), '\n');
    } else {
      WriteLine(run.out, '[', i, "] ", ImageName(image, base + offset, length), '\n');
    }
  }
}

}  // namespace

void DumpArrays(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size; o += 8) {
    int32_t index = 0;
    int32_t size = 0;
    if (!PeekI32(image.bytes, base + o, &index) || !PeekI32(image.bytes, base + o + 4, &size)) {
      PrintCut(run.out, base + o);
      return;
    }
    WriteLine(run.out, "index=", index, " size=", size, '\n');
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
    int32_t value = 0;
    if (!PeekI32(image.bytes, at, &value)) {
      PrintCut(run.out, at);
      return;
    }
    WriteLine(run.out, '[', i, "] = ", value, '\n');
  }
}

void DumpArrayImports(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int32_t count = 0;
  if (!PrintLeadLine(run, base, "total-imported=", &count)) return;
  int64_t entry = base + 4;
  for (int32_t i = 0; i < count; i++) {
    int32_t index = 0;
    int32_t size = 0;
    const int64_t length = PeekI32(image.bytes, entry, &index) && PeekI32(image.bytes, entry + 4, &size)
                               ? PlainStringLength(run.text, run.strings, entry + 8)
                               : -1;
    if (length < 0) {
      PrintCut(run.out, entry);
      return;
    }
    // "index=i name[size]"
    WriteLine(run.out, "index=", index, ' ', ImageName(image, entry + 8, length), '[', size, "]\n");
    entry += 8 + length + 1;
  }
}

void DumpTagged(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  const uint32_t count = static_cast<uint32_t>(view.chunk_size) / 4;
  for (int64_t i = 0; i < count; i++) {
    const int64_t at = base + 4 * i;
    int32_t tagged = 0;
    if (!PeekI32(image.bytes, at, &tagged)) {
      PrintCut(run.out, at);
      return;
    }
    WriteLine(run.out, "tagged=", tagged, '\n');
  }
}

void DumpLoads(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  int64_t i = 0;
  while (i < view.chunk_size) {
    const int64_t at = base + i;
    uint8_t first = 0;
    if (!PeekU8(image.bytes, at, &first)) {
      PrintCut(run.out, at);
      return;
    }
    if (first == 0) {
      i++;
      continue;
    }
    const int64_t length = PlainStringLength(run.text, run.strings, at);
    if (length < 0) {
      PrintCut(run.out, at);
      return;
    }
    WriteLine(run.out, "imported-module=", ImageName(image, at, length), '\n');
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
    int32_t value = 0;
    if (!PeekI32(image.bytes, at, &value)) {
      PrintCut(run.out, at);
      return;
    }
    // Variable numbers wrap around like the 32-bit numbers they are.
    const auto variable = static_cast<int32_t>(static_cast<uint32_t>(first) +
                                               static_cast<uint32_t>(i - 1));
    WriteLine(run.out, "index=", variable, " value=", value, '\n');
  }
}

void DumpMapImports(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size;) {
    const int64_t entry = base + o;
    int32_t index = 0;
    const int64_t length =
        PeekI32(image.bytes, entry, &index) ? PlainStringLength(run.text, run.strings, entry + 4) : -1;
    if (length < 0) {
      PrintCut(run.out, entry);
      return;
    }
    WriteLine(run.out, "index=", index, " name=", ImageName(image, entry + 4, length), '\n');
    o += 4 + length + 1;
  }
}

void DumpExports(ViewRun& run, const ChunkView& view) { DumpNameList(run, view, true); }

void DumpScriptFlags(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size; o += 4) {
    const int64_t at = base + o;
    int16_t script = 0;
    uint16_t flags = 0;
    if (!PeekI16(image.bytes, at, &script) || !PeekU16(image.bytes, at + 2, &flags)) {
      PrintCut(run.out, at);
      return;
    }
    WriteLine(run.out, "script=", script, " flags=");
    if (flags & SCRIPT_FLAG_NET) WriteLiteral(run.out, "net");
    if (flags & SCRIPT_FLAG_CLIENTSIDE) {
      if (flags != SCRIPT_FLAG_CLIENTSIDE) WriteLiteral(run.out, "|");
      WriteLiteral(run.out, "clientside");
    }
    WriteLiteral(run.out, "\n");
  }
}

void DumpScriptSizes(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  const int64_t base = view.data_offset;
  for (int64_t o = 0; o < view.chunk_size; o += 4) {
    const int64_t at = base + o;
    int16_t script = 0;
    int16_t size = 0;
    if (!PeekI16(image.bytes, at, &script) || !PeekI16(image.bytes, at + 2, &size)) {
      PrintCut(run.out, at);
      return;
    }
    WriteLine(run.out, "script=", script, " new-size=", size, '\n');
  }
}

}  // namespace acs
