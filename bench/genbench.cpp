// Writes the object files that bench/run times the tools on: modules of a
// given size shaped like a compiler's output, and crafted files that drive
// one loop of a tool as hard as a file of that size can.
//
//   genbench <kind> <big|small> <n> <output>
//
//   realistic   n bytes (K and M suffixes): scripts, then functions, with
//               bodies such as a compiler emits, and the module's tables
//   imported    n scripts with code offset 0 over a FUNC chunk of n
//               imported functions
//   zerochunks  n chunks of size 0
//   pushbytes   one PUSHBYTES that pushes about n values (big only: the
//               count of the small encoding is one byte)
//   casetable   one CASEGOTOSORTED with n cases
//   namelists   n functions, scripts, exports and strings, all named
//   deepbody    one script of about n instructions: runs of ifs and loops
//               nested 48 deep around long case tables (sorted ones and
//               CASEGOTO chains), for the decompiler's time per body
//
// Every file is in the indirect form, the one form both tools read. On
// success the program prints "bytes=%lld functions=%lld scripts=%lld", the
// figures the memory targets are computed from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "format/container.h"
#include "writer/assembler.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"

namespace acs {

namespace {

// splitmix64: a fixed seed makes every run write the same bytes.
struct Random {
  uint64_t state = 0x5eed0fac5eed0facULL;
};

uint64_t NextRandom(Random& r) {
  uint64_t z = (r.state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int Below(Random& r, int n) { return static_cast<int>(NextRandom(r) % static_cast<uint64_t>(n)); }
bool Chance(Random& r, int percent) { return Below(r, 100) < percent; }

struct Counts {
  int64_t functions = 0;
  int64_t scripts = 0;
};

// ---------------------------------------------------------------------------
// Realistic modules.

// What the statements of a body may refer to.
struct Module {
  int64_t planned_functions = 1;  // calls name functions below this
  int64_t strings = 16;          // print statements use strings below this
};

// The body being written, with the number of instructions in it so far.
// Bodies stay below the disassembler's limit of 101 instructions, so both
// tools show every instruction that is written.
struct Body {
  Assembler& assembler;
  const Module& module;
  Random& random;
  int variables;  // parameters and locals
  bool is_function = false;
  bool returns = false;
  int instructions = 0;
};

constexpr int MAX_BODY_INSTRUCTIONS = 95;

// Parameters of function i, fixed before the function is written so that
// calls made earlier push the right number of arguments.
int FunctionParams(int64_t i) { return static_cast<int>((i * 2654435761u) >> 7) % 4; }
bool FunctionReturns(int64_t i) { return ((i * 40503u) >> 5) % 3 != 0; }

// The byte forms appear in the small encoding only, where both tools read
// them alike, so the realistic modules read the same under both readings.
constexpr OperandReading READING = READING_SKARVEL;

// A pcode and its operands, as wide as the encoding makes them. Returns
// where operand 0 begins in the code's bytes.
size_t Op(Body& b, int pcode, const std::vector<int64_t>& operands = {}) {
  b.instructions++;
  return Emit(b.assembler, pcode, operands);
}

// A pcode and one operand of the index class: a variable, function or
// special number.
void OpIndex(Body& b, int pcode, int index) { Op(b, pcode, {index}); }

// A compiler pushes small constants with the byte push of the small
// encoding; the big encoding has only PUSHNUMBER for them.
void PushNumber(Body& b, int64_t value) {
  const bool byte = b.assembler.code.compact && value >= 0 && value < 256;
  Op(b, byte ? PCD_PUSHBYTE : PCD_PUSHNUMBER, {value});
}

void PushOperand(Body& b) {
  switch (Below(b.random, 5)) {
    case 0: OpIndex(b, PCD_PUSHSCRIPTVAR, Below(b.random, b.variables)); break;
    case 1: OpIndex(b, PCD_PUSHMAPVAR, Below(b.random, 32)); break;
    case 2: OpIndex(b, PCD_PUSHWORLDVAR, Below(b.random, 16)); break;
    case 3: PushNumber(b, Below(b.random, 1000)); break;
    default: PushNumber(b, static_cast<int64_t>(Below(b.random, 64)) * 65536); break;
  }
}

// Jumps name labels: a forward one is filled in when its label is placed.
// Targets are file offsets.
void Jump(Body& b, int pcode, Label target) {
  b.instructions++;
  EmitJump(b.assembler, pcode, target);
}

void CaseJump(Body& b, int64_t value, Label target) {
  b.instructions++;
  EmitCaseJump(b.assembler, value, target);
}

void SortedCases(Body& b, const std::vector<std::pair<int64_t, Label>>& cases) {
  b.instructions++;
  EmitCaseTable(b.assembler, cases);
}

void Condition(Body& b) {
  PushOperand(b);
  PushOperand(b);
  static const int comparisons[] = {PCD_EQ, PCD_NE, PCD_LT, PCD_GT, PCD_LE, PCD_GE};
  Op(b, comparisons[Below(b.random, 6)]);
}

// Simple statements: at most 8 instructions each.
constexpr int SIMPLE_ROOM = 8;

void Assignment(Body& b) {
  PushOperand(b);
  PushOperand(b);
  static const int operators[] = {PCD_ADD, PCD_SUBTRACT, PCD_MULTIPLY, PCD_DIVIDE, PCD_MODULUS,
                                  PCD_ANDBITWISE, PCD_ORBITWISE, PCD_LSHIFT};
  Op(b, operators[Below(b.random, 8)]);
  switch (Below(b.random, 4)) {
    case 0: OpIndex(b, PCD_ASSIGNMAPVAR, Below(b.random, 32)); break;
    case 1: OpIndex(b, PCD_ASSIGNGLOBALVAR, Below(b.random, 64)); break;
    default: OpIndex(b, PCD_ASSIGNSCRIPTVAR, Below(b.random, b.variables)); break;
  }
}

void Print(Body& b) {
  Op(b, PCD_BEGINPRINT);
  PushNumber(b, Below(b.random, static_cast<int>(b.module.strings)));
  Op(b, PCD_PRINTSTRING);
  OpIndex(b, PCD_PUSHSCRIPTVAR, Below(b.random, b.variables));
  Op(b, PCD_PRINTNUMBER);
  if (Chance(b.random, 50)) {
    PushNumber(b, Below(b.random, static_cast<int>(b.module.strings)));
    Op(b, PCD_PRINTSTRING);
  }
  Op(b, Chance(b.random, 70) ? PCD_ENDPRINT : PCD_ENDPRINTBOLD);
}

void Call(Body& b) {
  int64_t callable = b.module.planned_functions * 3 / 4;
  if (b.assembler.code.compact && callable > 256) callable = 256;  // the index is one byte
  if (callable < 1) {
    Op(b, PCD_NOP);
    return;
  }
  int64_t target = static_cast<int64_t>(NextRandom(b.random) % static_cast<uint64_t>(callable));
  for (int i = 0; i < FunctionParams(target); i++) PushOperand(b);
  if (!FunctionReturns(target)) {
    OpIndex(b, PCD_CALLDISCARD, static_cast<int>(target));
  } else {
    OpIndex(b, PCD_CALL, static_cast<int>(target));
    if (Chance(b.random, 50)) {
      OpIndex(b, PCD_ASSIGNSCRIPTVAR, Below(b.random, b.variables));
    } else {
      Op(b, PCD_DROP);
    }
  }
}

void LineSpecial(Body& b) {
  int special = 1 + Below(b.random, 250);
  if (b.assembler.code.compact) {
    Op(b, PCD_LSPEC2DIRECTB, {special, Below(b.random, 100), Below(b.random, 64)});
  } else if (Chance(b.random, 50)) {
    Op(b, PCD_LSPEC2DIRECT, {special, Below(b.random, 100), Below(b.random, 64)});
  } else {
    PushOperand(b);
    PushNumber(b, Below(b.random, 64));
    PushNumber(b, Below(b.random, 8));
    OpIndex(b, PCD_LSPEC3, special);
  }
}

void Delay(Body& b) {
  if (b.assembler.code.compact) {
    Op(b, PCD_DELAYDIRECTB, {1 + Below(b.random, 70)});
  } else {
    Op(b, PCD_DELAYDIRECT, {1 + Below(b.random, 350)});
  }
}

void RandomValue(Body& b) {
  if (b.assembler.code.compact) {
    Op(b, PCD_RANDOMDIRECTB, {Below(b.random, 10), 10 + Below(b.random, 100)});
  } else {
    Op(b, PCD_RANDOMDIRECT, {Below(b.random, 10), 10 + Below(b.random, 1000)});
  }
  OpIndex(b, PCD_ASSIGNSCRIPTVAR, Below(b.random, b.variables));
}

void BuiltinCall(Body& b) {
  PushOperand(b);
  PushOperand(b);
  Op(b, PCD_CALLFUNC, {2, Below(b.random, 100)});
  Op(b, PCD_DROP);
}

void ArrayStore(Body& b) {
  PushNumber(b, Below(b.random, 16));
  PushOperand(b);
  OpIndex(b, Chance(b.random, 70) ? PCD_ASSIGNMAPARRAY : PCD_ADDMAPARRAY, Below(b.random, 4));
}

void SimpleStatement(Body& b) {
  switch (Below(b.random, 12)) {
    case 0:
    case 1:
    case 2: Assignment(b); break;
    case 3: OpIndex(b, Chance(b.random, 70) ? PCD_INCSCRIPTVAR : PCD_DECMAPVAR, Below(b.random, b.variables)); break;
    case 4:
    case 5: Print(b); break;
    case 6:
    case 7: Call(b); break;
    case 8: LineSpecial(b); break;
    case 9: Delay(b); break;
    case 10: RandomValue(b); break;
    default:
      if (Chance(b.random, 50)) {
        BuiltinCall(b);
      } else {
        ArrayStore(b);
      }
      break;
  }
}

// Compound statements hold up to two simple statements per branch: at most
// 4 + 2 * 8 + 1 + 2 * 8 = 37 instructions.
constexpr int COMPOUND_ROOM = 40;

void EarlyExit(Body& b) {
  if (!b.is_function) {
    Op(b, PCD_TERMINATE);
  } else if (b.returns) {
    PushOperand(b);
    Op(b, PCD_RETURNVAL);
  } else {
    Op(b, PCD_RETURNVOID);
  }
}

void IfStatement(Body& b) {
  Condition(b);
  const Label to_else = NewLabel(b.assembler);
  Jump(b, PCD_IFNOTGOTO, to_else);
  if (Chance(b.random, 15)) {
    EarlyExit(b);
  } else {
    for (int i = Below(b.random, 2); i >= 0; i--) SimpleStatement(b);
  }
  if (Chance(b.random, 50)) {
    const Label to_end = NewLabel(b.assembler);
    Jump(b, PCD_GOTO, to_end);
    Place(b.assembler, to_else);
    for (int i = Below(b.random, 2); i >= 0; i--) SimpleStatement(b);
    Place(b.assembler, to_end);
  } else {
    Place(b.assembler, to_else);
  }
}

void WhileStatement(Body& b) {
  const Label top = LabelHere(b.assembler);
  Condition(b);
  const Label to_end = NewLabel(b.assembler);
  Jump(b, PCD_IFNOTGOTO, to_end);
  for (int i = Below(b.random, 2); i >= 0; i--) SimpleStatement(b);
  OpIndex(b, PCD_INCSCRIPTVAR, Below(b.random, b.variables));
  Jump(b, PCD_GOTO, top);
  Place(b.assembler, to_end);
}

// A switch on a variable: the sorted case table, a jump to the end for no
// match, then each case's code ending in a jump to the end. Case bodies are
// single short statements to keep the whole within COMPOUND_ROOM.
void SwitchStatement(Body& b) {
  OpIndex(b, PCD_PUSHSCRIPTVAR, Below(b.random, b.variables));
  const int cases = 2 + Below(b.random, 4);
  std::vector<std::pair<int64_t, Label>> table;
  int value = Below(b.random, 4);
  for (int i = 0; i < cases; i++) {
    table.emplace_back(value, NewLabel(b.assembler));
    value += 1 + Below(b.random, 3);
  }
  SortedCases(b, table);
  const Label end = NewLabel(b.assembler);
  Jump(b, PCD_GOTO, end);
  for (const auto& [case_value, target] : table) {
    Place(b.assembler, target);
    switch (Below(b.random, 3)) {
      case 0: Delay(b); break;
      case 1: OpIndex(b, PCD_INCMAPVAR, Below(b.random, 32)); break;
      default: LineSpecial(b); break;
    }
    Jump(b, PCD_GOTO, end);
  }
  Place(b.assembler, end);
}

void WriteBody(Body& b) {
  int goal = 6 + Below(b.random, 60);
  while (b.instructions < goal) {
    int room = MAX_BODY_INSTRUCTIONS - b.instructions;
    if (room >= COMPOUND_ROOM && Chance(b.random, 30)) {
      switch (Below(b.random, 4)) {
        case 0:
        case 1: IfStatement(b); break;
        case 2: WhileStatement(b); break;
        default: SwitchStatement(b); break;
      }
    } else if (room >= SIMPLE_ROOM) {
      SimpleStatement(b);
    } else {
      break;
    }
  }
  EarlyExit(b);  // the same code ends the body
  ForgetLabels(b.assembler);
}

std::string StringText(int64_t i) {
  static const char* const texts[] = {
      "You need the red key to open this door",
      "Secret area found!",
      "%d monsters left",
      "The bridge is lowering...",
      "Press USE to activate",
      "Wave \"%d\" incoming",
      "A strange noise echoes through the halls\n",
      "Score: ",
  };
  return std::string(texts[i % 8]) + " #" + std::to_string(i);
}

struct ScriptRecord {
  int number;
  int type;
  int params;
  int64_t offset;
};

// The module's small tables, the ones a real module of any size has.
void AddFixedTables(std::vector<ChunkLayout>& chunks) {
  std::string aray;
  for (int a = 0; a < 4; a++) aray += Le32(a) + Le32(16);
  chunks.push_back(Chunk("ARAY", aray));
  for (int a = 0; a < 4; a++) {
    std::string init = Le32(a);
    for (int i = 0; i < 16; i++) init += Le32(static_cast<int64_t>(i) * (a + 1));
    chunks.push_back(Chunk("AINI", init));
  }
  chunks.push_back(Chunk("LOAD", Cstr("zcommon") + Cstr("mapstuff")));
  std::string mini = Le32(0);
  for (int i = 0; i < 32; i++) mini += Le32(static_cast<int64_t>(i) * 7);
  chunks.push_back(Chunk("MINI", mini));
  chunks.push_back(Chunk("MIMP", Le32(40) + Cstr("sharedscore") + Le32(41) + Cstr("sharedlevel")));
  chunks.push_back(Chunk("MSTR", Le32(3) + Le32(5)));
}

int ScriptType(Random& r) {
  static const int types[] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 4, 4, 3, 2, 15, 12, 13, 14, 16};
  return types[Below(r, static_cast<int>(sizeof types / sizeof types[0]))];
}

// Builds a module of about `target` bytes. Script code comes first and
// function code after it, the layout under which chunkview's body ends
// (the next entry, the first function's code, the first chunk) cover each
// byte of code exactly once.
std::string Realistic(bool compact, int64_t target, Counts& counts) {
  Random random;
  Module module;

  // A trial run of bodies gives the average size of a body with its table
  // entries, from which the number of functions is planned.
  {
    Assembler trial = NewAssembler(compact, READING);
    Module trial_module = module;
    trial_module.planned_functions = 256;
    Random trial_random;
    trial_random.state = 12345;
    for (int i = 0; i < 400; i++) {
      Body body{trial, trial_module, trial_random, 4, i % 2 == 1, true};
      WriteBody(body);
    }
    const int64_t average = static_cast<int64_t>(trial.code.bytes.size()) / 400 + 30;
    module.planned_functions = target * 9 / 20 / average + 1;
  }

  Assembler code = NewAssembler(compact, READING);
  std::vector<ScriptRecord> scripts;
  std::vector<std::string> script_names;
  std::string sflg;
  std::string svct;
  std::vector<ChunkLayout> chunks;
  AddFixedTables(chunks);
  // Bytes outside the code: the fixed tables, the headers of the seven
  // growing chunks with the counts of FNAM, SNAM and STRL, and the trailer
  // of the indirect form; every entry adds its own bytes below.
  int64_t tables = 7 * CHUNK_HEADER_SIZE + 4 + 4 + 12 + 8;
  for (const ChunkLayout& c : chunks) tables += CHUNK_HEADER_SIZE + static_cast<int64_t>(c.data.size());
  int64_t bodies = 0;
  std::vector<std::string> strings;
  auto size = [&] { return HEADER_SIZE + static_cast<int64_t>(code.code.bytes.size()) + tables; };
  // One more string for every four bodies, as print statements use them.
  auto next_body = [&] {
    while (static_cast<int64_t>(strings.size()) < 16 + bodies / 4) {
      strings.push_back(StringText(static_cast<int64_t>(strings.size())));
      tables += 4 + static_cast<int64_t>(strings.back().size()) + 1;
    }
    module.strings = static_cast<int64_t>(strings.size());
  };

  const int64_t script_share = target * 11 / 20;
  while (size() < script_share) {
    next_body();
    ScriptRecord script{};
    script.params = Chance(random, 80) ? 0 : 1 + Below(random, 3);
    script.type = ScriptType(random);
    script.offset = Here(code);
    if (Chance(random, 12)) {
      script.number = -1;
      script_names.push_back("script_" + std::to_string(scripts.size()));
      tables += 4 + static_cast<int64_t>(script_names.back().size()) + 1;
    } else {
      script.number = 1 + static_cast<int>(scripts.size() % 32000);
    }
    if (Chance(random, 6)) {
      sflg += Le16(script.number) + Le16(1 + Below(random, 3));
      tables += 4;
    }
    if (Chance(random, 3)) {
      svct += Le16(script.number) + Le16(20 + Below(random, 40));
      tables += 4;
    }
    Body body{code, module, random, script.params + 2 + Below(random, 8), false, false};
    WriteBody(body);
    scripts.push_back(script);
    tables += 8;
    bodies++;
  }

  // Four imported functions come first, as a module that calls into a
  // library has them; they have no code here.
  std::string func;
  std::vector<std::string> func_names;
  for (int i = 0; i < 4; i++) {
    func += FuncEntry(FunctionParams(i), 0, FunctionReturns(i) ? 1 : 0, 0);
    func_names.push_back("lib_import" + std::to_string(i));
    tables += 8 + 4 + static_cast<int64_t>(func_names.back().size()) + 1;
  }
  while (size() < target) {
    const int64_t index = static_cast<int64_t>(func_names.size());
    next_body();
    const int params = FunctionParams(index);
    const bool returns = FunctionReturns(index);
    const int locals = Below(random, 12);
    func += FuncEntry(params, locals, returns ? 1 : 0, Here(code));
    func_names.push_back("func" + std::to_string(index) + (returns ? "_value" : "_action"));
    tables += 8 + 4 + static_cast<int64_t>(func_names.back().size()) + 1;
    Body body{code, module, random, params + locals > 0 ? params + locals : 1, true, returns};
    WriteBody(body);
    bodies++;
  }

  std::string sptr;
  for (const ScriptRecord& s : scripts) sptr += ScriptEntry8(s.number, s.type, s.params, s.offset);

  ObjectLayout layout = TakeLayout(code, FORM_INDIRECT, std::move(chunks));
  layout.chunks.push_back(Chunk("FUNC", func));
  layout.chunks.push_back(Chunk("FNAM", NameList(func_names)));
  layout.chunks.push_back(Chunk("SPTR", sptr));
  layout.chunks.push_back(Chunk("SFLG", sflg));
  layout.chunks.push_back(Chunk("SVCT", svct));
  layout.chunks.push_back(Chunk("SNAM", NameList(script_names)));
  layout.chunks.push_back(Chunk("STRL", StringTableBytes(strings, false)));
  counts.functions = static_cast<int64_t>(func_names.size());
  counts.scripts = static_cast<int64_t>(scripts.size());
  return BuildObject(layout);
}

// ---------------------------------------------------------------------------
// Crafted files.

// The indirect form keeps its header offset D at file offset 4, and a body
// with code offset 0 is decoded from the header on. A chunk of padding makes
// the two low bytes of D the pcode 1 (TERMINATE), so that such a body ends
// at the same instruction whatever the file's size.
std::string BuildWithSteadyHeader(ObjectLayout& layout) {
  std::string plain = BuildObject(layout);
  const uint32_t directory = static_cast<uint32_t>(plain.size());
  uint32_t pad = (0x0101u - ((directory + CHUNK_HEADER_SIZE) & 0xFFFFu)) & 0xFFFFu;
  layout.chunks.push_back(Chunk("PADS", std::string(pad, '\0')));
  return BuildObject(layout);
}

Assembler TerminateOnly(bool compact) {
  Assembler code = NewAssembler(compact, READING);
  Emit(code, PCD_TERMINATE);
  return code;
}

std::string ImportedScripts(bool compact, int64_t n, Counts& counts) {
  std::string func;
  std::string sptr;
  func.reserve(static_cast<size_t>(n) * 8);
  sptr.reserve(static_cast<size_t>(n) * 8);
  for (int64_t i = 0; i < n; i++) {
    func += FuncEntry(static_cast<int>(i % 3), 0, 0, 0);
    sptr += ScriptEntry8(static_cast<int>(1 + i % 32000), 0, 0, 0);
  }
  Assembler code = TerminateOnly(compact);
  ObjectLayout layout = TakeLayout(code, FORM_INDIRECT, {Chunk("SPTR", sptr), Chunk("FUNC", func)});
  counts.functions = n;
  counts.scripts = n;
  return BuildWithSteadyHeader(layout);
}

// Ids the chunk walk meets over and over; each of them has a dump that
// prints nothing, or one notice line, for size 0.
std::string ZeroChunks(bool compact, int64_t n, Counts&) {
  static const char* const ids[] = {"ZERO", "ARAY", "ASTR", "MSTR", "LOAD",
                                    "MIMP", "SFLG", "SVCT", "FUNC", "SPTR"};
  std::string body;
  body.reserve(static_cast<size_t>(n) * CHUNK_HEADER_SIZE);
  for (int64_t i = 0; i < n; i++) body += std::string(ids[i % 10], 4) + Le32(0);
  // The headers go in as one run at the first-chunk offset of a file
  // without chunks, and the header offset is moved past them: a vector of a
  // million chunk records would only slow the writer down.
  Assembler code = TerminateOnly(compact);
  const ObjectLayout layout = TakeLayout(code, FORM_INDIRECT, {});
  std::string file = BuildObject(layout);
  const size_t chunk_start = HEADER_SIZE + layout.code.size();
  file.insert(chunk_start, body);
  const int64_t directory = static_cast<int64_t>(file.size());
  file.replace(4, 4, Le32(directory));
  return file;
}

// One script: PUSHBYTES n, n values of 0, TERMINATE. The disassembler reads
// the count and each value as four bytes in the big encoding; chunkview
// reads a one-byte count and byte values. With n = 3 modulo 256 chunkview
// pushes three bytes and then meets the zero words as NOP pcodes, so both
// tools go through every word of the body.
std::string PushBytes(bool compact, int64_t n, Counts& counts) {
  if (compact) {
    std::fprintf(stderr, "genbench: pushbytes needs the big encoding\n");
    std::exit(2);
  }
  n += (3 - n % 256 + 256) % 256;
  Assembler code = NewAssembler(false, READING_SKARVEL);
  Emit(code, PCD_PUSHBYTES, {n});
  const int value_width = OperandWidth(false, PCD_PUSHBYTES, 1, READING_SKARVEL);
  code.code.bytes.append(static_cast<size_t>(n) * static_cast<size_t>(value_width), '\0');
  Emit(code, PCD_TERMINATE);
  counts.scripts = 1;
  return BuildObject(TakeLayout(code, FORM_INDIRECT, {Chunk("SPTR", ScriptEntry8(1, 1, 0, HEADER_SIZE))}));
}

// One script: PUSHSCRIPTVAR 0, CASEGOTOSORTED with n cases that all lead to
// the TERMINATE after the table.
std::string CaseTable(bool compact, int64_t n, Counts& counts) {
  Assembler code = NewAssembler(compact, READING);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  // The cases go in one by one, with the target worked out before (the end
  // of the table): a vector of all of them, or a label's list of n uses,
  // would double the writer's memory.
  const size_t first = Emit(code, PCD_CASEGOTOSORTED, {n});
  const size_t table_end = OperandAt(compact, PCD_CASEGOTOSORTED, first, 1 + 2 * n, READING);
  const int64_t end = HEADER_SIZE + static_cast<int64_t>(table_end);
  code.code.bytes.reserve(table_end + 8);
  for (int64_t i = 0; i < n; i++) {
    EmitOperand(code.code, PCD_CASEGOTOSORTED, 1 + 2 * i, i * 3, READING);
    EmitOperand(code.code, PCD_CASEGOTOSORTED, 2 + 2 * i, end, READING);
  }
  Emit(code, PCD_TERMINATE);
  counts.scripts = 1;
  return BuildObject(TakeLayout(code, FORM_INDIRECT, {Chunk("SPTR", ScriptEntry8(1, 0, 0, HEADER_SIZE))}));
}

// One body of about n instructions, nested deep: each unit opens 48 levels
// of if and while (alternately), holds a sorted table of 200 cases and a
// CASEGOTO chain of 40 at the innermost level, and closes the levels.
void DeepUnit(Body& b) {
  constexpr int DEPTH = 48;
  std::vector<Label> exits;
  std::vector<Label> tops;
  for (int d = 0; d < DEPTH; ++d) {
    tops.push_back(LabelHere(b.assembler));
    Condition(b);
    exits.push_back(NewLabel(b.assembler));
    Jump(b, PCD_IFNOTGOTO, exits.back());
    SimpleStatement(b);
  }
  OpIndex(b, PCD_PUSHSCRIPTVAR, 0);
  constexpr int CASES = 200;
  std::vector<std::pair<int64_t, Label>> table;
  for (int i = 0; i < CASES; i++) table.emplace_back(3 * static_cast<int64_t>(i), NewLabel(b.assembler));
  SortedCases(b, table);
  Op(b, PCD_DROP);
  const Label table_end = NewLabel(b.assembler);
  Jump(b, PCD_GOTO, table_end);
  for (const auto& [value, target] : table) {
    Place(b.assembler, target);
    SimpleStatement(b);
    Jump(b, PCD_GOTO, table_end);
  }
  Place(b.assembler, table_end);
  // The chain form: the value stays on the stack from test to test.
  OpIndex(b, PCD_PUSHSCRIPTVAR, 0);
  std::vector<Label> chain;
  for (int i = 0; i < 40; i++) {
    chain.push_back(NewLabel(b.assembler));
    CaseJump(b, i, chain.back());
  }
  Op(b, PCD_DROP);
  const Label chain_end = NewLabel(b.assembler);
  Jump(b, PCD_GOTO, chain_end);
  for (const Label target : chain) {
    Place(b.assembler, target);
    SimpleStatement(b);
    Jump(b, PCD_GOTO, chain_end);
  }
  Place(b.assembler, chain_end);
  for (int d = DEPTH; d-- > 0;) {
    if (d % 2 == 1) Jump(b, PCD_GOTO, tops[static_cast<size_t>(d)]);  // a while loop
    Place(b.assembler, exits[static_cast<size_t>(d)]);
  }
  ForgetLabels(b.assembler);
}

std::string DeepBody(bool compact, int64_t n, Counts& counts) {
  Assembler code = NewAssembler(compact, READING);
  Random random;
  Module module;
  Body b{code, module, random, 4};
  while (b.instructions < n) DeepUnit(b);
  Emit(code, PCD_TERMINATE);
  counts.scripts = 1;
  return BuildObject(TakeLayout(code, FORM_INDIRECT, {Chunk("SPTR", ScriptEntry8(1, 0, 4, HEADER_SIZE))}));
}

// n imported functions named in FNAM, n scripts known by name (number -1,
// SNAM) that share one body, n exported names (MEXP) and n strings (STRL).
std::string NameLists(bool compact, int64_t n, Counts& counts) {
  std::vector<std::string> func_names;
  std::vector<std::string> script_names;
  std::string func;
  std::string sptr;
  for (int64_t i = 0; i < n; i++) {
    func_names.push_back("function" + std::to_string(i));
    script_names.push_back("script" + std::to_string(i));
    func += FuncEntry(1, 2, 1, 0);
    sptr += ScriptEntry8(-1, 1, 0, HEADER_SIZE);
  }
  Assembler code = TerminateOnly(compact);
  counts.functions = n;
  counts.scripts = n;
  return BuildObject(TakeLayout(code, FORM_INDIRECT,
                                {Chunk("FUNC", func), Chunk("FNAM", NameList(func_names)),
                                 Chunk("SPTR", sptr), Chunk("SNAM", NameList(script_names)),
                                 Chunk("MEXP", NameList(func_names)),
                                 Chunk("STRL", StringTableBytes(script_names, false))}));
}

// "16M", "512K", "1000".
bool ParseCount(const char* text, int64_t& value) {
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || v <= 0) return false;
  if (*end == 'K' || *end == 'k') {
    v *= 1024;
    end++;
  } else if (*end == 'M' || *end == 'm') {
    v *= 1024LL * 1024;
    end++;
  }
  if (*end != '\0') return false;
  value = v;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: genbench <realistic|imported|zerochunks|pushbytes|casetable|namelists|deepbody> "
               "<big|small> <n> <output>\n");
  return 2;
}

}  // namespace

}  // namespace acs

int main(int argc, char** argv) {
  using namespace acs;
  if (argc != 5) return Usage();
  const std::string kind = argv[1];
  const std::string encoding = argv[2];
  int64_t n = 0;
  if ((encoding != "big" && encoding != "small") || !ParseCount(argv[3], n)) return Usage();
  const bool compact = encoding == "small";

  Counts counts;
  std::string file;
  if (kind == "realistic") {
    file = Realistic(compact, n, counts);
  } else if (kind == "imported") {
    file = ImportedScripts(compact, n, counts);
  } else if (kind == "zerochunks") {
    file = ZeroChunks(compact, n, counts);
  } else if (kind == "pushbytes") {
    file = PushBytes(compact, n, counts);
  } else if (kind == "casetable") {
    file = CaseTable(compact, n, counts);
  } else if (kind == "namelists") {
    file = NameLists(compact, n, counts);
  } else if (kind == "deepbody") {
    file = DeepBody(compact, n, counts);
  } else {
    return Usage();
  }

  std::ofstream out(argv[4], std::ios::binary);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "genbench: cannot write %s\n", argv[4]);
    return 1;
  }
  std::printf("bytes=%lld functions=%lld scripts=%lld\n", static_cast<long long>(file.size()),
              static_cast<long long>(counts.functions), static_cast<long long>(counts.scripts));
  return 0;
}
