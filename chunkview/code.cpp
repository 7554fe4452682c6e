// The code dumper: function and script entries with the pcodes of their
// bodies, one instruction a line after its file offset.
#include <algorithm>
#include <cstring>
#include <string>

#include "container.h"
#include "dump.h"
#include "pcodes.h"

namespace {

// How the operands of one pcode are laid out: an optional leading byte,
// then `restcount` values of one width, or one of the two shapes that carry
// their own length.
enum LeadKind : uint8_t { LEAD_NONE, LEAD_SIGNEDBYTE, LEAD_UNSIGNEDBYTE };
enum RestKind : uint8_t { REST_INT32, REST_SIGNEDBYTE, REST_INT16 };
enum SpecialKind : uint8_t { SPECIAL_NONE, SPECIAL_PUSHBYTES, SPECIAL_CASETABLE };

// The longest name in the viewer's table, found at compile time from the
// rows themselves.
constexpr size_t LongestViewerName() {
  constexpr const char* names[] = {
#define PCODE(number, enumname, mnemonic, viewername, operandcount, shapekind, shapecount) viewername,
#include "pcodes.def"
#undef PCODE
  };
  size_t longest = 0;
  for (int i = 0; i < NUM_VIEWER_PCODES; i++) {
    longest = std::max(longest, std::char_traits<char>::length(names[i]));
  }
  return longest;
}

// Room for the longest name, rounded up to whole words: every name is copied
// as one block of this size, which is faster than a copy of its own length.
constexpr size_t PCODE_NAME_ROOM = (LongestViewerName() + 8) / 8 * 8;

// The most a byte-class value prints as ("-128") and the most values one
// instruction line shows: PUSHBYTES' 255, or six int32 operands.
constexpr size_t BYTE_TEXT = 4;
constexpr size_t MAX_PUSHED_BYTES = 255;
constexpr size_t MAX_WORD_OPERANDS = 6;
constexpr size_t OFFSET_PREFIX = PADDED8_TEXT + LiteralSize("> ");
// One line of the code dump, whatever the instruction: the offset prefix,
// the name block, then the longest operand text of any shape.
constexpr size_t CODE_OPERANDS =
    std::max({(1 + BYTE_TEXT) + MAX_WORD_OPERANDS * (1 + INT32_TEXT),  // lead byte, words
              LiteralSize(" count=") + 3 + MAX_PUSHED_BYTES * (1 + BYTE_TEXT),
              LiteralSize(" num-cases=") + INT32_TEXT,
              LiteralSize("unknown pcode: ") + INT32_TEXT});
constexpr size_t CODE_LINE = LineRoom(OFFSET_PREFIX + PCODE_NAME_ROOM + CODE_OPERANDS + 1);
// A case line: "%08d>   case %d: %d\n".
constexpr size_t CASE_LINE =
    LineRoom(PADDED8_TEXT + LiteralSize(">   case : ") + 2 * INT32_TEXT + 1);
// An entry line of FUNC or SPTR (a script type name is shorter than
// "unknown:" and a number).
constexpr size_t ENTRY_LINE = LineRoom(
    std::max(LiteralSize("index= params= size= has-return= offset=\n(imported)\n") + INT64_TEXT +
                 3 * BYTE_TEXT + INT32_TEXT,
             LiteralSize("script= type=unknown: params= offset=\n") + 4 * INT32_TEXT));

struct PcodeShape {
  char name[PCODE_NAME_ROOM];  // zero-padded
  uint8_t namelength;
  LeadKind lead;
  RestKind rest;
  uint8_t restcount;
  SpecialKind special;
  uint8_t operandbytes;  // for SPECIAL_NONE
};

// A byte of the file read as a signed number (-128 to 127), as the indirect
// script entries store their type and parameter count.
int SignedByte(unsigned char value) { return value < 0x80 ? value : value - 0x100; }

// Pcodes whose one operand is a line special, a variable or array index or a
// function index: a signed byte in the small encoding.
bool IsIndexOperand(int pcode) {
  return (pcode >= PCD_LSPEC1 && pcode <= PCD_LSPEC5) ||
         (pcode >= PCD_ASSIGNSCRIPTVAR && pcode <= PCD_DECWORLDVAR) ||
         (pcode >= PCD_ASSIGNGLOBALVAR && pcode <= PCD_DECGLOBALVAR) || pcode == PCD_CALL ||
         pcode == PCD_CALLDISCARD || (pcode >= PCD_PUSHMAPARRAY && pcode <= PCD_DECMAPARRAY) ||
         (pcode >= PCD_PUSHWORLDARRAY && pcode <= PCD_DECGLOBALARRAY) ||
         pcode == PCD_LSPEC5RESULT || (pcode >= PCD_ANDSCRIPTVAR && pcode <= PCD_RSGLOBALARRAY) ||
         pcode == PCD_PUSHFUNCTION;
}

PcodeShape MakeShape(int pcode, bool compact) {
  const PcodeInfo& info = viewerpcodes[pcode];
  PcodeShape shape{};
  // Every name is far shorter than the room; cut one that is not rather
  // than write past it.
  const size_t length = std::min(std::strlen(info.name), PCODE_NAME_ROOM - 1);
  std::memcpy(shape.name, info.name, length);
  shape.namelength = static_cast<uint8_t>(length);
  const int count = info.operandcount;
  if (pcode == PCD_PUSHBYTES) {
    shape.special = SPECIAL_PUSHBYTES;
  } else if (pcode == PCD_CASEGOTOSORTED) {
    shape.special = SPECIAL_CASETABLE;
  } else if (pcode == PCD_PUSHBYTE || pcode == PCD_DELAYDIRECTB || pcode == PCD_RANDOMDIRECTB ||
             (pcode >= PCD_PUSH2BYTES && pcode <= PCD_PUSH5BYTES)) {
    // Byte pushes read bytes in both encodings.
    shape.rest = REST_SIGNEDBYTE;
    shape.restcount = static_cast<uint8_t>(count);
  } else if (pcode >= PCD_LSPEC1DIRECTB && pcode <= PCD_LSPEC5DIRECTB) {
    shape.lead = LEAD_UNSIGNEDBYTE;
    shape.rest = REST_SIGNEDBYTE;
    shape.restcount = static_cast<uint8_t>(count - 1);
  } else if (compact && IsIndexOperand(pcode)) {
    shape.lead = LEAD_SIGNEDBYTE;
  } else if (compact && pcode >= PCD_LSPEC1DIRECT && pcode <= PCD_LSPEC5DIRECT) {
    shape.lead = LEAD_UNSIGNEDBYTE;
    shape.restcount = static_cast<uint8_t>(count - 1);
  } else if (compact && pcode == PCD_CALLFUNC) {
    shape.lead = LEAD_SIGNEDBYTE;
    shape.rest = REST_INT16;
    shape.restcount = 1;
  } else {
    shape.restcount = static_cast<uint8_t>(count);
  }
  const int width = shape.rest == REST_INT32 ? 4 : shape.rest == REST_INT16 ? 2 : 1;
  shape.operandbytes =
      static_cast<uint8_t>((shape.lead == LEAD_NONE ? 0 : 1) + shape.restcount * width);
  return shape;
}

struct ShapeTables {
  PcodeShape big[NUM_VIEWER_PCODES];
  PcodeShape compact[NUM_VIEWER_PCODES];
};

const ShapeTables& Shapes() {
  static const ShapeTables tables = [] {
    ShapeTables t{};
    for (int i = 0; i < NUM_VIEWER_PCODES; i++) {
      t.big[i] = MakeShape(i, false);
      t.compact[i] = MakeShape(i, true);
    }
    return t;
  }();
  return tables;
}

inline char* FormatOffsetPrefix(char* p, int64_t offset) {
  p = FormatPadded8(p, offset);
  *p++ = '>';
  *p++ = ' ';
  return p;
}

// The reserved room always holds a whole name block.
inline char* FormatPcodeName(char* p, const PcodeShape& shape) {
  std::memcpy(p, shape.name, PCODE_NAME_ROOM);
  return p + shape.namelength;
}

// The case table of CASEGOTOSORTED: aligned to 4, a count, then pairs of
// case value and jump target. Returns the position after the table, or -1
// when the range must end.
int64_t DumpCaseTable(const ObjectImage& image, TextOut& out, int64_t at, int64_t pos, char* line) {
  const int64_t table = (pos + (CASE_TABLE_ALIGNMENT - 1)) & ~int64_t{CASE_TABLE_ALIGNMENT - 1};
  if (!InImage(image, table, 4)) {
    PrintCut(out, at);
    return -1;
  }
  const int32_t count = LoadInt32(image.filedata + table);
  line = FormatLiteral(line, " num-cases=");
  line = FormatInt(line, count);
  *line++ = '\n';
  Commit(out, line);
  pos = table + 4;
  for (int32_t i = 0; i < count; i++) {
    if (!InImage(image, pos, 8)) {
      PrintCut(out, pos);
      return -1;
    }
    char* p = Reserve(out, CASE_LINE);
    p = FormatPadded8(p, pos);
    p = FormatLiteral(p, ">   case ");
    p = FormatInt(p, LoadInt32(image.filedata + pos));
    *p++ = ':';
    *p++ = ' ';
    p = FormatInt(p, LoadInt32(image.filedata + pos + 4));
    *p++ = '\n';
    Commit(out, p);
    pos += 8;
  }
  return pos;
}

}  // namespace

void DumpCode(const ObjectImage& image, TextOut& out, int32_t start, int64_t length) {
  // A private copy: the output writes through char pointers, which could
  // otherwise alias the image's fields and make every bounds test reload them.
  const ObjectImage img = image;
  const unsigned char* const data = img.filedata;
  const PcodeShape* const shapes = img.compact ? Shapes().compact : Shapes().big;
  const int64_t end = start + length;
  int64_t pos = start;
  while (pos < end) {
    const int64_t at = pos;
    // Every byte of the instruction must be in the file before its line is
    // printed.
    uint32_t pcode;
    if (img.compact) {
      if (!InImage(img, pos, 1)) {
        PrintCut(out, at);
        return;
      }
      pcode = data[pos++];
      if (pcode >= COMPACT_PCODE_ESCAPE) {
        if (!InImage(img, pos, 1)) {
          PrintCut(out, at);
          return;
        }
        pcode += data[pos++];
      }
    } else {
      if (!InImage(img, pos, 4)) {
        PrintCut(out, at);
        return;
      }
      pcode = static_cast<uint32_t>(LoadInt32(data + pos));
      pos += 4;
    }
    if (pcode >= NUM_VIEWER_PCODES) {
      char* p = Reserve(out, CODE_LINE);
      p = FormatOffsetPrefix(p, at);
      p = FormatLiteral(p, "unknown pcode: ");
      p = FormatInt(p, static_cast<int32_t>(pcode));
      *p++ = '\n';
      Commit(out, p);
      return;
    }
    const PcodeShape& shape = shapes[pcode];
    if (shape.special == SPECIAL_NONE) {
      if (!InImage(img, pos, shape.operandbytes)) {
        PrintCut(out, at);
        return;
      }
      char* p = Reserve(out, CODE_LINE);
      p = FormatOffsetPrefix(p, at);
      p = FormatPcodeName(p, shape);
      const unsigned char* operand = data + pos;
      if (shape.lead == LEAD_SIGNEDBYTE) {
        *p++ = ' ';
        p = FormatInt(p, static_cast<int8_t>(*operand++));
      } else if (shape.lead == LEAD_UNSIGNEDBYTE) {
        *p++ = ' ';
        p = FormatInt(p, *operand++);
      }
      for (int i = 0; i < shape.restcount; i++) {
        *p++ = ' ';
        switch (shape.rest) {
          case REST_INT32:
            p = FormatInt(p, LoadInt32(operand));
            operand += 4;
            break;
          case REST_SIGNEDBYTE:
            p = FormatInt(p, static_cast<int8_t>(*operand++));
            break;
          case REST_INT16:
            p = FormatInt(p, LoadInt16(operand));
            operand += 2;
            break;
        }
      }
      *p++ = '\n';
      Commit(out, p);
      pos += shape.operandbytes;
    } else if (shape.special == SPECIAL_PUSHBYTES) {
      if (!InImage(img, pos, 1) || !InImage(img, pos + 1, data[pos])) {
        PrintCut(out, at);
        return;
      }
      const int count = data[pos++];
      char* p = Reserve(out, CODE_LINE);
      p = FormatOffsetPrefix(p, at);
      p = FormatPcodeName(p, shape);
      p = FormatLiteral(p, " count=");
      p = FormatInt(p, count);
      for (int i = 0; i < count; i++) {
        *p++ = ' ';
        p = FormatInt(p, static_cast<int8_t>(data[pos++]));
      }
      *p++ = '\n';
      Commit(out, p);
    } else {
      char* p = Reserve(out, CODE_LINE);
      p = FormatOffsetPrefix(p, at);
      p = FormatPcodeName(p, shape);
      pos = DumpCaseTable(img, out, at, pos, p);
      if (pos < 0) return;
    }
  }
}

void DumpFunctions(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  TextOut& out = run.out;
  const int64_t base = DataOffset(image, view);
  const unsigned char* const data = image.filedata;
  const int64_t count = static_cast<uint32_t>(view.chunksize) / 8;
  // The next entry after the current one that has code (or `count`): found
  // by a scan that only ever moves forward, so the dump stays linear however
  // many imported functions lie between two bodies.
  int64_t next = 0;
  for (int64_t i = 0; i < count; i++) {
    const int64_t entry = base + 8 * i;
    if (!InImage(image, entry, 8)) {
      PrintCut(out, entry);
      return;
    }
    const int32_t codeoffset = LoadInt32(data + entry + 4);
    char* p = Reserve(out, ENTRY_LINE);
    p = FormatLiteral(p, "index=");
    p = FormatInt(p, i);
    p = FormatLiteral(p, " params=");
    p = FormatInt(p, static_cast<int8_t>(data[entry]));
    p = FormatLiteral(p, " size=");
    p = FormatInt(p, static_cast<int8_t>(data[entry + 1]));
    p = FormatLiteral(p, " has-return=");
    p = FormatInt(p, static_cast<int8_t>(data[entry + 2]));
    p = FormatLiteral(p, " offset=");
    p = FormatInt(p, codeoffset);
    *p++ = '\n';
    if (codeoffset == 0) {
      p = FormatLiteral(p, "(imported)\n");
      Commit(out, p);
      continue;
    }
    Commit(out, p);
    // Entries outside the file are not looked at: the search ends there as
    // if no later function had code, and the dump itself is cut when it
    // reaches them.
    if (next <= i) {
      next = i + 1;
      while (next < count && InImage(image, base + 8 * next + 4, 4) &&
             LoadInt32(data + base + 8 * next + 4) == 0) {
        next++;
      }
    }
    int32_t end = image.chunkstart;
    if (next < count && InImage(image, base + 8 * next + 4, 4)) {
      end = LoadInt32(data + base + 8 * next + 4);
    }
    DumpCode(image, out, codeoffset, int64_t{end} - codeoffset);
  }
}

void DumpScripts(ViewRun& run, const ChunkView& view) {
  const ObjectImage& image = run.image;
  TextOut& out = run.out;
  const int64_t base = DataOffset(image, view);
  const unsigned char* const data = image.filedata;
  const int64_t entrysize = image.indirect ? 8 : 12;
  for (int64_t pos = 0; pos < view.chunksize;) {
    const int64_t entry = base + pos;
    if (!InImage(image, entry, entrysize)) {
      PrintCut(out, entry);
      return;
    }
    const unsigned char* e = data + entry;
    const int number = LoadInt16(e);
    int type;
    int32_t params;
    const int32_t codeoffset = LoadInt32(e + 4);
    if (image.indirect) {
      type = SignedByte(e[2]);
      params = SignedByte(e[3]);
    } else {
      type = LoadInt16(e + 2);
      params = LoadInt32(e + 8);
    }
    pos += entrysize;
    int32_t end = image.scriptend;
    if (pos < view.chunksize && InImage(image, base + pos + 4, 4)) {
      const int32_t nextoffset = LoadInt32(data + base + pos + 4);
      if (nextoffset != 0) end = nextoffset;
    }
    char* p = Reserve(out, ENTRY_LINE);
    p = FormatLiteral(p, "script=");
    p = FormatInt(p, number);
    const auto slot = static_cast<uint32_t>(type);
    if (slot < NUM_SCRIPT_TYPES && scripttypenames[slot] != nullptr) {
      p = FormatLiteral(p, " type=");
      p = FormatText(p, scripttypenames[slot], std::strlen(scripttypenames[slot]));
    } else {
      p = FormatLiteral(p, " type=unknown:");
      p = FormatInt(p, type);
    }
    p = FormatLiteral(p, " params=");
    p = FormatInt(p, params);
    p = FormatLiteral(p, " offset=");
    p = FormatInt(p, codeoffset);
    *p++ = '\n';
    Commit(out, p);
    DumpCode(image, out, codeoffset, int64_t{end} - codeoffset);
  }
}
