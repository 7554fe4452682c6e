#include "writer/randomprogram.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "format/pcodes.h"
#include "writer/encoder.h"
#include "writer/objwriter.h"

namespace acs {
namespace {

// The decompiler reads with skarvel's reading of the big encoding, so the
// code is written for it.
constexpr OperandReading READING = READING_SKARVEL;

// splitmix64: small, fast and the same on every platform.
struct Rng {
  uint64_t state = 0;
};

uint64_t NextRandom(Rng& rng) {
  rng.state += 0x9E3779B97F4A7C15ULL;
  uint64_t z = rng.state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int Below(Rng& rng, int n) { return static_cast<int>(NextRandom(rng) % static_cast<uint64_t>(n)); }
bool OneIn(Rng& rng, int n) { return Below(rng, n) == 0; }
template <typename T, size_t N> const T& PickOf(Rng& rng, const T (&items)[N]) {
  return items[Below(rng, static_cast<int>(N))];
}
int Between(Rng& rng, int low, int high) { return low + Below(rng, high - low + 1); }

// Where a value lives. Map arrays share the map variables' numbers.
enum Storage : uint8_t {
  STORE_SCRIPT,
  STORE_MAP,
  STORE_WORLD,
  STORE_GLOBAL,
  STORE_SCRIPTARRAY,
  STORE_MAPARRAY,
  STORE_WORLDARRAY,
  STORE_GLOBALARRAY,
};

bool IsArray(Storage storage) { return storage >= STORE_SCRIPTARRAY; }

// The pcodes that work on one storage class, by operation.
struct StoreOps {
  int push, assign, add, sub, mul, div, mod, inc, dec, band, eor, bor, lsh, rsh;
};

constexpr StoreOps store_ops[] = {
    {PCD_PUSHSCRIPTVAR, PCD_ASSIGNSCRIPTVAR, PCD_ADDSCRIPTVAR, PCD_SUBSCRIPTVAR, PCD_MULSCRIPTVAR,
     PCD_DIVSCRIPTVAR, PCD_MODSCRIPTVAR, PCD_INCSCRIPTVAR, PCD_DECSCRIPTVAR, PCD_ANDSCRIPTVAR,
     PCD_EORSCRIPTVAR, PCD_ORSCRIPTVAR, PCD_LSSCRIPTVAR, PCD_RSSCRIPTVAR},
    {PCD_PUSHMAPVAR, PCD_ASSIGNMAPVAR, PCD_ADDMAPVAR, PCD_SUBMAPVAR, PCD_MULMAPVAR, PCD_DIVMAPVAR,
     PCD_MODMAPVAR, PCD_INCMAPVAR, PCD_DECMAPVAR, PCD_ANDMAPVAR, PCD_EORMAPVAR, PCD_ORMAPVAR,
     PCD_LSMAPVAR, PCD_RSMAPVAR},
    {PCD_PUSHWORLDVAR, PCD_ASSIGNWORLDVAR, PCD_ADDWORLDVAR, PCD_SUBWORLDVAR, PCD_MULWORLDVAR,
     PCD_DIVWORLDVAR, PCD_MODWORLDVAR, PCD_INCWORLDVAR, PCD_DECWORLDVAR, PCD_ANDWORLDVAR,
     PCD_EORWORLDVAR, PCD_ORWORLDVAR, PCD_LSWORLDVAR, PCD_RSWORLDVAR},
    {PCD_PUSHGLOBALVAR, PCD_ASSIGNGLOBALVAR, PCD_ADDGLOBALVAR, PCD_SUBGLOBALVAR, PCD_MULGLOBALVAR,
     PCD_DIVGLOBALVAR, PCD_MODGLOBALVAR, PCD_INCGLOBALVAR, PCD_DECGLOBALVAR, PCD_ANDGLOBALVAR,
     PCD_EORGLOBALVAR, PCD_ORGLOBALVAR, PCD_LSGLOBALVAR, PCD_RSGLOBALVAR},
    {PCD_PUSHSCRIPTARRAY, PCD_ASSIGNSCRIPTARRAY, PCD_ADDSCRIPTARRAY, PCD_SUBSCRIPTARRAY,
     PCD_MULSCRIPTARRAY, PCD_DIVSCRIPTARRAY, PCD_MODSCRIPTARRAY, PCD_INCSCRIPTARRAY,
     PCD_DECSCRIPTARRAY, PCD_ANDSCRIPTARRAY, PCD_EORSCRIPTARRAY, PCD_ORSCRIPTARRAY,
     PCD_LSSCRIPTARRAY, PCD_RSSCRIPTARRAY},
    {PCD_PUSHMAPARRAY, PCD_ASSIGNMAPARRAY, PCD_ADDMAPARRAY, PCD_SUBMAPARRAY, PCD_MULMAPARRAY,
     PCD_DIVMAPARRAY, PCD_MODMAPARRAY, PCD_INCMAPARRAY, PCD_DECMAPARRAY, PCD_ANDMAPARRAY,
     PCD_EORMAPARRAY, PCD_ORMAPARRAY, PCD_LSMAPARRAY, PCD_RSMAPARRAY},
    {PCD_PUSHWORLDARRAY, PCD_ASSIGNWORLDARRAY, PCD_ADDWORLDARRAY, PCD_SUBWORLDARRAY,
     PCD_MULWORLDARRAY, PCD_DIVWORLDARRAY, PCD_MODWORLDARRAY, PCD_INCWORLDARRAY,
     PCD_DECWORLDARRAY, PCD_ANDWORLDARRAY, PCD_EORWORLDARRAY, PCD_ORWORLDARRAY,
     PCD_LSWORLDARRAY, PCD_RSWORLDARRAY},
    {PCD_PUSHGLOBALARRAY, PCD_ASSIGNGLOBALARRAY, PCD_ADDGLOBALARRAY, PCD_SUBGLOBALARRAY,
     PCD_MULGLOBALARRAY, PCD_DIVGLOBALARRAY, PCD_MODGLOBALARRAY, PCD_INCGLOBALARRAY,
     PCD_DECGLOBALARRAY, PCD_ANDGLOBALARRAY, PCD_EORGLOBALARRAY, PCD_ORGLOBALARRAY,
     PCD_LSGLOBALARRAY, PCD_RSGLOBALARRAY},
};

struct CompoundOp {
  const char* text;
  int StoreOps::*pcode;
  bool divides;  // the value is a divisor: kept away from zero
};

constexpr CompoundOp compound_ops[] = {
    {"+=", &StoreOps::add, false},  {"-=", &StoreOps::sub, false},  {"*=", &StoreOps::mul, false},
    {"/=", &StoreOps::div, true},   {"%=", &StoreOps::mod, true},   {"&=", &StoreOps::band, false},
    {"^=", &StoreOps::eor, false},  {"|=", &StoreOps::bor, false},  {"<<=", &StoreOps::lsh, false},
    {">>=", &StoreOps::rsh, false},
};

struct BinaryOp {
  const char* text;
  int pcode;
  bool divides;
};

constexpr BinaryOp binary_ops[] = {
    {"+", PCD_ADD, false},       {"-", PCD_SUBTRACT, false},    {"*", PCD_MULTIPLY, false},
    {"/", PCD_DIVIDE, true},     {"%", PCD_MODULUS, true},      {"==", PCD_EQ, false},
    {"!=", PCD_NE, false},       {"<", PCD_LT, false},          {">", PCD_GT, false},
    {"<=", PCD_LE, false},       {">=", PCD_GE, false},         {"&", PCD_ANDBITWISE, false},
    {"|", PCD_ORBITWISE, false}, {"^", PCD_EORBITWISE, false},  {"<<", PCD_LSHIFT, false},
    {">>", PCD_RSHIFT, false},   {"&&", PCD_ANDLOGICAL, false}, {"||", PCD_ORLOGICAL, false},
};

// Built-in functions with a pcode of their own, called with their arguments
// on the stack: a selection of those the corpus's modules call.
struct Builtin {
  const char* name;
  int pcode;
  int args;
  bool value;  // leaves a result
};

constexpr Builtin builtins[] = {
    {"Random", PCD_RANDOM, 2, true},
    {"ThingCount", PCD_THINGCOUNT, 2, true},
    {"GetActorX", PCD_GETACTORX, 1, true},
    {"PlayerNumber", PCD_PLAYERNUMBER, 0, true},
    {"Timer", PCD_TIMER, 0, true},
    {"CheckInventory", PCD_CHECKINVENTORY, 1, true},
    {"GetCVar", PCD_GETCVAR, 1, true},
    {"FixedMul", PCD_FIXEDMUL, 2, true},
    {"GetActorProperty", PCD_GETACTORPROPERTY, 2, true},
    {"SetFont", PCD_SETFONT, 1, false},
    {"GiveInventory", PCD_GIVEINVENTORY, 2, false},
    {"TakeInventory", PCD_TAKEINVENTORY, 2, false},
    {"AmbientSound", PCD_AMBIENTSOUND, 2, false},
    {"SetHudSize", PCD_SETHUDSIZE, 3, false},
    {"SetActorProperty", PCD_SETACTORPROPERTY, 3, false},
    {"ClearInventory", PCD_CLEARINVENTORY, 0, false},
};

// Functions called through CALLFUNC (numbers of specials.tsv, kind
// function), each with its argument count.
struct CallFunc {
  const char* name;
  int index;
  int args;
};

constexpr CallFunc callfuncs[] = {
    {"GetActorVelX", 9, 1},
    {"GetChar", 15, 2},
    {"SetAirSupply", 17, 2},
    {"GetArmorType", 19, 2},
};

// Line specials (numbers of specials.tsv, kind special) with an argument
// count each takes.
struct Special {
  const char* name;
  int number;
  int args;
};

constexpr Special specials[] = {
    {"Thing_Raise", 17, 1},      {"Door_Close", 10, 2},       {"Door_Open", 11, 3},
    {"Door_Raise", 12, 4},       {"Door_LockedRaise", 13, 5},
};

struct BodyPlan {
  bool is_function = false;
  int number = 0;  // the script's number, or the function's index
  int params = 0;
  int locals = 0;  // variables declared after the parameters; the loop guards follow them
  bool returns = false;
  int script_array_size = 0;  // scripts only; 0: no script array
};

struct ModulePlan {
  ObjectForm form = FORM_INDIRECT;
  bool compact = false;
  bool library = false;
  std::vector<BodyPlan> functions;
  std::vector<BodyPlan> scripts;
  int map_vars = 0;             // map variables 0 to map_vars - 1
  std::vector<int> map_arrays;  // sizes of the map arrays, numbered from map_vars on
  std::vector<std::string> strings;
};

// A statement that break leaves (a loop or a switch); loops take continue.
struct Breakable {
  bool loop = false;
  std::vector<OperandSlot> breaks;
  int continue_at = -1;  // a known target, or -1: the continues are filled in later
  std::vector<OperandSlot> continues;
};

constexpr int MOST_GUARDS = 8;  // loops per body: with the parameters and locals, within 20 variables

struct Gen {
  Rng rng;
  const ModulePlan* module = nullptr;
  const BodyPlan* body = nullptr;
  CodeWriter code;
  std::vector<int64_t> pending;  // constant pushes not yet written (small encoding)
  std::string source;
  int indent = 1;
  std::vector<Breakable> breakables;
  int guards = 0;
  int budget = 0;  // statements left for the body
  bool in_print = false;
};

// --- Emission ------------------------------------------------------------

// The small-encoding compilers merge a run of constant pushes of 0 to 255
// into PUSHBYTE, PUSH2BYTES to PUSH5BYTES or PUSHBYTES (the corpus's
// `PUSH3BYTES 0 1 4` before a line special): the run is kept until the next
// other instruction or label writes it.
void Flush(Gen& g) {
  const auto n = static_cast<int64_t>(g.pending.size());
  if (n == 0) return;
  if (n == 1) {
    EmitInstruction(g.code, PCD_PUSHBYTE, g.pending, READING);
  } else if (n <= 5) {
    EmitInstruction(g.code, static_cast<int>(PCD_PUSH2BYTES + n - 2), g.pending, READING);
  } else {
    std::vector<int64_t> operands = {n};
    operands.insert(operands.end(), g.pending.begin(), g.pending.end());
    EmitInstruction(g.code, PCD_PUSHBYTES, operands, READING);
  }
  g.pending.clear();
}

size_t Op(Gen& g, int pcode, const std::vector<int64_t>& operands = {}) {
  Flush(g);
  return EmitInstruction(g.code, pcode, operands, READING);
}

int Label(Gen& g) {
  Flush(g);
  return Here(g.code);
}

OperandSlot Jump(Gen& g, int pcode) {
  const size_t first = Op(g, pcode, {0});
  return SlotOf(g.code, pcode, first, 0, READING);
}

void Land(Gen& g, OperandSlot slot) { FillSlot(g.code, slot, Label(g)); }

// The jump over an else-part. In the direct form it is now and then a
// computed jump to a constant address (the address pushed, then
// GOTOSTACK): the form whose targets data flow finds, as the direct-form
// compilers' far jumps carry an address to GOTOSTACK.
OperandSlot SkipJump(Gen& g) {
  if (g.module->form != FORM_DIRECT || !OneIn(g.rng, 3)) return Jump(g, PCD_GOTO);
  const size_t first = Op(g, PCD_PUSHNUMBER, {0});
  const OperandSlot address = SlotOf(g.code, PCD_PUSHNUMBER, first, 0, READING);
  Op(g, PCD_GOTOSTACK);
  return address;
}

void LandAll(Gen& g, const std::vector<OperandSlot>& slots) {
  for (const OperandSlot& slot : slots) Land(g, slot);
}

void PushConst(Gen& g, int64_t value) {
  if (g.code.compact && value >= 0 && value <= 255) {
    g.pending.push_back(value);
    if (g.pending.size() == 8) Flush(g);
    return;
  }
  Op(g, PCD_PUSHNUMBER, {value});
}

std::string Indent(const Gen& g) { return std::string(2 * static_cast<size_t>(g.indent), ' '); }

void Line(Gen& g, const std::string& text) {
  g.source += Indent(g);
  g.source += text;
  g.source += '\n';
}

// --- Names ----------------------------------------------------------------

std::string ScriptVarName(const Gen& g, int number) {
  if (number < g.body->params) return "arg" + std::to_string(number);
  if (number < g.body->params + g.body->locals) return "local" + std::to_string(number);
  return "guard" + std::to_string(number);
}

std::string StoreName(const Gen& g, Storage storage, int number) {
  switch (storage) {
    case STORE_SCRIPT: return ScriptVarName(g, number);
    case STORE_MAP: return "mapvar" + std::to_string(number);
    case STORE_WORLD: return "worldvar" + std::to_string(number);
    case STORE_GLOBAL: return "globalvar" + std::to_string(number);
    case STORE_SCRIPTARRAY: return "scriptarray" + std::to_string(number);
    case STORE_MAPARRAY: return "maparray" + std::to_string(number);
    case STORE_WORLDARRAY: return "worldarray" + std::to_string(number);
    case STORE_GLOBALARRAY: return "globalarray" + std::to_string(number);
  }
  return "?";
}

std::string FunctionName(int index) { return "func" + std::to_string(index); }

// --- Expressions ----------------------------------------------------------

std::string Expr(Gen& g, int depth);

std::string Constant(Gen& g) {
  const int kind = Below(g.rng, 10);
  if (kind < 6) {
    const int value = Between(g.rng, 0, 20);
    PushConst(g, value);
    return std::to_string(value);
  }
  if (kind < 8) {
    // A negated literal: the compilers push the number and negate it
    // (`PUSHNUMBER 60293`, `UNARYMINUS` for -0.92).
    const int value = Between(g.rng, 1, 70000);
    PushConst(g, value);
    Op(g, PCD_UNARYMINUS);
    return "-" + std::to_string(value);
  }
  // A folded constant anywhere in 32 bits (`PUSHNUMBER -1`).
  const auto value = static_cast<int32_t>(static_cast<uint32_t>(NextRandom(g.rng)));
  PushConst(g, value);
  return std::to_string(value);
}

// A divisor: a constant away from zero, as code that divides has.
std::string Divisor(Gen& g) {
  const int value = Between(g.rng, 1, 9);
  PushConst(g, value);
  return std::to_string(value);
}

// A variable that the body may read or write: never a loop guard.
struct Place {
  Storage storage = STORE_SCRIPT;
  int number = 0;
};

Place PickPlace(Gen& g, bool arrays) {
  const int declared = g.body->params + g.body->locals;
  for (;;) {
    const auto storage = static_cast<Storage>(Below(g.rng, arrays ? 8 : 4));
    switch (storage) {
      case STORE_SCRIPT:
        if (declared > 0) return {storage, Below(g.rng, declared)};
        break;
      case STORE_MAP:
        if (g.module->map_vars > 0) return {storage, Below(g.rng, g.module->map_vars)};
        break;
      case STORE_WORLD:
      case STORE_GLOBAL:
      case STORE_WORLDARRAY:
      case STORE_GLOBALARRAY: return {storage, Below(g.rng, 3)};
      case STORE_SCRIPTARRAY:
        if (g.body->script_array_size > 0) return {storage, 0};
        break;
      case STORE_MAPARRAY:
        if (!g.module->map_arrays.empty()) {
          return {storage, g.module->map_vars + Below(g.rng, static_cast<int>(g.module->map_arrays.size()))};
        }
        break;
    }
  }
}

// The element index of an array access, pushed before the value.
std::string Index(Gen& g, int depth) {
  if (depth > 0 && OneIn(g.rng, 3)) return Expr(g, depth - 1);
  const int value = Below(g.rng, 6);
  PushConst(g, value);
  return std::to_string(value);
}

std::string ReadPlace(Gen& g, int depth) {
  const Place place = PickPlace(g, true);
  const StoreOps& ops = store_ops[place.storage];
  if (!IsArray(place.storage)) {
    Op(g, ops.push, {place.number});
    return StoreName(g, place.storage, place.number);
  }
  const std::string index = Index(g, depth);
  Op(g, ops.push, {place.number});
  return StoreName(g, place.storage, place.number) + "[" + index + "]";
}

// x++ and ++x as values, on plain variables: the compilers push the
// variable and then step it (`PUSHSCRIPTVAR arg2`, `DECSCRIPTVAR arg2` for
// arg2--), or step it and push it for the prefix form.
std::string StepValue(Gen& g) {
  const Place place = PickPlace(g, false);
  const StoreOps& ops = store_ops[place.storage];
  const bool up = OneIn(g.rng, 2);
  const std::string name = StoreName(g, place.storage, place.number);
  if (OneIn(g.rng, 2)) {
    Op(g, ops.push, {place.number});
    Op(g, up ? ops.inc : ops.dec, {place.number});
    return name + (up ? "++" : "--");
  }
  Op(g, up ? ops.inc : ops.dec, {place.number});
  Op(g, ops.push, {place.number});
  return (up ? "++" : "--") + name;
}

std::string Arguments(Gen& g, int depth, int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    if (i > 0) text += ", ";
    text += Expr(g, depth);
  }
  return text;
}

// a && b and a || b as values where the compiler skips the right operand:
// each way out pushes its own 0 or 1 and the two meet at the end, so the
// value (and whatever the enclosing expression pushed before it) is on the
// stack across blocks. The corpus's compilers evaluate both operands and
// join them with ANDLOGICAL or ORLOGICAL instead (Expr's binary case).
std::string ShortCircuitValue(Gen& g, int depth) {
  const bool both = OneIn(g.rng, 2);  // && or ||
  const int exit_jump = both ? PCD_IFNOTGOTO : PCD_IFGOTO;
  const std::string left = Expr(g, depth - 1);
  const OperandSlot first = Jump(g, exit_jump);
  const std::string right = Expr(g, depth - 1);
  const OperandSlot second = Jump(g, exit_jump);
  PushConst(g, both ? 1 : 0);
  const OperandSlot done = Jump(g, PCD_GOTO);
  Land(g, first);
  Land(g, second);
  PushConst(g, both ? 0 : 1);
  Land(g, done);
  return "(" + left + (both ? " && " : " || ") + right + ")";
}

std::string PrintItems(Gen& g, int depth);

std::string CallValue(Gen& g, int depth) {
  std::vector<int> candidates;
  for (const BodyPlan& f : g.module->functions) {
    if (f.returns) candidates.push_back(f.number);
  }
  const int kind = Below(g.rng, 5);
  if (kind == 0 && !candidates.empty()) {
    const BodyPlan& f = g.module->functions[static_cast<size_t>(
        candidates[static_cast<size_t>(Below(g.rng, static_cast<int>(candidates.size())))])];
    const std::string args = Arguments(g, depth - 1, f.params);
    Op(g, PCD_CALL, {f.number});
    return FunctionName(f.number) + "(" + args + ")";
  }
  if (kind == 1) {
    const CallFunc& f = PickOf(g.rng, callfuncs);
    const std::string args = Arguments(g, depth - 1, f.args);
    Op(g, PCD_CALLFUNC, {f.args, f.index});
    return std::string(f.name) + "(" + args + ")";
  }
  if (kind == 2) {
    // The direct forms of Random, with constant operands.
    const int low = Below(g.rng, 10);
    const int high = low + Below(g.rng, 100);
    const bool bytes = g.code.compact && OneIn(g.rng, 2);
    Op(g, bytes ? PCD_RANDOMDIRECTB : PCD_RANDOMDIRECT, {low, high});
    return "Random(" + std::to_string(low) + ", " + std::to_string(high) + ")";
  }
  if (kind == 3 && !g.in_print) {
    // StrParam: the text of a print group as a new string.
    g.in_print = true;
    Op(g, PCD_BEGINPRINT);
    const std::string items = PrintItems(g, depth - 1);
    Op(g, PCD_SAVESTRING);
    g.in_print = false;
    return "StrParam(" + items + ")";
  }
  std::vector<const Builtin*> values;
  for (const Builtin& b : builtins) {
    if (b.value) values.push_back(&b);
  }
  const Builtin& b = *values[static_cast<size_t>(Below(g.rng, static_cast<int>(values.size())))];
  const std::string args = Arguments(g, depth - 1, b.args);
  Op(g, b.pcode);
  return std::string(b.name) + "(" + args + ")";
}

std::string Expr(Gen& g, int depth) {
  const int kind = depth <= 0 ? Below(g.rng, 2) : Below(g.rng, 12);
  if (kind == 0) return Constant(g);
  if (kind == 1) return ReadPlace(g, depth);
  if (kind <= 5) {
    const BinaryOp& op = PickOf(g.rng, binary_ops);
    const std::string left = Expr(g, depth - 1);
    const std::string right = op.divides ? Divisor(g) : Expr(g, depth - 1);
    Op(g, op.pcode);
    return "(" + left + " " + op.text + " " + right + ")";
  }
  if (kind == 6) {
    static constexpr std::pair<const char*, int> unary[] = {
        {"-", PCD_UNARYMINUS}, {"!", PCD_NEGATELOGICAL}, {"~", PCD_NEGATEBINARY}};
    const auto& [text, pcode] = PickOf(g.rng, unary);
    const std::string operand = Expr(g, depth - 1);
    Op(g, pcode);
    return std::string(text) + "(" + operand + ")";
  }
  if (kind == 7) return ShortCircuitValue(g, depth);
  if (kind == 8) return StepValue(g);
  return CallValue(g, depth);
}

// --- Conditions -----------------------------------------------------------

// A condition in a statement: the code falls through when it holds and
// jumps through `false_slots` when it does not. The plain form is the
// corpus's (the value, then IFNOTGOTO); the others are how a compiler that
// short-circuits tests && and || and folds a ! into the jump.
std::string Condition(Gen& g, int depth, std::vector<OperandSlot>& false_slots) {
  const int kind = depth <= 0 ? 0 : Below(g.rng, 6);
  if (kind == 3) {
    const std::string left = Condition(g, depth - 1, false_slots);
    const std::string right = Condition(g, depth - 1, false_slots);
    return "(" + left + " && " + right + ")";
  }
  if (kind == 4) {
    const std::string left = Expr(g, depth - 1);
    const OperandSlot holds = Jump(g, PCD_IFGOTO);
    const std::string right = Condition(g, depth - 1, false_slots);
    Land(g, holds);
    return "(" + left + " || " + right + ")";
  }
  if (kind == 5) {
    const std::string operand = Expr(g, depth - 1);
    false_slots.push_back(Jump(g, PCD_IFGOTO));
    return "!(" + operand + ")";
  }
  std::string text = Expr(g, depth);
  false_slots.push_back(Jump(g, PCD_IFNOTGOTO));
  return text;
}

// --- Statements -----------------------------------------------------------

void Statements(Gen& g, int depth, int count);

// A block's statements between braces, one level in.
void Block(Gen& g, int depth, int count) {
  Line(g, "{");
  g.indent++;
  Statements(g, depth, count);
  g.indent--;
  Line(g, "}");
}

void Assignment(Gen& g, int depth) {
  const Place place = PickPlace(g, true);
  const StoreOps& ops = store_ops[place.storage];
  std::string target = StoreName(g, place.storage, place.number);
  if (IsArray(place.storage)) target += "[" + Index(g, depth) + "]";
  const int kind = Below(g.rng, 4);
  if (kind == 0) {
    const bool up = OneIn(g.rng, 2);
    Op(g, up ? ops.inc : ops.dec, {place.number});
    Line(g, target + (up ? "++;" : "--;"));
    return;
  }
  if (kind == 1) {
    const CompoundOp& op = PickOf(g.rng, compound_ops);
    const std::string value = op.divides ? Divisor(g) : Expr(g, depth);
    Op(g, ops.*op.pcode, {place.number});
    Line(g, target + " " + op.text + " " + value + ";");
    return;
  }
  const std::string value = Expr(g, depth);
  Op(g, ops.assign, {place.number});
  Line(g, target + " = " + value + ";");
}

// if and if/else as the compilers lay them out: the condition jumps past the
// then-part; an else-part is reached that way, and the then-part ends with a
// jump past it (written even when the then-part ends with break or return,
// so that jump is unreachable then).
void IfStatement(Gen& g, int depth) {
  std::vector<OperandSlot> otherwise;
  Line(g, "if (" + Condition(g, 2, otherwise) + ")");
  Block(g, depth + 1, Between(g.rng, 1, 3));
  if (OneIn(g.rng, 2)) {
    const OperandSlot past = SkipJump(g);
    LandAll(g, otherwise);
    Line(g, "else");
    Block(g, depth + 1, Between(g.rng, 1, 3));
    Land(g, past);
  } else {
    LandAll(g, otherwise);
  }
}

std::string GuardName(const Gen& g, int guard) { return ScriptVarName(g, guard); }

// A new loop guard set to a small count: the loop's test counts it down.
int NewGuard(Gen& g, int count) {
  const int guard = g.body->params + g.body->locals + g.guards++;
  PushConst(g, count);
  Op(g, PCD_ASSIGNSCRIPTVAR, {guard});
  Line(g, GuardName(g, guard) + " = " + std::to_string(count) + ";");
  return guard;
}

// guard-- > 0, as the corpus compiles a postfix step in a comparison.
std::string GuardTest(Gen& g, int guard) {
  Op(g, PCD_PUSHSCRIPTVAR, {guard});
  Op(g, PCD_DECSCRIPTVAR, {guard});
  PushConst(g, 0);
  Op(g, PCD_GT);
  return GuardName(g, guard) + "-- > 0";
}

// The test of a loop that runs while it holds, falling through when it does:
// either both parts as values joined by ANDLOGICAL (the corpus's way), or
// the user's condition short-circuited and then the guard.
std::string LoopTest(Gen& g, int guard, std::vector<OperandSlot>& exits) {
  if (OneIn(g.rng, 2)) {
    const std::string condition = Expr(g, 2);
    const std::string test = GuardTest(g, guard);
    Op(g, PCD_ANDLOGICAL);
    exits.push_back(Jump(g, PCD_IFNOTGOTO));
    return condition + " && " + test;
  }
  const std::string condition = Condition(g, 2, exits);
  const std::string test = GuardTest(g, guard);
  exits.push_back(Jump(g, PCD_IFNOTGOTO));
  return condition + " && " + test;
}

// The body of a loop, with break and continue going where `loop` says; the
// continues that are not yet placed are returned to be landed.
Breakable LoopBody(Gen& g, int depth, int continue_at) {
  Breakable loop;
  loop.loop = true;
  loop.continue_at = continue_at;
  g.breakables.push_back(loop);
  Block(g, depth + 1, Between(g.rng, 1, 4));
  Breakable done = std::move(g.breakables.back());
  g.breakables.pop_back();
  return done;
}

// while (c): the test at the top jumps out; the body ends with a jump back
// to it (the corpus's layout).
void WhileLoop(Gen& g, int depth, int guard) {
  const int top = Label(g);
  std::vector<OperandSlot> exits;
  Line(g, "while (" + LoopTest(g, guard, exits) + ")");
  Breakable loop = LoopBody(g, depth, top);
  Op(g, PCD_GOTO, {top});
  LandAll(g, exits);
  LandAll(g, loop.breaks);
}

// while (c) laid out with the test at the bottom, entered by a jump to it:
// one jump per turn instead of two, as an optimising compiler lays it out.
void BottomTestedWhile(Gen& g, int depth, int guard) {
  const OperandSlot enter = Jump(g, PCD_GOTO);
  const int top = Label(g);
  const size_t at = g.source.size();
  Breakable loop = LoopBody(g, depth, -1);
  Land(g, enter);
  LandAll(g, loop.continues);
  const std::string condition = Expr(g, 2);
  const std::string test = GuardTest(g, guard);
  Op(g, PCD_ANDLOGICAL);
  Op(g, PCD_IFGOTO, {top});
  g.source.insert(at, Indent(g) + "while (" + condition +
                          " && " + test + ")\n");
  LandAll(g, loop.breaks);
}

// until (c): the test jumps out with IFGOTO when it holds (the corpus's
// layout of until, as of the test of its for loops).
void UntilLoop(Gen& g, int depth, int guard) {
  const int top = Label(g);
  const std::string condition = Expr(g, 2);
  Op(g, PCD_PUSHSCRIPTVAR, {guard});
  Op(g, PCD_DECSCRIPTVAR, {guard});
  PushConst(g, 0);
  Op(g, PCD_LE);
  Op(g, PCD_ORLOGICAL);
  const OperandSlot out = Jump(g, PCD_IFGOTO);
  Line(g, "until (" + condition + " || " + GuardName(g, guard) + "-- <= 0)");
  Breakable loop = LoopBody(g, depth, top);
  Op(g, PCD_GOTO, {top});
  Land(g, out);
  LandAll(g, loop.breaks);
}

// do ... while (c) and do ... until (c): the test after the body jumps back
// (IFGOTO for while, IFNOTGOTO for until); continue jumps forward to it.
void DoLoop(Gen& g, int depth, int guard) {
  const bool until = OneIn(g.rng, 2);
  const int top = Label(g);
  Line(g, "do");
  Breakable loop = LoopBody(g, depth, -1);
  LandAll(g, loop.continues);
  const std::string condition = Expr(g, 2);
  Op(g, PCD_PUSHSCRIPTVAR, {guard});
  Op(g, PCD_DECSCRIPTVAR, {guard});
  PushConst(g, 0);
  Op(g, until ? PCD_LE : PCD_GT);
  Op(g, until ? PCD_ORLOGICAL : PCD_ANDLOGICAL);
  Op(g, until ? PCD_IFNOTGOTO : PCD_IFGOTO, {top});
  const std::string guard_text = GuardName(g, guard) + (until ? "-- <= 0" : "-- > 0");
  Line(g, std::string(until ? "until (" : "while (") + condition + (until ? " || " : " && ") +
              guard_text + ");");
  LandAll(g, loop.breaks);
}

// for (guard = 0; guard < n && c; guard++) as the corpus lays it out: the
// test jumps into the body with IFGOTO and otherwise out with GOTO; the
// increment stands between the test and the body, so continue and the end
// of the body jump back to it, and it jumps back to the test.
void ForLoop(Gen& g, int depth) {
  const int guard = g.body->params + g.body->locals + g.guards++;
  const std::string name = GuardName(g, guard);
  PushConst(g, 0);
  Op(g, PCD_ASSIGNSCRIPTVAR, {guard});
  const int test = Label(g);
  const int count = Between(g.rng, 1, 3);
  Op(g, PCD_PUSHSCRIPTVAR, {guard});
  PushConst(g, count);
  Op(g, PCD_LT);
  std::string condition = name + " < " + std::to_string(count);
  if (OneIn(g.rng, 2)) {
    condition += " && " + Expr(g, 1);
    Op(g, PCD_ANDLOGICAL);
  }
  const OperandSlot into = Jump(g, PCD_IFGOTO);
  const OperandSlot out = Jump(g, PCD_GOTO);
  const int step = Label(g);
  Op(g, PCD_INCSCRIPTVAR, {guard});
  Op(g, PCD_GOTO, {test});
  Land(g, into);
  Line(g, "for (" + name + " = 0; " + condition + "; " + name + "++)");
  Breakable loop = LoopBody(g, depth, step);
  Op(g, PCD_GOTO, {step});
  Land(g, out);
  LandAll(g, loop.breaks);
}

void Loop(Gen& g, int depth) {
  const int kind = Below(g.rng, 5);
  if (kind == 4) {
    ForLoop(g, depth);
    return;
  }
  const int guard = NewGuard(g, Between(g.rng, 1, 3));
  if (kind == 0) WhileLoop(g, depth, guard);
  if (kind == 1) BottomTestedWhile(g, depth, guard);
  if (kind == 2) UntilLoop(g, depth, guard);
  if (kind == 3) DoLoop(g, depth, guard);
}

struct Case {
  int value = 0;
  bool is_default = false;
  int at = 0;  // where its code begins
};

// The case bodies of a switch in source order; each ends with break or,
// now and then, falls into the next.
void CaseBodies(Gen& g, int depth, std::vector<Case>& cases) {
  g.breakables.push_back(Breakable{});
  for (Case& c : cases) {
    c.at = Label(g);
    Line(g, c.is_default ? "default:" : "case " + std::to_string(c.value) + ":");
    g.indent++;
    Statements(g, depth + 1, Between(g.rng, 0, 2));
    if (!OneIn(g.rng, 4)) {
      g.breakables.back().breaks.push_back(Jump(g, PCD_GOTO));
      Line(g, "break;");
    }
    g.indent--;
  }
}

std::vector<Case> PlanCases(Gen& g) {
  std::vector<Case> cases;
  std::vector<int> values;
  const int count = Between(g.rng, 1, 4);
  while (static_cast<int>(values.size()) < count) {
    const int value = OneIn(g.rng, 5) ? Between(g.rng, -1000, 100000) : Between(g.rng, -2, 9);
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  }
  for (int value : values) cases.push_back(Case{value, false, 0});
  if (OneIn(g.rng, 2)) {
    const auto at = static_cast<size_t>(Below(g.rng, count + 1));
    cases.insert(cases.begin() + static_cast<std::ptrdiff_t>(at), Case{0, true, 0});
  }
  return cases;
}

// What a switch does after its tests when no case matched: drop the value,
// then go to the default case, or past the switch.
void NoMatch(Gen& g, const std::vector<Case>& cases, std::vector<OperandSlot>& ends) {
  Op(g, PCD_DROP);
  for (const Case& c : cases) {
    if (c.is_default) {
      Op(g, PCD_GOTO, {c.at});
      return;
    }
  }
  ends.push_back(Jump(g, PCD_GOTO));
}

// switch as the corpus lays it out: the value, a jump over the case bodies
// to the tests, the bodies, a jump past the switch (the implicit break at
// its end, written even after a last break), then the tests (a sorted
// CASEGOTOSORTED table, or a run of CASEGOTO), DROP, and a jump to the
// default case when there is one.
void SwitchAtEnd(Gen& g, int depth, std::vector<Case>& cases, bool table) {
  const OperandSlot to_tests = Jump(g, PCD_GOTO);
  CaseBodies(g, depth, cases);
  Breakable done = std::move(g.breakables.back());
  g.breakables.pop_back();
  done.breaks.push_back(Jump(g, PCD_GOTO));
  Land(g, to_tests);
  std::vector<Case> sorted;
  for (const Case& c : cases) {
    if (!c.is_default) sorted.push_back(c);
  }
  std::sort(sorted.begin(), sorted.end(), [](const Case& a, const Case& b) { return a.value < b.value; });
  if (table) {
    std::vector<int64_t> operands = {static_cast<int64_t>(sorted.size())};
    for (const Case& c : sorted) {
      operands.push_back(c.value);
      operands.push_back(c.at);
    }
    Op(g, PCD_CASEGOTOSORTED, operands);
  } else {
    for (const Case& c : sorted) Op(g, PCD_CASEGOTO, {c.value, c.at});
  }
  NoMatch(g, cases, done.breaks);
  LandAll(g, done.breaks);
}

// switch with its CASEGOTO run first, right after the value, in source
// order, and the bodies after it (each test's target filled in as its body
// is placed).
void SwitchAtTop(Gen& g, int depth, std::vector<Case>& cases) {
  std::vector<std::pair<size_t, OperandSlot>> tests;
  for (size_t i = 0; i < cases.size(); i++) {
    if (cases[i].is_default) continue;
    const size_t first = Op(g, PCD_CASEGOTO, {cases[i].value, 0});
    tests.emplace_back(i, SlotOf(g.code, PCD_CASEGOTO, first, 1, READING));
  }
  Op(g, PCD_DROP);
  const OperandSlot no_match = Jump(g, PCD_GOTO);
  CaseBodies(g, depth, cases);
  Breakable done = std::move(g.breakables.back());
  g.breakables.pop_back();
  for (const auto& [i, slot] : tests) FillSlot(g.code, slot, cases[i].at);
  int default_at = -1;
  for (const Case& c : cases) {
    if (c.is_default) default_at = c.at;
  }
  if (default_at >= 0) {
    FillSlot(g.code, no_match, default_at);
  } else {
    done.breaks.push_back(no_match);
  }
  LandAll(g, done.breaks);
}

void SwitchStatement(Gen& g, int depth) {
  std::vector<Case> cases = PlanCases(g);
  const std::string value = Expr(g, 2);
  Line(g, "switch (" + value + ")");
  Line(g, "{");
  const int form = Below(g.rng, 3);
  if (form == 0) SwitchAtEnd(g, depth, cases, true);
  if (form == 1) SwitchAtEnd(g, depth, cases, false);
  if (form == 2) SwitchAtTop(g, depth, cases);
  Line(g, "}");
}

// break and continue leave through jumps; the code after them in the same
// block is unreachable, which the callers avoid by placing them last.
bool BreakOrContinue(Gen& g) {
  if (g.breakables.empty()) return false;
  if (OneIn(g.rng, 2)) {
    g.breakables.back().breaks.push_back(Jump(g, PCD_GOTO));
    Line(g, "break;");
    return true;
  }
  for (auto it = g.breakables.rbegin(); it != g.breakables.rend(); ++it) {
    if (!it->loop) continue;
    if (it->continue_at >= 0) {
      Op(g, PCD_GOTO, {it->continue_at});
    } else {
      it->continues.push_back(Jump(g, PCD_GOTO));
    }
    Line(g, "continue;");
    return true;
  }
  return false;
}

// The items of a print group, each pushed and then printed by its cast.
std::string PrintItems(Gen& g, int depth) {
  static constexpr std::pair<const char*, int> casts[] = {
      {"d:", PCD_PRINTNUMBER}, {"c:", PCD_PRINTCHARACTER}, {"x:", PCD_PRINTHEX},
      {"b:", PCD_PRINTBINARY}, {"f:", PCD_PRINTFIXED},     {"n:", PCD_PRINTNAME},
      {"s:", PCD_PRINTSTRING}};
  std::string text;
  const int count = Between(g.rng, 1, 3);
  for (int i = 0; i < count; i++) {
    if (i > 0) text += ", ";
    if (OneIn(g.rng, 2)) {
      // A string literal, by its number in the string table; a library
      // tags it (the corpus's `PUSHBYTE 216`, `TAGSTRING`, `PRINTSTRING`).
      const int string = Below(g.rng, static_cast<int>(g.module->strings.size()));
      PushConst(g, string);
      if (g.module->library) Op(g, PCD_TAGSTRING);
      Op(g, PCD_PRINTSTRING);
      text += "s:\"" + g.module->strings[static_cast<size_t>(string)] + "\"";
      continue;
    }
    if (!g.module->map_arrays.empty() && OneIn(g.rng, 8)) {
      // a:array, a map array of characters: its element offset (0 for the
      // whole array) under its number.
      const int array = g.module->map_vars + Below(g.rng, static_cast<int>(g.module->map_arrays.size()));
      PushConst(g, 0);
      PushConst(g, array);
      Op(g, PCD_PRINTMAPCHARARRAY);
      text += "a:" + StoreName(g, STORE_MAPARRAY, array);
      continue;
    }
    const auto& [cast, pcode] = PickOf(g.rng, casts);
    const std::string value = Expr(g, depth);
    Op(g, pcode);
    text += std::string(cast) + value;
  }
  return text;
}

// print, printbold, log, and hudmessage with its six arguments after
// MOREHUDMESSAGE and, after OPTHUDMESSAGE, its optional ones.
void PrintStatement(Gen& g, int depth) {
  g.in_print = true;
  Op(g, PCD_BEGINPRINT);
  const std::string items = PrintItems(g, depth);
  const int kind = Below(g.rng, 5);
  if (kind < 3) {
    static constexpr std::pair<const char*, int> ends[] = {
        {"print", PCD_ENDPRINT}, {"printbold", PCD_ENDPRINTBOLD}, {"log", PCD_ENDLOG}};
    Op(g, ends[kind].second);
    Line(g, std::string(ends[kind].first) + "(" + items + ");");
    g.in_print = false;
    return;
  }
  Op(g, PCD_MOREHUDMESSAGE);
  std::string args;
  const int fixed_args = 3;
  for (int i = 0; i < 6; i++) {
    // Positions in fixed point, or in whole units of a SetHudSize canvas.
    const int value = i < fixed_args ? Below(g.rng, 8)
                      : OneIn(g.rng, 2) ? Between(g.rng, 0, 200)
                                        : Between(g.rng, 0, 4) * 16384;
    if (i == 3 && OneIn(g.rng, 3)) {
      args += ", " + Expr(g, 1);
      continue;
    }
    PushConst(g, value);
    args += (i == 0 ? "" : ", ") + std::to_string(value);
  }
  if (OneIn(g.rng, 2)) {
    Op(g, PCD_OPTHUDMESSAGE);
    const int extra = Between(g.rng, 1, 2);
    for (int i = 0; i < extra; i++) {
      const int value = Between(g.rng, 1, 8) * 6553;
      PushConst(g, value);
      args += ", " + std::to_string(value);
    }
  }
  const bool bold = kind == 4;
  Op(g, bold ? PCD_ENDHUDMESSAGEBOLD : PCD_ENDHUDMESSAGE);
  Line(g, std::string(bold ? "hudmessagebold(" : "hudmessage(") + items + "; " + args + ");");
  g.in_print = false;
}

// A line special in one of its three forms: arguments on the stack, as
// 4-byte operands, or (small encoding, all of 0 to 255) as bytes.
void SpecialStatement(Gen& g, int depth) {
  const Special& s = PickOf(g.rng, specials);
  const int form = Below(g.rng, 3);
  if (form == 0) {
    const std::string args = Arguments(g, depth, s.args);
    Op(g, PCD_LSPEC1 + s.args - 1, {s.number});
    Line(g, std::string(s.name) + "(" + args + ");");
    return;
  }
  const bool bytes = g.code.compact && form == 2;
  std::vector<int64_t> operands = {s.number};
  std::string args;
  for (int i = 0; i < s.args; i++) {
    const int value = bytes ? Below(g.rng, 256) : Between(g.rng, -5, 300);
    operands.push_back(value);
    args += (i == 0 ? "" : ", ") + std::to_string(value);
  }
  Op(g, (bytes ? PCD_LSPEC1DIRECTB : PCD_LSPEC1DIRECT) + s.args - 1, operands);
  Line(g, std::string(s.name) + "(" + args + ");");
}

// A call as a statement: a module function by CALLDISCARD (or CALL and DROP
// of its value), a CALLFUNC function and a built-in with a value followed by
// DROP, a built-in without one, or Delay in its stack and direct forms.
void CallStatement(Gen& g, int depth) {
  const int kind = Below(g.rng, 5);
  if (kind == 0 && !g.module->functions.empty()) {
    const BodyPlan& f = g.module->functions[static_cast<size_t>(
        Below(g.rng, static_cast<int>(g.module->functions.size())))];
    const std::string args = Arguments(g, depth, f.params);
    const bool value = f.returns && OneIn(g.rng, 3);
    Op(g, value ? PCD_CALL : PCD_CALLDISCARD, {f.number});
    if (value) Op(g, PCD_DROP);
    Line(g, FunctionName(f.number) + "(" + args + ");");
    return;
  }
  if (kind == 1) {
    const std::string value = CallValue(g, depth + 1);
    Op(g, PCD_DROP);
    Line(g, value + ";");
    return;
  }
  if (kind == 2) {
    const int tics = Below(g.rng, 40);
    const int form = Below(g.rng, 3);
    if (form == 0) {
      const std::string value = Expr(g, depth);
      Op(g, PCD_DELAY);
      Line(g, "Delay(" + value + ");");
      return;
    }
    Op(g, g.code.compact && form == 2 ? PCD_DELAYDIRECTB : PCD_DELAYDIRECT, {tics});
    Line(g, "Delay(" + std::to_string(tics) + ");");
    return;
  }
  std::vector<const Builtin*> statements;
  for (const Builtin& b : builtins) {
    if (!b.value) statements.push_back(&b);
  }
  const Builtin& b = *statements[static_cast<size_t>(Below(g.rng, static_cast<int>(statements.size())))];
  const std::string args = Arguments(g, depth, b.args);
  Op(g, b.pcode);
  Line(g, std::string(b.name) + "(" + args + ");");
}

// return, terminate, restart and suspend, each under an if so that the
// code after it stays reachable.
void Leave(Gen& g, int depth) {
  std::vector<OperandSlot> otherwise;
  Line(g, "if (" + Condition(g, 1, otherwise) + ")");
  g.indent++;
  if (g.body->is_function) {
    if (g.body->returns) {
      const std::string value = Expr(g, depth);
      Op(g, PCD_RETURNVAL);
      Line(g, "return " + value + ";");
    } else {
      Op(g, PCD_RETURNVOID);
      Line(g, "return;");
    }
  } else {
    static constexpr std::pair<const char*, int> ends[] = {
        {"terminate;", PCD_TERMINATE}, {"suspend;", PCD_SUSPEND}, {"restart;", PCD_RESTART}};
    const auto& [text, pcode] = ends[OneIn(g.rng, 6) ? 2 : Below(g.rng, 2)];
    Op(g, pcode);
    Line(g, text);
  }
  g.indent--;
  LandAll(g, otherwise);
}

void Statement(Gen& g, int depth) {
  g.budget--;
  const bool nest = depth < 3 && g.budget > 0;
  const int kind = Below(g.rng, 16);
  if (kind < 4) return Assignment(g, depth);
  if (kind < 6 && nest) return IfStatement(g, depth);
  if (kind < 8 && nest && g.guards < MOST_GUARDS) return Loop(g, depth);
  if (kind == 8 && nest) return SwitchStatement(g, depth);
  if (kind == 9) return PrintStatement(g, depth < 2 ? 1 : 0);
  if (kind == 10) return SpecialStatement(g, 1);
  if (kind == 11) return Leave(g, 1);
  if (kind == 12 && !g.breakables.empty()) {
    // if (c) break; or if (c) continue;
    std::vector<OperandSlot> otherwise;
    Line(g, "if (" + Condition(g, 1, otherwise) + ")");
    g.indent++;
    if (!BreakOrContinue(g)) Line(g, ";");
    g.indent--;
    LandAll(g, otherwise);
    return;
  }
  return CallStatement(g, 1);
}

void Statements(Gen& g, int depth, int count) {
  for (int i = 0; i < count && g.budget > 0; i++) Statement(g, depth);
  // Now and then a block inside a loop or switch ends with a bare break or
  // continue.
  if (depth > 0 && OneIn(g.rng, 6)) BreakOrContinue(g);
}

// --- Bodies and the module ----------------------------------------------

std::string BodyHeader(const BodyPlan& body) {
  std::string params;
  for (int i = 0; i < body.params; i++) {
    params += (i == 0 ? "int arg" : ", int arg") + std::to_string(i);
  }
  if (params.empty()) params = "void";
  if (body.is_function) {
    return std::string("function ") + (body.returns ? "int " : "void ") + FunctionName(body.number) +
           "(" + params + ")";
  }
  return "script " + std::to_string(body.number) + " (" + params + ")";
}

// One body: its statements, then the end the compilers write (a function
// with a value ends with a return of one, a void function with RETURNVOID,
// a script with TERMINATE). Returns the number of variables it uses.
int EmitBody(Gen& g, const BodyPlan& body) {
  g.body = &body;
  g.guards = 0;
  g.budget = Between(g.rng, 3, 14);
  g.breakables.clear();
  g.indent = 1;
  g.source += BodyHeader(body) + "\n{\n";
  Statements(g, 0, g.budget);
  if (body.is_function && body.returns) {
    const std::string value = Expr(g, 2);
    Op(g, PCD_RETURNVAL);
    Line(g, "return " + value + ";");
  } else {
    Op(g, body.is_function ? PCD_RETURNVOID : PCD_TERMINATE);
  }
  g.source += "}\n\n";
  return body.params + body.locals + g.guards;
}

ModulePlan PlanModule(Rng& rng) {
  ModulePlan module;
  module.compact = OneIn(rng, 2);
  module.form = OneIn(rng, 4) ? FORM_DIRECT : FORM_INDIRECT;
  module.library = OneIn(rng, 3);
  module.map_vars = Between(rng, 1, 4);
  const int arrays = Below(rng, 3);
  for (int i = 0; i < arrays; i++) module.map_arrays.push_back(Between(rng, 4, 16));
  module.strings = {"Hello", "You have ", " keys", "Door", "The end"};
  const int functions = Between(rng, 0, 3);
  for (int i = 0; i < functions; i++) {
    BodyPlan f;
    f.is_function = true;
    f.number = i;
    f.params = Below(rng, 4);
    f.locals = Below(rng, 4);
    f.returns = OneIn(rng, 2);
    module.functions.push_back(f);
  }
  const int scripts = Between(rng, 1, 3);
  for (int i = 0; i < scripts; i++) {
    BodyPlan s;
    s.number = i + 1;
    s.params = Below(rng, 4);
    s.locals = Below(rng, 4);
    s.script_array_size = OneIn(rng, 3) ? Between(rng, 4, 10) : 0;
    module.scripts.push_back(s);
  }
  return module;
}

std::vector<ChunkLayout> ModuleChunks(const ModulePlan& module, const std::vector<int>& script_at,
                                      const std::vector<int>& function_at,
                                      const std::vector<int>& function_vars) {
  std::string sptr;
  for (size_t i = 0; i < module.scripts.size(); i++) {
    const BodyPlan& s = module.scripts[i];
    sptr += module.form == FORM_DIRECT ? ScriptEntry12(s.number, 0, s.params, script_at[i])
                                       : ScriptEntry8(s.number, 0, s.params, script_at[i]);
  }
  std::vector<ChunkLayout> chunks = {Chunk("SPTR", sptr)};
  for (const BodyPlan& s : module.scripts) {
    if (s.script_array_size > 0) chunks.push_back(Chunk("SARY", Le16(s.number) + Le32(s.script_array_size)));
  }
  if (!module.functions.empty()) {
    std::string func;
    std::vector<std::string> names;
    for (size_t i = 0; i < module.functions.size(); i++) {
      const BodyPlan& f = module.functions[i];
      func += FuncEntry(f.params, function_vars[i], f.returns ? 1 : 0, function_at[i]);
      names.push_back(FunctionName(f.number));
    }
    chunks.push_back(Chunk("FUNC", func));
    chunks.push_back(Chunk("FNAM", NameList(names)));
  }
  chunks.push_back(Chunk("STRL", StringTableBytes(module.strings, false)));
  std::string mini = Le32(0);
  std::vector<std::string> exported;
  for (int i = 0; i < module.map_vars; i++) {
    mini += Le32(i * 7 + 1);
    exported.push_back("mapvar" + std::to_string(i));
  }
  chunks.push_back(Chunk("MINI", mini));
  std::string aray;
  for (size_t i = 0; i < module.map_arrays.size(); i++) {
    const int number = module.map_vars + static_cast<int>(i);
    aray += Le32(number) + Le32(module.map_arrays[i]);
    exported.push_back("maparray" + std::to_string(number));
  }
  if (!aray.empty()) chunks.push_back(Chunk("ARAY", aray));
  chunks.push_back(Chunk("MEXP", NameList(exported)));
  if (module.library) chunks.push_back(Chunk("ALIB", ""));
  return chunks;
}

}  // namespace

RandomProgram GenerateRandomProgram(uint64_t seed) {
  Gen g;
  g.rng.state = seed;
  const ModulePlan module = PlanModule(g.rng);
  g.module = &module;
  g.code.compact = module.compact;
  // The bodies in source order from file offset 8, functions first, as the
  // compilers place them.
  std::vector<int> function_at;
  std::vector<int> function_vars;
  for (const BodyPlan& f : module.functions) {
    function_at.push_back(Label(g));
    function_vars.push_back(EmitBody(g, f));
  }
  std::vector<int> script_at;
  for (const BodyPlan& s : module.scripts) {
    script_at.push_back(Label(g));
    EmitBody(g, s);
  }
  Flush(g);
  ObjectLayout layout;
  layout.form = module.form;
  layout.compact = module.compact;
  layout.code = g.code.bytes;
  layout.chunks = ModuleChunks(module, script_at, function_at, function_vars);
  RandomProgram program;
  program.object = BuildObject(layout);
  program.source = std::move(g.source);
  program.form = module.form;
  program.compact = module.compact;
  program.library = module.library;
  program.function_count = static_cast<int>(module.functions.size());
  program.script_count = static_cast<int>(module.scripts.size());
  return program;
}

}  // namespace acs
