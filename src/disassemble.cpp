#include "disassemble.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "container.h"
#include "file.h"
#include "pcodes.h"
#include "program.h"

Instruction inst;
std::vector<Instruction> code;

namespace {

// ---------------------------------------------------------------------------
// Operand shapes: what follows each pcode in the code, in stream order.

enum OperandClass : uint8_t {
  OPERAND_BYTE,   // 1 byte in the small encoding, 4 in the big one
  OPERAND_SHORT,  // 2 bytes in the small encoding, 4 in the big one
  OPERAND_WORD,   // always 4 bytes
};

enum ShapeKind : uint8_t {
  DECODE_OPERANDS,        // the operands listed in the shape
  DECODE_TERMINATOR,      // no operands; may end the body
  DECODE_JUMP,            // one word, the jump target; may end the body
  DECODE_CASEGOTO,        // case value and jump target; may end the body
  DECODE_PUSHBYTES,       // a count and that many values
  DECODE_CASEGOTOSORTED,  // an aligned case table, read and dropped
};

struct Shape {
  ShapeKind kind = DECODE_OPERANDS;
  uint8_t count = 0;
  OperandClass operands[6] = {};
};

constexpr Shape Operands(int count, OperandClass first, OperandClass rest) {
  Shape shape;
  shape.count = static_cast<uint8_t>(count);
  for (int i = 0; i < count; i++) shape.operands[i] = i == 0 ? first : rest;
  return shape;
}

constexpr Shape Special(ShapeKind kind) {
  Shape shape;
  shape.kind = kind;
  return shape;
}

constexpr std::array<Shape, NUM_PCODES> MakeShapes() {
  std::array<Shape, NUM_PCODES> table{};
  auto bytes = [&](int from, int to) {
    for (int p = from; p <= to; p++) table[p] = Operands(1, OPERAND_BYTE, OPERAND_BYTE);
  };
  auto words = [&](int pcode, int count) { table[pcode] = Operands(count, OPERAND_WORD, OPERAND_WORD); };

  for (int p : {PCD_TERMINATE, PCD_RESTART, PCD_RETURNVOID, PCD_RETURNVAL}) {
    table[p] = Special(DECODE_TERMINATOR);
  }
  for (int p : {PCD_GOTO, PCD_IFGOTO, PCD_IFNOTGOTO}) table[p] = Special(DECODE_JUMP);
  table[PCD_CASEGOTO] = Special(DECODE_CASEGOTO);

  for (int p : {PCD_PUSHNUMBER, PCD_DELAYDIRECT, PCD_TAGWAITDIRECT, PCD_POLYWAITDIRECT,
                PCD_SCRIPTWAITDIRECT, PCD_SETGRAVITYDIRECT, PCD_SETAIRCONTROLDIRECT,
                PCD_CHECKINVENTORYDIRECT, PCD_SETFONTDIRECT}) {
    words(p, 1);
  }
  for (int p : {PCD_RANDOMDIRECT, PCD_THINGCOUNTDIRECT, PCD_CHANGEFLOORDIRECT,
                PCD_CHANGECEILINGDIRECT, PCD_GIVEINVENTORYDIRECT, PCD_TAKEINVENTORYDIRECT}) {
    words(p, 2);
  }
  for (int p : {PCD_CONSOLECOMMANDDIRECT, PCD_SETMUSICDIRECT, PCD_LOCALSETMUSICDIRECT}) words(p, 3);
  words(PCD_SPAWNSPOTDIRECT, 4);
  words(PCD_SPAWNDIRECT, 6);

  // The direct line specials: the special's number as a byte, then the
  // arguments as words.
  for (int p = PCD_LSPEC1DIRECT; p <= PCD_LSPEC5DIRECT; p++) {
    table[p] = Operands(1 + p - PCD_LSPEC1DIRECT + 1, OPERAND_BYTE, OPERAND_WORD);
  }

  bytes(PCD_LSPEC1, PCD_LSPEC5);
  bytes(PCD_ASSIGNSCRIPTVAR, PCD_DECWORLDVAR);
  bytes(PCD_PUSHBYTE, PCD_PUSHBYTE);
  bytes(PCD_DELAYDIRECTB, PCD_DELAYDIRECTB);
  bytes(PCD_ASSIGNGLOBALVAR, PCD_DECGLOBALVAR);
  bytes(PCD_CALL, PCD_CALLDISCARD);
  bytes(PCD_PUSHMAPARRAY, PCD_DECMAPARRAY);
  bytes(PCD_PUSHWORLDARRAY, PCD_DECGLOBALARRAY);
  bytes(PCD_LSPEC5RESULT, PCD_LSPEC5RESULT);
  bytes(PCD_ANDSCRIPTVAR, PCD_RSGLOBALARRAY);
  bytes(PCD_PUSHFUNCTION, PCD_PUSHFUNCTION);
  bytes(PCD_ASSIGNSCRIPTARRAY, PCD_RSSCRIPTARRAY);

  // Byte forms of the direct line specials and of the pushes.
  for (int p = PCD_LSPEC1DIRECTB; p <= PCD_LSPEC5DIRECTB; p++) {
    table[p] = Operands(p - 166, OPERAND_BYTE, OPERAND_BYTE);
  }
  table[PCD_RANDOMDIRECTB] = Operands(2, OPERAND_BYTE, OPERAND_BYTE);
  for (int p = PCD_PUSH2BYTES; p <= PCD_PUSH5BYTES; p++) {
    table[p] = Operands(p - 174, OPERAND_BYTE, OPERAND_BYTE);
  }
  table[PCD_CALLFUNC] = Operands(2, OPERAND_BYTE, OPERAND_SHORT);
  table[PCD_PUSHBYTES] = Special(DECODE_PUSHBYTES);
  table[PCD_CASEGOTOSORTED] = Special(DECODE_CASEGOTOSORTED);
  return table;
}

constexpr std::array<Shape, NUM_PCODES> shapes = MakeShapes();

// ---------------------------------------------------------------------------
// How the printer writes the operands of each pcode.

enum OperandNaming : uint8_t {
  NAMING_NUMBERS,    // up to five plain numbers
  NAMING_SCRIPTVAR,  // a parameter or local variable of the body
  NAMING_MAPVAR,
  NAMING_WORLDVAR,
  NAMING_GLOBALVAR,
  NAMING_CALL,       // a function, by name
  NAMING_PUSHBYTES,  // every pushed value
};

constexpr std::array<OperandNaming, NUM_PCODES> MakeNamings() {
  std::array<OperandNaming, NUM_PCODES> table{};
  // Nine operations, each on a script, a map and a world variable.
  for (int p = PCD_ASSIGNSCRIPTVAR; p <= PCD_DECWORLDVAR; p++) {
    const int scope = (p - PCD_ASSIGNSCRIPTVAR) % 3;
    table[p] = scope == 0 ? NAMING_SCRIPTVAR : scope == 1 ? NAMING_MAPVAR : NAMING_WORLDVAR;
  }
  for (int p = PCD_ASSIGNGLOBALVAR; p <= PCD_DECGLOBALVAR; p++) table[p] = NAMING_GLOBALVAR;
  // And, exclusive or, or, shift left, shift right: each on a script, map,
  // world and global variable, then on three kinds of array (numbers).
  for (int p = PCD_ANDSCRIPTVAR; p <= PCD_RSGLOBALARRAY; p += 7) {
    table[p] = NAMING_SCRIPTVAR;
    table[p + 1] = NAMING_MAPVAR;
    table[p + 2] = NAMING_WORLDVAR;
    table[p + 3] = NAMING_GLOBALVAR;
  }
  table[PCD_CALL] = NAMING_CALL;
  table[PCD_CALLDISCARD] = NAMING_CALL;
  table[PCD_PUSHBYTES] = NAMING_PUSHBYTES;
  return table;
}

constexpr std::array<OperandNaming, NUM_PCODES> namings = MakeNamings();

int ReadOperand(OperandClass operandclass) {
  switch (operandclass) {
    case OPERAND_BYTE: return ByteArg();
    case OPERAND_SHORT: return ShortArg();
    case OPERAND_WORD: break;
  }
  return IntArg();
}

}  // namespace

int NextWord() { return ReadInt(); }

int NextShort() { return acsformat == FORMAT_ZDOOMSMALL ? ReadShort() : ReadInt(); }

int NextByte() { return acsformat == FORMAT_ZDOOMSMALL ? ReadByte() : ReadInt(); }

int NextPCD() {
  if (acsformat != FORMAT_ZDOOMSMALL) return NextWord();
  const int first = ReadByte();
  if (first < COMPACT_PCODE_ESCAPE) return first;
  return COMPACT_PCODE_ESCAPE + (first - COMPACT_PCODE_ESCAPE) * 256 + ReadByte();
}

int ReadPCD() {
  inst.addr = Tell();
  inst.type = NextPCD();
  inst.numargs = 0;
  inst.data.clear();
  inst.dataoffset = 0;
  inst.size = 0;
  return inst.type;
}

int ByteArg() {
  const int value = NextByte();
  if (inst.numargs < 5) inst.args[inst.numargs] = value;
  inst.numargs++;
  inst.size += 1;
  return value;
}

int ShortArg() {
  const int value = NextShort();
  if (inst.numargs < 5) inst.args[inst.numargs] = value;
  inst.numargs++;
  inst.size += 2;
  return value;
}

int IntArg() {
  const int value = NextWord();
  if (inst.numargs < 5) inst.args[inst.numargs] = value;
  inst.numargs++;
  inst.size += 4;
  return value;
}

// The pushed values move with the instruction: `inst` starts over with an
// empty list at the next pcode anyway.
void FinishInstruction() { code.push_back(std::move(inst)); }

void ReadCode() {
  int furthestlabel = -1;
  int count = 0;
  for (;;) {
    const int pcd = ReadPCD();
    if (count > 100) return;
    count++;
    const unsigned int pcode = static_cast<unsigned int>(pcd);
    if (pcode < NUM_PCODES) {
      const Shape& shape = shapes[pcode];
      bool mayend = false;
      switch (shape.kind) {
        case DECODE_OPERANDS:
          for (int i = 0; i < shape.count; i++) ReadOperand(shape.operands[i]);
          break;
        case DECODE_TERMINATOR:
          mayend = true;
          break;
        case DECODE_JUMP:
        case DECODE_CASEGOTO: {
          if (shape.kind == DECODE_CASEGOTO) IntArg();  // the case value
          const int target = IntArg();
          if (target > furthestlabel) furthestlabel = target;
          mayend = true;
          break;
        }
        case DECODE_PUSHBYTES: {
          const int n = NextByte();
          inst.numargs = n;
          inst.dataoffset = Tell();
          if (n > MAX_KEPT_VALUES) {
            // Passed over as that many reads would, failing where they
            // would; the printer reads the values again.
            SkipValues(n, acsformat == FORMAT_ZDOOMSMALL ? 1 : 4);
          } else {
            for (int i = 0; i < n; i++) inst.data.push_back(NextByte());
          }
          if (n > 0) inst.size += n;
          break;
        }
        case DECODE_CASEGOTOSORTED: {
          const int misalignment = Tell() % CASE_TABLE_ALIGNMENT;
          if (misalignment != 0) Skip(CASE_TABLE_ALIGNMENT - misalignment);
          // Many bodies may share one large table: it is passed over, not
          // read, so that each costs the same whatever its size.
          const int cases = NextWord();
          SkipValues(2 * static_cast<int64_t>(cases), 4);
          break;
        }
      }
      // The body ends once the input lies beyond every jump target met so
      // far: no branch can lead past this point.
      if (mayend && Tell() > furthestlabel) {
        FinishInstruction();
        return;
      }
    }
    FinishInstruction();
  }
}

// ---------------------------------------------------------------------------
// The printer.

namespace {

struct Text {
  const char* text;
  size_t length;
};

template <size_t N>
constexpr Text Literal(const char (&text)[N]) {
  return {text, N - 1};
}

constexpr Text GOTOSTACK_REMARK = Literal(
    "GOTOSTACK ; skarvel cannot display the code\t          ; that this instruction will jump "
    "to.\t          ; Also, presence of this instruction\t          ; means that this code was "
    "not compiled by ACC.");
constexpr Text UNKNOWN_TEXT = Literal("UNKNOWN");
constexpr Text UNKNOWN_REMARK = Literal(" ; output may be garbage from this point\n");

// Room for one line without names or pushed values: the position, the
// remark, a mnemonic and five numbers.
constexpr size_t LINE_ROOM = 512;

// The mnemonics, each in a slot of fixed size so that a line copies a whole
// slot (one fixed-size move) and then counts only the mnemonic's length.
constexpr size_t MNEMONIC_SLOT = 32;

struct Mnemonic {
  char text[MNEMONIC_SLOT];
  size_t length;
};

const std::array<Mnemonic, NUM_PCODES>& Mnemonics() {
  static const std::array<Mnemonic, NUM_PCODES> mnemonics = [] {
    std::array<Mnemonic, NUM_PCODES> table{};
    for (int i = 0; i < NUM_PCODES; i++) {
      table[i].length = std::strlen(pcode_names[i]);
      std::memcpy(table[i].text, pcode_names[i], std::min(table[i].length, MNEMONIC_SLOT));
    }
    return table;
  }();
  return mnemonics;
}

// Sums on operand values wrap at 32 bits, like the values themselves.
int Plus(int a, int b) {
  return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

char* NamedNumber(char* out, const Text& prefix, int number) {
  return FormatNumber(CopyText(out, prefix.text, prefix.length), number);
}

void PrintInstruction(const Instruction& instruction, int numargs,
                      const std::array<Mnemonic, NUM_PCODES>& mnemonics) {
  OutStream* out = listing;
  char* p = Reserve(out, LINE_ROOM);
  p = FormatNumber(p, instruction.addr);
  *p++ = ':';
  *p++ = '\t';
  const int type = instruction.type;
  if (static_cast<unsigned int>(type) >= NUM_PCODES) {
    p = CopyText(p, UNKNOWN_TEXT.text, UNKNOWN_TEXT.length);
    p = FormatNumber(p, type);
    p = CopyText(p, UNKNOWN_REMARK.text, UNKNOWN_REMARK.length);
    Commit(out, p);
    return;
  }
  if (type == PCD_GOTOSTACK) p = CopyText(p, GOTOSTACK_REMARK.text, GOTOSTACK_REMARK.length);
  *p++ = '\t';
  std::memcpy(p, mnemonics[type].text, MNEMONIC_SLOT);
  p += mnemonics[type].length;
  const int a0 = instruction.args[0];
  switch (namings[type]) {
    case NAMING_NUMBERS: {
      const int n = instruction.numargs < 5 ? instruction.numargs : 5;
      for (int i = 0; i < n; i++) {
        *p++ = ' ';
        p = FormatNumber(p, instruction.args[i]);
      }
      break;
    }
    case NAMING_SCRIPTVAR:
      // Parameters and local variables share one numbering: the first
      // `numargs` are the parameters of the header.
      if (a0 >= numargs) {
        p = NamedNumber(p, Literal(" var"), Plus(a0 - numargs, 1));
      } else if (numargs == 1) {
        p = CopyText(p, " arg", 4);
      } else {
        p = NamedNumber(p, Literal(" arg"), Plus(a0, 1));
      }
      break;
    case NAMING_MAPVAR: p = NamedNumber(p, Literal(" mapvar"), Plus(a0, 1)); break;
    case NAMING_WORLDVAR: p = NamedNumber(p, Literal(" worldvar"), Plus(a0, 1)); break;
    case NAMING_GLOBALVAR: p = NamedNumber(p, Literal(" globalvar"), Plus(a0, 1)); break;
    case NAMING_CALL:
      if (static_cast<unsigned int>(a0) < functions.size()) {
        const std::string& name = functions[static_cast<unsigned int>(a0)].name;
        if (name.empty()) {
          p = NamedNumber(p, Literal(" _func"), Plus(a0, 1));
        } else {
          *p++ = ' ';
          Commit(out, p);
          WriteText(out, name.data(), name.size());
          p = Reserve(out, 1);
        }
      } else {
        *p++ = ' ';
        p = FormatNumber(p, a0);
      }
      break;
    case NAMING_PUSHBYTES:
      if (instruction.numargs > MAX_KEPT_VALUES) {
        // The decoder has read these values once already, so reading them
        // again cannot fail; the next body seeks to its own start.
        Seek(instruction.dataoffset);
        for (int i = 0; i < instruction.numargs; i++) {
          if (static_cast<size_t>(out->data + out->capacity - p) < MAX_NUMBER_TEXT + 2) {
            Commit(out, p);
            p = Reserve(out, LINE_ROOM);
          }
          *p++ = ' ';
          p = FormatNumber(p, NextByte());
        }
        break;
      }
      for (int value : instruction.data) {
        if (static_cast<size_t>(out->data + out->capacity - p) < MAX_NUMBER_TEXT + 2) {
          Commit(out, p);
          p = Reserve(out, LINE_ROOM);
        }
        *p++ = ' ';
        p = FormatNumber(p, value);
      }
      break;
  }
  *p++ = '\n';
  Commit(out, p);
}

}  // namespace

void Disassemble(int offset, int numargs) {
  Seek(offset);
  ReadCode();
  const std::array<Mnemonic, NUM_PCODES>& mnemonics = Mnemonics();
  for (const Instruction& instruction : code) PrintInstruction(instruction, numargs, mnemonics);
  code.clear();
}

void ResetDisassembly() {
  inst = Instruction();
  code = {};
}
