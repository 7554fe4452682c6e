// The code dumper: function and script entries with the pcodes of their
// bodies, one instruction a line after its file offset. The instructions
// come from the shared decoder, read in chunkview's dialect.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "format/container.h"
#include "reader/decode.h"
#include "chunkview/dump.h"
#include "format/pcodes.h"
#include "reader/tables.h"

namespace acs {

namespace {

// The longest name in chunkview's table, found at compile time from the
// rows themselves.
constexpr size_t LongestChunkviewName() {
  size_t longest = 0;
  for (int i = 0; i < NUM_CHUNKVIEW_PCODES; i++) {
    longest = std::max(longest, std::char_traits<char>::length(pcode_info[i].chunkview_name));
  }
  return longest;
}

// Each name is a block of this size: the name, zero-padded, with its length
// in the last byte. A power of two, at least 16 and room for the longest name
// and the length: a block is copied whole in one or two vector moves (faster
// than a copy of the name's own length), and a table row is found by a shift.
// The length byte lands past the name, in the line's reserved room, and is
// written over.
constexpr size_t NameRoom(size_t longest) {
  size_t room = 16;
  while (room < longest + 1) room *= 2;
  return room;
}
constexpr size_t PCODE_NAME_ROOM = NameRoom(LongestChunkviewName());

// The most a byte-class value prints as ("-128"), the most values one
// instruction line shows (PUSHBYTES' 255, or the decoder's MAX_OPERANDS).
constexpr size_t BYTE_TEXT = 4;
constexpr size_t MAX_PUSHED_BYTES = 255;
constexpr size_t OFFSET_PREFIX = PADDED8_TEXT + LiteralSize("> ");
// One line of the code dump, whatever the instruction: the offset prefix,
// the name block, then the longest operand text of any shape.
constexpr size_t CODE_OPERANDS =
    std::max({MAX_OPERANDS * (1 + INT32_TEXT),
              LiteralSize(" count=") + 3 + MAX_PUSHED_BYTES * (1 + BYTE_TEXT),
              LiteralSize(" num-cases=") + INT32_TEXT,
              LiteralSize("unknown pcode: ") + INT32_TEXT});
constexpr size_t CODE_LINE = LineRoom(OFFSET_PREFIX + PCODE_NAME_ROOM + CODE_OPERANDS + 1);

struct alignas(PCODE_NAME_ROOM) NameBlock {
  char text[PCODE_NAME_ROOM];  // zero-padded; the last byte is the length
};
static_assert(sizeof(NameBlock) == PCODE_NAME_ROOM);

constexpr std::array<NameBlock, NUM_CHUNKVIEW_PCODES> MakeNameBlocks() {
  std::array<NameBlock, NUM_CHUNKVIEW_PCODES> blocks{};
  for (int i = 0; i < NUM_CHUNKVIEW_PCODES; i++) {
    const char* name = pcode_info[i].chunkview_name;
    const size_t length = std::char_traits<char>::length(name);
    for (size_t k = 0; k < length; k++) blocks[i].text[k] = name[k];
    blocks[i].text[PCODE_NAME_ROOM - 1] = static_cast<char>(length);
  }
  return blocks;
}

constexpr std::array<NameBlock, NUM_CHUNKVIEW_PCODES> name_blocks = MakeNameBlocks();

inline char* FormatOffsetPrefix(char* p, int64_t offset) {
  p = FormatPadded8(p, offset);
  *p++ = '>';
  *p++ = ' ';
  return p;
}

// The reserved room always holds a whole name block.
inline char* FormatPcodeName(char* p, int32_t pcode) {
  const NameBlock& block = name_blocks[static_cast<size_t>(pcode)];
  std::memcpy(p, block.text, PCODE_NAME_ROOM);
  return p + static_cast<uint8_t>(block.text[PCODE_NAME_ROOM - 1]);
}

// Seek over the image, which is in memory: a seek to where the cursor is
// changes nothing, and the entries and bodies of a dump mostly follow one
// another, so that one is left out.
inline void SeekInImage(Cursor& cursor, int64_t position) {
  if (Position(cursor) != position) Seek(cursor, position);
}

// The pairs of a case table after its count: each one that fits is printed,
// the first that does not ends the range with the cut notice. Returns false
// then.
bool DumpCases(Cursor& cursor, TextOut& out, int32_t case_count) {
  for (int32_t i = 0; i < case_count; i++) {
    const int64_t pos = Position(cursor);
    const CaseEntry entry = ReadCaseEntry(cursor);
    if (Failed(cursor)) {
      PrintCut(out, pos);
      return false;
    }
    WriteLine(out, Padded8{pos}, ">   case ", entry.value, ": ", entry.target, '\n');
  }
  return true;
}

// What the loop below does with an instruction that the decoder's fast half
// leaves to the checked form.
enum CheckedStep : uint8_t {
  STEP_STOP,     // the range ends (cut, or an unknown pcode)
  STEP_PRINTED,  // PUSHBYTES or a case table, printed
  STEP_FIXED,    // a fixed shape (near the end of the file): print `inst`
};

CheckedStep DumpChecked(Cursor& cursor, CodeEncoding encoding, Instruction& inst, TextOut& out) {
  DecodeInstruction(cursor, encoding, chunkview_dialect, &inst);
  // Every byte of the instruction must be in the file before its line is
  // printed.
  if (Failed(cursor)) {
    PrintCut(out, inst.offset);
    return STEP_STOP;
  }
  if (!inst.known) {
    WriteLine(out, Padded8{inst.offset}, "> unknown pcode: ", inst.pcode, '\n');
    return STEP_STOP;
  }
  if (inst.shape == SHAPE_PUSHBYTES) {
    char* p = Reserve(out, CODE_LINE);
    p = FormatOffsetPrefix(p, inst.offset);
    p = FormatPcodeName(p, inst.pcode);
    p = FormatLiteral(p, " count=");
    p = FormatInt(p, inst.value_count);
    Seek(cursor, inst.value_offset);
    for (int32_t i = 0; i < inst.value_count; i++) {
      *p++ = ' ';
      p = FormatInt(p, ReadPushedValue(cursor, inst));
    }
    *p++ = '\n';
    Commit(out, p);
    return STEP_PRINTED;
  }
  if (inst.shape == SHAPE_CASETABLE) {
    char* p = Reserve(out, CODE_LINE);
    p = FormatOffsetPrefix(p, inst.offset);
    p = FormatPcodeName(p, inst.pcode);
    Commit(out, p);
    WriteLine(out, " num-cases=", inst.case_count, '\n');
    return DumpCases(cursor, out, inst.case_count) ? STEP_PRINTED : STEP_STOP;
  }
  return STEP_FIXED;
}

// The range [start, end) in one encoding: the loop made for it, with the
// fast half of the decoder inline. `shared` and `checked` (the record the
// checked form decodes into) are the caller's, for every range. The loop
// works on a copy of the shared cursor's window and a record of its own
// whose addresses never leave it, so that the compiler knows the bytes of a
// line do not land in them and keeps their fields in registers; the checked
// form gets the shared ones, brought up to date around it.
template <CodeEncoding encoding>
void DumpRange(Cursor& shared, Instruction& checked, TextOut& out, int32_t start, int64_t end) {
  SeekInImage(shared, start);
  // The window is all that the decoder's fast half reads of a cursor (it
  // moves only in the checked form, which works on the shared cursor): four
  // words to copy, where a move of the whole cursor costs as much as
  // decoding a few instructions.
  Cursor cursor;
  ShareWindow(cursor, shared);
  Instruction inst;
  while (Position(cursor) < end) {
    if (!DecodeFixedInstruction<encoding, chunkview_dialect>(cursor, &inst)) {
      SharePosition(shared, cursor);
      const CheckedStep step = DumpChecked(shared, encoding, checked, out);
      ShareWindow(cursor, shared);
      if (step == STEP_STOP) break;
      if (step == STEP_PRINTED) continue;
      inst = checked;
    }
    // A known instruction of a fixed shape.
    char* p = Reserve(out, CODE_LINE);
    p = FormatOffsetPrefix(p, inst.offset);
    p = FormatPcodeName(p, inst.pcode);
    // The first two operands written out (most instructions have at most
    // two, and their values stay where the decoder left them), the rest in
    // a loop.
    const int count = inst.operand_count;
    if (count > 0) {
      *p++ = ' ';
      p = FormatInt(p, inst.operands[0]);
      if (count > 1) {
        *p++ = ' ';
        p = FormatInt(p, inst.operands[1]);
        for (int i = 2; i < count; i++) {
          *p++ = ' ';
          p = FormatInt(p, inst.operands[i]);
        }
      }
    }
    *p++ = '\n';
    Commit(out, p);
  }
  SharePosition(shared, cursor);
}

// A cursor over the image for the bodies and the record their instructions
// are decoded into, kept over all the bodies of a table: a dump of many small
// bodies opens and clears neither for each one.
struct CodeReader {
  Cursor cursor;
  Instruction inst;
};

CodeReader OpenCodeReader(const ObjectImage& image) { return CodeReader{OpenCursor(image.bytes.source), {}}; }

void DumpCodeWith(CodeReader& code, const ObjectImage& image, TextOut& out, int32_t start, int64_t length) {
  // A range cut short leaves the cursor failed; the next one starts afresh.
  if (Failed(code.cursor)) code.cursor = OpenCursor(image.bytes.source);
  Cursor& cursor = code.cursor;
  Instruction& inst = code.inst;
  const int64_t end = start + length;
  if (start >= end) return;
  if (start < 0) {  // no instruction there can be read
    PrintCut(out, start);
    return;
  }
  if (image.encoding == ENCODING_BIG) {
    DumpRange<ENCODING_BIG>(cursor, inst, out, start, end);
  } else {
    DumpRange<ENCODING_SMALL>(cursor, inst, out, start, end);
  }
}

}  // namespace

void DumpFunctions(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  TextOut& out = run.out;
  const int64_t base = view.data_offset;
  const int64_t count = static_cast<uint32_t>(view.chunk_size) / FUNCTION_ENTRY_SIZE;
  Cursor cursor = OpenCursor(image.bytes.source);
  CodeReader code = OpenCodeReader(image);
  // The next entry after the current one that has code (or `count`): found
  // by a scan that only ever moves forward, so the dump stays linear however
  // many imported functions lie between two bodies.
  int64_t next = 0;
  for (int64_t i = 0; i < count; i++) {
    const int64_t entry = base + FUNCTION_ENTRY_SIZE * i;
    if (!Fits(cursor, entry, FUNCTION_ENTRY_SIZE)) {
      PrintCut(out, entry);
      return;
    }
    SeekInImage(cursor, entry);
    const FunctionEntry function = ReadFunctionEntry(cursor, chunkview_dialect);
    WriteLine(out, "index=", i, " params=", function.param_count, " size=", function.local_count,
              " has-return=", function.has_return, " offset=", function.code_offset, '\n');
    if (function.code_offset == 0) {
      WriteLiteral(out, "(imported)\n");
      continue;
    }
    // Entries outside the file are not looked at: the search ends there as
    // if no later function had code, and the dump itself is cut when it
    // reaches them.
    auto code_at = [&](int64_t k) { return base + FUNCTION_ENTRY_SIZE * k + 4; };
    if (next <= i) {
      next = i + 1;
      int32_t next_code = 0;
      while (next < count && PeekI32(cursor, code_at(next), &next_code) && next_code == 0) next++;
    }
    int32_t body_end = image.chunk_start;
    if (next < count) PeekI32(cursor, code_at(next), &body_end);
    DumpCodeWith(code, image, out, function.code_offset, int64_t{body_end} - function.code_offset);
  }
}

void DumpScripts(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  TextOut& out = run.out;
  const int64_t base = view.data_offset;
  const int entry_size = image.indirect ? SCRIPT_ENTRY_SIZE_INDIRECT : SCRIPT_ENTRY_SIZE_DIRECT;
  Cursor cursor = OpenCursor(image.bytes.source);
  CodeReader code = OpenCodeReader(image);
  for (int64_t pos = 0; pos < view.chunk_size;) {
    const int64_t entry = base + pos;
    if (!Fits(cursor, entry, entry_size)) {
      PrintCut(out, entry);
      return;
    }
    SeekInImage(cursor, entry);
    const ScriptEntry script = ReadScriptEntry(cursor, entry_size, chunkview_dialect);
    pos += entry_size;
    int32_t body_end = image.script_end;
    int32_t next_offset = 0;
    if (pos < view.chunk_size && PeekI32(cursor, base + pos + 4, &next_offset) && next_offset != 0) {
      body_end = next_offset;
    }
    WriteLine(out, "script=", script.number);
    if (const char* type = ScriptTypeName(script.type)) {
      WriteLine(out, " type=", Text{type, std::strlen(type)});
    } else {
      WriteLine(out, " type=unknown:", script.type);
    }
    WriteLine(out, " params=", script.param_count, " offset=", script.code_offset, '\n');
    DumpCodeWith(code, image, out, script.code_offset, int64_t{body_end} - script.code_offset);
  }
}

}  // namespace acs
