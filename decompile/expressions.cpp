// Symbolic execution of each basic block: the stack code becomes expression
// trees and statements. The stack holds expressions that are not evaluated
// yet; a statement that could change what one of them reads, or whose
// effect must keep its place after one of theirs, first stores them into
// temporaries (tmpN), so that the tree evaluates everything in the order the
// code does. Values that stay on the stack at the end of a block go into the
// slot temporaries (tmp1 for the bottom of the stack, tmp2 above it...),
// which the next blocks read; a block whose only predecessor leads only to
// it takes the predecessor's expressions as they are.
#include <algorithm>
#include <array>

#include "decompile/builder.h"
#include "decompile/decompile.h"
#include "format/callnames.h"
#include "format/pcodesource.h"

namespace acs {
namespace {

// How a pcode touches a variable or an array.
enum class Access : uint8_t { None, Push, Assign, Inc, Dec };

struct VariablePcode {
  Access access = Access::None;
  Scope scope = Scope::Script;
  Operator op = Operator::None;  // the compound form of an assignment
};

constexpr bool IsArray(Scope s) {
  return s == Scope::ScriptArray || s == Scope::MapArray || s == Scope::WorldArray || s == Scope::GlobalArray;
}

constexpr std::array<VariablePcode, NUM_PCODES> MakeVariablePcodes() {
  std::array<VariablePcode, NUM_PCODES> t{};
  constexpr Scope three[3] = {Scope::Script, Scope::Map, Scope::World};
  // Nine operations on a script, a map and a world variable each.
  constexpr VariablePcode nine[9] = {
      {Access::Assign, Scope::Script, Operator::None}, {Access::Push, Scope::Script, Operator::None},
      {Access::Assign, Scope::Script, Operator::Add},  {Access::Assign, Scope::Script, Operator::Sub},
      {Access::Assign, Scope::Script, Operator::Mul},  {Access::Assign, Scope::Script, Operator::Div},
      {Access::Assign, Scope::Script, Operator::Mod},  {Access::Inc, Scope::Script, Operator::None},
      {Access::Dec, Scope::Script, Operator::None}};
  for (int k = 0; k < 27; ++k) {
    VariablePcode v = nine[k / 3];
    v.scope = three[k % 3];
    t[PCD_ASSIGNSCRIPTVAR + k] = v;
  }
  auto run = [&](int first, Scope scope, bool pushfirst) {
    // ASSIGN, PUSH (or PUSH, ASSIGN), ADD, SUB, MUL, DIV, MOD, INC, DEC.
    for (int k = 0; k < 9; ++k) {
      VariablePcode v = nine[k];
      if (pushfirst && k < 2) v = nine[1 - k];
      v.scope = scope;
      t[first + k] = v;
    }
  };
  run(PCD_ASSIGNGLOBALVAR, Scope::Global, false);
  run(PCD_PUSHMAPARRAY, Scope::MapArray, true);
  run(PCD_PUSHWORLDARRAY, Scope::WorldArray, true);
  run(PCD_PUSHGLOBALARRAY, Scope::GlobalArray, true);
  run(PCD_ASSIGNSCRIPTARRAY, Scope::ScriptArray, false);
  // And, exclusive or, or, shifts: on script, map, world, global variables
  // and map, world, global arrays; the script array forms follow DEC.
  constexpr Operator bits[5] = {Operator::BitAnd, Operator::BitXor, Operator::BitOr, Operator::Shl,
                                Operator::Shr};
  constexpr Scope seven[7] = {Scope::Script, Scope::Map, Scope::World, Scope::Global,
                              Scope::MapArray, Scope::WorldArray, Scope::GlobalArray};
  for (int k = 0; k < 35; ++k) t[PCD_ANDSCRIPTVAR + k] = {Access::Assign, seven[k % 7], bits[k / 7]};
  for (int k = 0; k < 5; ++k) t[PCD_ANDSCRIPTARRAY + k] = {Access::Assign, Scope::ScriptArray, bits[k]};
  return t;
}
constexpr std::array<VariablePcode, NUM_PCODES> variablepcodes = MakeVariablePcodes();

static_assert(variablepcodes[PCD_DECGLOBALARRAY].access == Access::Dec);
static_assert(variablepcodes[PCD_PUSHSCRIPTARRAY].access == Access::Push);
static_assert(variablepcodes[PCD_RSSCRIPTARRAY].op == Operator::Shr);
static_assert(variablepcodes[PCD_RSGLOBALARRAY].scope == Scope::GlobalArray);

Operator OperatorOf(int32_t pcode) {
  switch (pcode) {
    case PCD_ADD: return Operator::Add;
    case PCD_SUBTRACT: return Operator::Sub;
    case PCD_MULTIPLY: return Operator::Mul;
    case PCD_DIVIDE: return Operator::Div;
    case PCD_MODULUS: return Operator::Mod;
    case PCD_EQ: return Operator::Eq;
    case PCD_NE: return Operator::Ne;
    case PCD_LT: return Operator::Lt;
    case PCD_GT: return Operator::Gt;
    case PCD_LE: return Operator::Le;
    case PCD_GE: return Operator::Ge;
    case PCD_ANDLOGICAL: return Operator::LogicalAnd;
    case PCD_ORLOGICAL: return Operator::LogicalOr;
    case PCD_ANDBITWISE: return Operator::BitAnd;
    case PCD_ORBITWISE: return Operator::BitOr;
    case PCD_EORBITWISE: return Operator::BitXor;
    case PCD_LSHIFT: return Operator::Shl;
    case PCD_RSHIFT: return Operator::Shr;
    case PCD_NEGATELOGICAL: return Operator::Not;
    case PCD_UNARYMINUS: return Operator::Negate;
    case PCD_NEGATEBINARY: return Operator::BitNot;
    default: return Operator::None;
  }
}

// A print or strparam being collected: its items, and for a hudmessage the
// stack depth where its arguments begin.
//
// A group may stay open across blocks: a short-circuit value (`x:(a && b)`
// compiled with jumps) makes blocks inside it. Its items are then evaluated
// into temporaries before the jump, in the order the code evaluated them,
// and the group goes on in the blocks after it, where the print ends: the
// tree holds `tmp1 = ...; if (a && b) ...; print(..., d:tmp1, ...)`.
struct PrintGroup {
  std::vector<NodeId> items;
  std::vector<int64_t> offsets;  // BEGINPRINT, MOREHUDMESSAGE, OPTHUDMESSAGE
  size_t arg_base = SIZE_MAX;
  size_t base = 0;      // the stack depth when it began: the values below were pushed before its items
  uint32_t origin = 0;  // which group, in the body: the one its copies on the paths through it share
  size_t unsettled = 0;  // items before this one have only settled values (constants, temporaries)

  bool operator==(const PrintGroup&) const = default;
};

// The groups of a body that stay open across blocks: the blocks that end
// with each open, and the block that ends it. A group is expressed only
// when every block that holds it and the one that ends it are decompiled;
// else all of them are fallbacks (see SettleCarriedPrints).
struct PrintBook {
  uint32_t groups = 0;                          // origins handed out
  std::vector<std::vector<uint32_t>> holders;   // by origin: blocks that end with the group open
  std::vector<uint32_t> ender;                  // by origin: the block that ends it, or NO_BLOCK
  bool reserved = false;                        // the slot temporaries are raised to the body's deepest stack
  // Item copies and comparisons left for groups carried from block to
  // block: a bound in proportion to the body, so that no shape of it (a
  // print of many items around many jumps) costs more.
  int64_t budget = 0;
};

// The most print items a statement inside a print looks at; past it, all
// are evaluated into temporaries first.
constexpr size_t MAX_WAITING_ITEMS = 64;

// What a statement does, for the values waiting on the stack.
struct StmtTouch {
  bool effect = false;          // an event, or a write of anything but script variables and temps
  int32_t writes_script = -1;   // the script variable it writes, or -1; SEVERAL for more than one
  int32_t writes_temp = -1;
};

struct BlockState {
  SymbolicRun& run;
  const BasicBlock& block;
  BlockCode& out;
  std::vector<NodeId> stack;
  std::vector<PrintGroup> prints;
  size_t string_use = 0;  // the next of body.strings to look at
  PrintBook* book = nullptr;
  uint32_t index = 0;  // the block's number
};

Builder& B(BlockState& st) { return st.run.builder; }

// The first reason stays; a view of the text, as an underflow fails once
// for every value a large pop finds missing.
void Fail(BlockState& st, std::string_view reason) {
  if (!st.out.fallback) {
    st.out.fallback = true;
    st.out.reason.assign(reason.data(), reason.size());
  }
}

int32_t FreshTemp(Builder& b) {
  b.next_temp = std::max(b.next_temp, b.slot_temps) + 1;
  if (b.next_temp > b.tree.temporary_count) b.tree.temporary_count = b.next_temp;
  return b.next_temp;
}

bool Conflicts(const Touch& value, const StmtTouch& s) {
  if (value.effect) return true;
  if (s.effect && value.reads_state) return true;
  if (s.writes_script != -1 && value.reads_script != -1 &&
      (value.reads_script == s.writes_script || value.reads_script == SEVERAL || s.writes_script == SEVERAL)) {
    return true;
  }
  if (s.writes_temp >= 0 && (value.reads_temp == s.writes_temp || value.reads_temp == SEVERAL)) return true;
  return false;
}

// Two sets of script variables written, each none (-1), one or SEVERAL.
int32_t BothWrites(int32_t a, int32_t b) {
  if (a == -1) return b;
  if (b == -1 || a == b) return a;
  return SEVERAL;
}

// What evaluating a value for what it does (a call, a dropped value, one
// taken into a temporary) does to the others waiting: with its effect come
// the script variables its increments write (`x++` as a value), which a
// read of the same variable waiting below must be kept from. A call never
// writes the caller's script variables (a function has its own).
StmtTouch EvaluationTouch(const Touch& t) {
  StmtTouch s;
  s.effect = t.effect;
  s.writes_script = t.writes_script;
  return s;
}

// A waiting value: a stack slot, or the value of an item of an open print
// (a place in the tree's expression children).
struct Waiting {
  bool item = false;
  size_t at = 0;  // into the stack, or into tree.expr_children
};

// The values not yet evaluated, in the order the code evaluated them: the
// stack below each open print, then its items, and so on; the stack above
// the innermost print last.
std::vector<Waiting> WaitingValues(BlockState& st, size_t* items) {
  const Builder& b = B(st);
  std::vector<Waiting> out;
  size_t next = 0;
  *items = 0;
  for (const PrintGroup& g : st.prints) {
    const size_t base = std::min(std::max(g.base, next), st.stack.size());
    for (; next < base; ++next) out.push_back({false, next});
    for (size_t i = g.unsettled; i < g.items.size(); ++i) {
      const Range r = b.tree.exprs[g.items[i]].children;
      for (uint32_t k = 0; k < r.count; ++k) out.push_back({true, r.begin + k});
      *items += r.count;
    }
  }
  for (; next < st.stack.size(); ++next) out.push_back({false, next});
  return out;
}

NodeId& WaitingValue(BlockState& st, const Waiting& w) {
  return w.item ? B(st).tree.expr_children[w.at] : st.stack[w.at];
}

// A value that nothing can change any more: a constant, or a temporary
// assigned once (the slot temporaries are the ones assigned again).
bool Settled(const Builder& b, NodeId e) {
  const Expr& x = b.tree.exprs[e];
  return x.kind == ExprKind::Constant || (x.kind == ExprKind::Variable && x.scope == Scope::Temp && x.index > b.slot_temps);
}

// The deepest stack of the body: fresh temporaries numbered above it are
// never taken as slot temporaries by a later block, so a print item's
// temporary keeps its value across the blocks the print spans.
void ReserveSlots(BlockState& st) {
  if (st.book == nullptr || st.book->reserved) return;
  st.book->reserved = true;
  Builder& b = B(st);
  for (const BasicBlock& block : st.run.cfg.blocks) {
    if (!block.depth_known) continue;
    b.slot_temps = std::max({b.slot_temps, block.entry_depth, block.exit_depth});
  }
}

// Stores the waiting values that the statement could disturb into fresh
// temporaries, first to last; a value below one with an effect that reads
// what that effect may change goes first too. With `all_items`, every
// print item not settled is taken too (the print goes on past a jump).
void SpillFor(BlockState& st, const StmtTouch& s, bool all_items = false) {
  Builder& b = B(st);
  std::vector<uint8_t>& need = b.marks;
  if (st.prints.empty()) {
    need.assign(st.stack.size(), 0);
    bool effect_above = false;
    for (size_t k = st.stack.size(); k-- > 0;) {
      const Touch& t = b.touches[st.stack[k]];
      if (Conflicts(t, s) || (effect_above && t.reads_state)) need[k] = 1;
      if (need[k] && t.effect) effect_above = true;
    }
    for (size_t k = 0; k < st.stack.size(); ++k) {
      if (!need[k]) continue;
      const int32_t temp = FreshTemp(b);
      st.out.stmts.push_back(AssignTempStmt(b, temp, st.stack[k]));
      st.stack[k] = TempExpr(b, temp);
    }
    return;
  }
  // (Before anything is taken as settled: see ReserveSlots.)
  ReserveSlots(st);
  size_t item_count = 0;
  const std::vector<Waiting> waiting = WaitingValues(st, &item_count);
  all_items = all_items || item_count > MAX_WAITING_ITEMS;
  need.assign(waiting.size(), 0);
  bool effect_above = false;
  for (size_t k = waiting.size(); k-- > 0;) {
    const NodeId e = WaitingValue(st, waiting[k]);
    const Touch& t = b.touches[e];
    if (waiting[k].item && Settled(b, e)) continue;
    if (Conflicts(t, s) || (effect_above && t.reads_state) || (all_items && waiting[k].item)) need[k] = 1;
    if (need[k] && t.effect) effect_above = true;
  }
  for (size_t k = 0; k < waiting.size(); ++k) {
    if (!need[k]) continue;
    const int32_t temp = FreshTemp(b);
    st.out.stmts.push_back(AssignTempStmt(b, temp, WaitingValue(st, waiting[k])));
    const NodeId value = TempExpr(b, temp);
    WaitingValue(st, waiting[k]) = value;
  }
  // Items whose values are all settled need no look again.
  for (PrintGroup& g : st.prints) {
    for (; g.unsettled < g.items.size(); ++g.unsettled) {
      const Range r = b.tree.exprs[g.items[g.unsettled]].children;
      bool settled = true;
      for (uint32_t k = 0; k < r.count && settled; ++k) settled = Settled(b, b.tree.expr_children[r.begin + k]);
      if (!settled) break;
    }
  }
}

// A statement inside a print (`print(d:++x)` increments x before it pushes
// x) runs before the print: the items it could disturb are taken first.
void Emit(BlockState& st, NodeId stmt, const StmtTouch& s) {
  SpillFor(st, s);
  st.out.stmts.push_back(stmt);
}

NodeId ExpressionStmt(Builder& b, NodeId e) {
  Stmt s;
  s.kind = StmtKind::Expression;
  s.expr = e;
  return AddStmt(b, s);
}

void Push(BlockState& st, NodeId e) {
  // A very deep expression is evaluated into a temporary where it is made,
  // so that no printer or interpreter recurses without bound.
  Builder& b = B(st);
  if (b.touches[e].depth > 96) {
    const int32_t temp = FreshTemp(b);
    StmtTouch s = EvaluationTouch(b.touches[e]);
    s.writes_temp = temp;
    Emit(st, AssignTempStmt(b, temp, e), s);
    e = TempExpr(b, temp);
  }
  st.stack.push_back(e);
}

NodeId Pop(BlockState& st) {
  if (st.stack.empty()) {
    Fail(st, "the stack underflows");
    return ConstantExpr(B(st), 0);
  }
  const NodeId e = st.stack.back();
  st.stack.pop_back();
  return e;
}

// The arguments of one call, in the builder's array for them (kept from call
// to call): valid until the next call's are taken.
const std::vector<NodeId>& PopArgs(BlockState& st, int32_t n) {
  std::vector<NodeId>& args = B(st).args_room;
  args.assign(static_cast<size_t>(std::max(n, 0)), NO_NODE);
  size_t k = args.size();
  while (k > 0 && !st.stack.empty()) args[--k] = Pop(st);
  // The values missing below fail the block (it is written as its
  // instructions), so one stand-in serves for all of them.
  if (k > 0) {
    const NodeId missing = Pop(st);
    while (k > 0) args[--k] = missing;
  }
  return args;
}

// The name of a variable or array as the listing makes it, or as the file
// gives it.
std::string VariableName(BlockState& st, Scope scope, int32_t index) {
  const ModuleFacts& module = *st.run.body.module;
  std::string name;
  const int64_t one = static_cast<int64_t>(index) + 1;
  switch (scope) {
    case Scope::Script: return ScriptVariableName(index, st.run.body.param_count);
    case Scope::Map:
      if (module.map_variable_name && module.map_variable_name(index, &name)) return name;
      return "mapvar" + std::to_string(one);
    case Scope::World: return "worldvar" + std::to_string(one);
    case Scope::Global: return "globalvar" + std::to_string(one);
    case Scope::ScriptArray: return "localarray" + std::to_string(one);
    case Scope::MapArray:
      if (module.map_array_name && module.map_array_name(index, &name)) return name;
      return "maparray" + std::to_string(one);
    case Scope::WorldArray: return "worldarray" + std::to_string(one);
    case Scope::GlobalArray: return "globalarray" + std::to_string(one);
    case Scope::Temp: return "tmp" + std::to_string(index);
  }
  return name;
}

NodeId VariableExpr(BlockState& st, Scope scope, int32_t index, NodeId subscript, int64_t offset) {
  Builder& b = B(st);
  Expr e;
  e.kind = IsArray(scope) ? ExprKind::Element : ExprKind::Variable;
  e.scope = scope;
  e.index = index;
  e.name = AddText(b, VariableName(st, scope, index));
  Touch t;
  if (scope == Scope::Script) {
    t.reads_script = index;
    // (Variable 2^31 - 1 leaves the count at its largest.)
    if (index >= b.tree.local_count) b.tree.local_count = index == INT32_MAX ? INT32_MAX : index + 1;
  } else {
    t.reads_state = true;
  }
  if (scope == Scope::ScriptArray &&
      std::find(b.tree.script_arrays.begin(), b.tree.script_arrays.end(), index) == b.tree.script_arrays.end()) {
    b.tree.script_arrays.push_back(index);
  }
  const NodeId id = AddExpr(b, e, &subscript, subscript != NO_NODE ? 1 : 0, t);
  if (offset >= 0) GiveExprOffset(b, id, offset);
  return id;
}

StmtTouch WriteTouch(Scope scope, int32_t index, const Touch& value) {
  StmtTouch s = EvaluationTouch(value);
  s.effect = value.effect || scope != Scope::Script;
  if (scope == Scope::Script) s.writes_script = BothWrites(s.writes_script, index);
  return s;
}

// The string uses of the instruction at `offset`: whether value `position`
// of it is a string index.
bool IsStringUse(BlockState& st, int64_t offset, int32_t position) {
  const auto& uses = st.run.body.code->strings;
  const auto it = std::lower_bound(uses.begin(), uses.end(), std::make_pair(offset, position));
  return it != uses.end() && it->first == offset && it->second == position;
}

NodeId ValueConstant(BlockState& st, int32_t value, int64_t offset, int32_t position, bool give) {
  Builder& b = B(st);
  const NodeId id = ConstantExpr(b, value);
  std::string text;
  if (IsStringUse(st, offset, position) && st.run.body.module->string_text &&
      st.run.body.module->string_text(value, &text)) {
    b.tree.exprs[id].form = ConstantForm::String;
    b.tree.exprs[id].name = AddText(b, text);
  }
  if (give) GiveExprOffset(b, id, offset);
  return id;
}

void MarkFixed(Builder& b, NodeId e) {
  Expr& x = b.tree.exprs[e];
  if (x.kind == ExprKind::Constant && x.form == ConstantForm::Decimal) x.form = ConstantForm::Fixed;
  if (x.kind == ExprKind::Unary && x.op == Operator::Negate) MarkFixed(b, b.tree.expr_children[x.children.begin]);
}

void NameConstant(Builder& b, NodeId e, const char* const* names, int32_t count) {
  Expr& x = b.tree.exprs[e];
  if (x.kind != ExprKind::Constant || x.form != ConstantForm::Decimal || x.value < 0 || x.value >= count) return;
  x.form = ConstantForm::Named;
  x.name = AddText(b, names[x.value]);
}

const char* const hudtypes[] = {"HUDMSG_PLAIN", "HUDMSG_FADEOUT", "HUDMSG_TYPEON", "HUDMSG_FADEINOUT"};
const char* const colours[] = {"CR_BRICK", "CR_TAN",  "CR_GRAY", "CR_GREEN", "CR_BROWN", "CR_GOLD",
                               "CR_RED",   "CR_BLUE", "CR_ORANGE", "CR_WHITE", "CR_YELLOW"};

NodeId CallExpr(BlockState& st, ExprKind kind, int32_t index, const std::string& name,
                const std::vector<NodeId>& args, int64_t offset) {
  Builder& b = B(st);
  Expr e;
  e.kind = kind;
  e.index = index;
  e.name = AddText(b, name);
  Touch t;
  t.effect = true;
  t.reads_state = true;
  const NodeId id = AddExpr(b, e, args, t);
  GiveExprOffset(b, id, offset);
  return id;
}

// A call used as a statement, or left on the stack when it has a value.
void CallResult(BlockState& st, NodeId call, bool pushes) {
  if (pushes) {
    Push(st, call);
    return;
  }
  Emit(st, ExpressionStmt(B(st), call), EvaluationTouch(B(st).touches[call]));
}

// The arguments a DIRECT form carries as operands, from operand `first` on.
const std::vector<NodeId>& OperandArgs(BlockState& st, const CodeInstruction& inst, int first) {
  std::vector<NodeId>& args = B(st).args_room;  // as PopArgs'
  args.clear();
  for (int k = first; k < inst.operand_count; ++k) {
    args.push_back(ValueConstant(st, inst.operands[k], inst.offset, k, false));
  }
  return args;
}

void Special(BlockState& st, const CodeInstruction& inst, const PcodeSource& row) {
  const bool direct = row.pops == 0 && inst.pcode != PCD_LSPEC5RESULT;
  const int32_t number = inst.operands[0];
  const SpecialName* named = FindLineSpecial(number);
  const std::string name = named != nullptr ? named->name : "special" + std::to_string(number);
  const std::vector<NodeId>& args = direct ? OperandArgs(st, inst, 1) : PopArgs(st, row.pops);
  Builder& b = B(st);
  const NodeId call = CallExpr(st, ExprKind::CallSpecial, number, name, args, inst.offset);
  b.tree.exprs[call].postfix = inst.pcode == PCD_LSPEC5RESULT;
  CallResult(st, call, row.pushes == 1);
}

void Builtin(BlockState& st, const CodeInstruction& inst, const PcodeSource& row, const StackEffect& effect) {
  Builder& b = B(st);
  if (inst.pcode == PCD_CALLFUNC) {
    const std::vector<NodeId>& args = PopArgs(st, effect.pops);
    const SpecialName* named = FindBuiltinFunction(inst.operands[1]);
    const std::string name = named != nullptr ? named->name : "function" + std::to_string(inst.operands[1]);
    CallResult(st, CallExpr(st, ExprKind::CallFunc, inst.operands[1], name, args, inst.offset), true);
    return;
  }
  const bool direct = row.pops == 0 && inst.operand_count > 0;
  const std::vector<NodeId>& args = direct ? OperandArgs(st, inst, 0) : PopArgs(st, effect.pops);
  if (inst.pcode == PCD_FIXEDMUL || inst.pcode == PCD_FIXEDDIV) {
    for (NodeId a : args) MarkFixed(b, a);
  }
  CallResult(st, CallExpr(st, ExprKind::CallBuiltin, inst.pcode, row.name, args, inst.offset), effect.pushes == 1);
}

void CallModuleFunction(BlockState& st, const CodeInstruction& inst, const StackEffect& effect) {
  const int32_t f = inst.operands[0];
  const auto& functions = st.run.body.module->functions;
  const std::string name = f >= 0 && static_cast<size_t>(f) < functions.size()
                               ? functions[static_cast<size_t>(f)].name
                               : "_func" + std::to_string(static_cast<int64_t>(f) + 1);
  const std::vector<NodeId>& args = PopArgs(st, effect.pops);
  const NodeId call = CallExpr(st, ExprKind::CallFunction, f, name, args, inst.offset);
  Builder& b = B(st);
  b.tree.exprs[call].value = f >= 0 && static_cast<size_t>(f) < functions.size() &&
                                     functions[static_cast<size_t>(f)].returns_value
                                 ? 1
                                 : 0;
  CallResult(st, call, inst.pcode == PCD_CALL);
}

void VariableOp(BlockState& st, const CodeInstruction& inst, const VariablePcode& v) {
  Builder& b = B(st);
  const int32_t index = inst.operands[0];
  if (v.access == Access::Push) {
    const NodeId subscript = IsArray(v.scope) ? Pop(st) : NO_NODE;
    Push(st, VariableExpr(st, v.scope, index, subscript, inst.offset));
    return;
  }
  if (v.access == Access::Inc || v.access == Access::Dec) {
    const Operator op = v.access == Access::Inc ? Operator::Add : Operator::Sub;
    // `PUSH x; INC x` is x++ as a value.
    if (!IsArray(v.scope) && !st.stack.empty()) {
      const Expr& top = b.tree.exprs[st.stack.back()];
      if (top.kind == ExprKind::Variable && top.scope == v.scope && top.index == index) {
        Expr e;
        e.kind = ExprKind::IncDec;
        e.op = op;
        e.postfix = true;
        Touch t;
        t.effect = true;
        if (v.scope == Scope::Script) t.writes_script = index;
        const NodeId target = st.stack.back();
        st.stack.pop_back();
        const NodeId id = AddExpr(b, e, {target}, t);
        GiveExprOffset(b, id, inst.offset);
        st.stack.push_back(id);
        return;
      }
    }
    const NodeId subscript = IsArray(v.scope) ? Pop(st) : NO_NODE;
    const NodeId target = VariableExpr(st, v.scope, index, subscript, -1);
    Expr e;
    e.kind = ExprKind::IncDec;
    e.op = op;
    e.postfix = true;  // a statement: `x++;`, its value unused
    Touch t;
    t.effect = v.scope != Scope::Script;
    const NodeId id = AddExpr(b, e, {target}, t);
    GiveExprOffset(b, id, inst.offset);
    Emit(st, ExpressionStmt(b, id), WriteTouch(v.scope, index, b.touches[id]));
    return;
  }
  const NodeId value = Pop(st);
  const NodeId subscript = IsArray(v.scope) ? Pop(st) : NO_NODE;
  const NodeId target = VariableExpr(st, v.scope, index, subscript, -1);
  Expr e;
  e.kind = ExprKind::Assign;
  e.op = v.op;
  Touch t;
  t.effect = v.scope != Scope::Script;
  const NodeId id = AddExpr(b, e, {target, value}, t);
  GiveExprOffset(b, id, inst.offset);
  Emit(st, ExpressionStmt(b, id), WriteTouch(v.scope, index, b.touches[id]));
}

void Constants(BlockState& st, const CodeInstruction& inst) {
  const auto& values = st.run.body.code->values;
  if (inst.pcode == PCD_PUSHBYTES) {
    for (uint32_t k = 0; k < inst.values_count; ++k) {
      Push(st, ValueConstant(st, values[inst.values_begin + k], inst.offset, static_cast<int32_t>(k), k == 0));
    }
    if (inst.values_count == 0) st.out.loose.push_back(inst.offset);
    return;
  }
  for (int k = 0; k < inst.operand_count; ++k) {
    Push(st, ValueConstant(st, inst.operands[k], inst.offset, k, k == 0));
  }
}

// A closed print's arrays, kept in the builder for the next print that
// begins (a body holds thousands of prints). A print carried to several
// blocks closes more often than it began, so the room keeps a few only.
void GiveBackGroup(Builder& b, PrintGroup& group) {
  constexpr size_t MOST_KEPT = 64;
  group.items.clear();
  group.offsets.clear();
  if (b.print_items_room.size() < MOST_KEPT) b.print_items_room.push_back(std::move(group.items));
  if (b.print_offsets_room.size() < MOST_KEPT) b.print_offsets_room.push_back(std::move(group.offsets));
}

void PrintItem(BlockState& st, const CodeInstruction& inst, const PcodeSource& row) {
  Builder& b = B(st);
  if (st.prints.empty()) {
    Fail(st, "a print item outside a print");
    st.prints.emplace_back();
  }
  const std::vector<NodeId>& args = PopArgs(st, row.pops);
  if (row.cast == 'f') {
    for (NodeId a : args) MarkFixed(b, a);
  }
  Expr e;
  e.kind = ExprKind::PrintItem;
  e.index = inst.pcode;
  e.value = static_cast<unsigned char>(row.cast);
  const NodeId id = AddExpr(b, e, args, Touch{});
  GiveExprOffset(b, id, inst.offset);
  st.prints.back().items.push_back(id);
}

void EndPrint(BlockState& st, const CodeInstruction& inst, const PcodeSource& row) {
  Builder& b = B(st);
  if (st.prints.empty()) {
    Fail(st, "the end of a print that did not begin");
    st.prints.emplace_back();
  }
  PrintGroup group = std::move(st.prints.back());
  st.prints.pop_back();
  if (st.book != nullptr && group.origin < st.book->ender.size()) {
    // A group carried here from the blocks before: this block ends it,
    // and only one may.
    uint32_t& ender = st.book->ender[group.origin];
    if (ender != NO_BLOCK) Fail(st, "a print that ends on two paths");
    ender = st.index;
  }
  if (inst.pcode == PCD_SAVESTRING) {
    Expr e;
    e.kind = ExprKind::StrParam;
    e.name = AddText(b, "StrParam");
    const NodeId id = AddExpr(b, e, group.items, Touch{});
    GiveExprOffset(b, id, inst.offset);
    for (int64_t o : group.offsets) GiveExprOffset(b, id, o);
    GiveBackGroup(b, group);
    Push(st, id);
    return;
  }
  std::vector<NodeId> args;
  const bool hud = inst.pcode == PCD_ENDHUDMESSAGE || inst.pcode == PCD_ENDHUDMESSAGEBOLD;
  if (hud) {
    const size_t base = std::min(group.arg_base, st.stack.size());
    args.assign(st.stack.begin() + static_cast<std::ptrdiff_t>(base), st.stack.end());
    st.stack.resize(base);
    if (args.size() < 6) Fail(st, "a hudmessage with fewer than six arguments");
    if (!args.empty()) NameConstant(b, args[0], hudtypes, 4);
    if (args.size() > 2) NameConstant(b, args[2], colours, 11);
    for (size_t k = 3; k < args.size(); ++k) MarkFixed(b, args[k]);
  }
  Stmt s;
  s.kind = StmtKind::Print;
  s.index = inst.pcode;
  s.name = AddText(b, inst.pcode == PCD_ENDTRANSLATION ? "CreateTranslation" : row.name);
  s.items = {static_cast<uint32_t>(b.tree.expr_children.size()), static_cast<uint32_t>(group.items.size())};
  b.tree.expr_children.insert(b.tree.expr_children.end(), group.items.begin(), group.items.end());
  s.args = {static_cast<uint32_t>(b.tree.expr_children.size()), static_cast<uint32_t>(args.size())};
  b.tree.expr_children.insert(b.tree.expr_children.end(), args.begin(), args.end());
  const NodeId id = AddStmt(b, s);
  GiveStmtOffset(b, id, inst.offset);
  for (int64_t o : group.offsets) GiveStmtOffset(b, id, o);
  // The items were taken off the stack as they came: what is left waits,
  // and the increments in them and in the arguments come before it.
  Touch all;
  all.effect = true;
  for (NodeId item : group.items) all = Combine(all, b.touches[item]);
  for (NodeId arg : args) all = Combine(all, b.touches[arg]);
  const StmtTouch t = EvaluationTouch(all);
  const bool nested = !st.prints.empty();
  if (nested) {
    Fail(st, "a print inside a print");
  }
  SpillFor(st, t);
  st.out.stmts.push_back(id);
  GiveBackGroup(b, group);
}

void StackOp(BlockState& st, const CodeInstruction& inst) {
  Builder& b = B(st);
  if (inst.pcode == PCD_DROP) {
    const NodeId e = Pop(st);
    // A temporary dropped unread (the switch value after the cases) does
    // nothing: no statement.
    if (b.tree.exprs[e].kind == ExprKind::Variable && b.tree.exprs[e].scope == Scope::Temp) {
      st.out.loose.push_back(inst.offset);
      return;
    }
    const StmtTouch s = EvaluationTouch(b.touches[e]);
    const NodeId stmt = ExpressionStmt(b, e);
    GiveStmtOffset(b, stmt, inst.offset);
    Emit(st, stmt, s);
    return;
  }
  if (inst.pcode == PCD_SWAP) {
    if (st.stack.size() < 2) {
      Fail(st, "the stack underflows");
      st.out.loose.push_back(inst.offset);
      return;
    }
    // The two are evaluated in the order they were pushed: the upper one
    // goes into a temporary when it has to keep its place.
    // Each is taken off the stack while it is stored, so that the values
    // waiting below are kept from what it does as they are for any
    // statement (the lower one's effects come before the upper one's reads).
    const Touch& lower = b.touches[st.stack[st.stack.size() - 2]];
    if (lower.effect || lower.reads_temp != -1 || b.touches[st.stack.back()].effect) {
      const NodeId upper_value = Pop(st);
      const NodeId lower_value = Pop(st);
      for (const NodeId value : {lower_value, upper_value}) {
        const int32_t temp = FreshTemp(b);
        StmtTouch s = EvaluationTouch(b.touches[value]);
        s.writes_temp = temp;
        Emit(st, AssignTempStmt(b, temp, value), s);
        st.stack.push_back(TempExpr(b, temp));
      }
    }
    std::swap(st.stack[st.stack.size() - 2], st.stack.back());
    st.out.loose.push_back(inst.offset);
    return;
  }
  // DUP: a value that is more than a constant is evaluated once, into a
  // temporary that both copies read.
  if (st.stack.empty()) {
    Fail(st, "the stack underflows");
    st.out.loose.push_back(inst.offset);
    return;
  }
  const NodeId top = st.stack.back();
  if (b.tree.exprs[top].kind != ExprKind::Constant) {
    const int32_t temp = FreshTemp(b);
    StmtTouch s = EvaluationTouch(b.touches[top]);
    s.writes_temp = temp;
    const NodeId value = top;
    st.stack.pop_back();
    Emit(st, AssignTempStmt(b, temp, value), s);
    st.stack.push_back(TempExpr(b, temp));
  }
  const NodeId copy = st.stack.back();
  Expr dup = b.tree.exprs[copy];
  dup.offsets = {};
  dup.children = {};
  const NodeId id = AddExpr(b, dup, {}, b.touches[copy]);
  GiveExprOffset(b, id, inst.offset);
  st.stack.push_back(id);
}

void Control(BlockState& st, const CodeInstruction& inst, const PcodeSource& row, const StackEffect& effect) {
  Builder& b = B(st);
  StmtTouch s;
  s.effect = true;
  NodeId stmt = NO_NODE;
  switch (inst.pcode) {
    case PCD_TERMINATE: stmt = SimpleStmt(b, StmtKind::Terminate); break;
    case PCD_SUSPEND: stmt = SimpleStmt(b, StmtKind::Suspend); break;
    case PCD_RESTART: stmt = SimpleStmt(b, StmtKind::Restart); break;
    case PCD_RETURNVOID: stmt = SimpleStmt(b, StmtKind::Return); break;
    case PCD_RETURNVAL: {
      const NodeId value = Pop(st);
      stmt = SimpleStmt(b, StmtKind::Return);
      b.tree.stmts[stmt].expr = value;
      break;
    }
    default:
      Builtin(st, inst, row, effect);  // Delay and its direct forms
      return;
  }
  GiveStmtOffset(b, stmt, inst.offset);
  Emit(st, stmt, s);
}

void BeginGroup(BlockState& st, int64_t offset) {
  PrintGroup g;
  Builder& b = B(st);
  if (!b.print_items_room.empty()) {
    g.items = std::move(b.print_items_room.back());
    b.print_items_room.pop_back();
  }
  if (!b.print_offsets_room.empty()) {
    g.offsets = std::move(b.print_offsets_room.back());
    b.print_offsets_room.pop_back();
  }
  g.offsets.push_back(offset);
  g.base = st.stack.size();
  if (st.book != nullptr) g.origin = st.book->groups++;
  st.prints.push_back(std::move(g));
}

void PrintMarker(BlockState& st, const CodeInstruction& inst) {
  if (inst.pcode == PCD_BEGINPRINT) return BeginGroup(st, inst.offset);
  if (st.prints.empty()) {
    Fail(st, "a hudmessage marker outside a print");
    st.out.loose.push_back(inst.offset);
    return;
  }
  PrintGroup& group = st.prints.back();
  group.offsets.push_back(inst.offset);
  if (inst.pcode == PCD_MOREHUDMESSAGE) group.arg_base = st.stack.size();
}

// An expression that is evaluated for nothing (a computed jump's address,
// which the graph's edge stands for): the instructions it stood for stand
// in the construct's place. Its nodes are the newest ones (the stack's top
// is made last), so only the tail of the offsets is looked at.
void DropExpression(BlockState& st, NodeId e) {
  Builder& b = B(st);
  std::vector<NodeId> nodes{e};
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Range r = b.tree.exprs[nodes[k]].children;
    for (uint32_t c = 0; c < r.count; ++c) nodes.push_back(b.tree.expr_children[r.begin + c]);
  }
  std::sort(nodes.begin(), nodes.end());
  auto& pairs = b.expr_offsets;
  size_t from = pairs.size();
  while (from > 0 && pairs[from - 1].first >= nodes.front()) --from;
  const auto kept = std::stable_partition(pairs.begin() + static_cast<std::ptrdiff_t>(from), pairs.end(),
                                          [&](const std::pair<NodeId, int64_t>& pair) {
                                            return !std::binary_search(nodes.begin(), nodes.end(), pair.first);
                                          });
  for (auto it = kept; it != pairs.end(); ++it) st.out.loose.push_back(it->second);
  pairs.erase(kept, pairs.end());
}

void Jump(BlockState& st, const CodeInstruction& inst) {
  switch (inst.pcode) {
    case PCD_IFGOTO:
    case PCD_IFNOTGOTO: st.out.cond = Pop(st); break;
    case PCD_GOTOSTACK: {
      // The addresses the value flow found are the graph's edges. With one,
      // the jump is a plain one and its address stands in the jump's place;
      // with several, the address chooses among them as a switch value does.
      // Any other is code no statement expresses.
      const NodeId address = Pop(st);
      Builder& b = B(st);
      if (st.block.succ_count == 0) {
        Fail(st, "a computed jump with no known address");
        break;
      }
      if (st.block.succ_count > 1) {
        st.out.switch_value = address;
        break;
      }
      if (b.touches[address].effect) {
        Emit(st, ExpressionStmt(b, address), EvaluationTouch(b.touches[address]));
        break;
      }
      DropExpression(st, address);
      break;
    }
    default: break;
  }
  st.out.loose.push_back(inst.offset);
}

// Where the unwind path of a far-jump check takes its address from, as the
// source names it: a variable, or an array's element (its index pushed
// before it).
std::string UnwindAddressText(BlockState& st, uint32_t first, uint32_t last) {
  const auto& list = st.run.body.code->instructions;
  uint32_t at = first + 3;  // past PUSHNUMBER 1, PUSHGLOBALARRAY 0, CASEGOTO
  if (list[at].pcode == PCD_DROP) ++at;
  const bool element = last - at == 2;
  const CodeInstruction& load = list[element ? at + 1 : at];
  const VariablePcode& v = variablepcodes[static_cast<size_t>(load.pcode)];
  std::string text = VariableName(st, v.scope, load.operands[0]);
  if (element) text += "[" + std::to_string(list[at].operands[0]) + "]";
  return text;
}

// The block's far-jump unwind check (cfg.h), one statement after the call:
// the call's effect comes first, a value waiting on the stack stays there,
// as the check changes nothing when no far jump unwinds. Its offsets are
// the test's and the unwind path's.
void UnwindCheckStmt(BlockState& st) {
  Builder& b = B(st);
  const uint32_t last = st.block.first + st.block.count - 1;
  const uint32_t first = last + 1 - st.block.unwind_count;
  const auto& list = st.run.body.code->instructions;
  Stmt s;
  s.kind = StmtKind::UnwindCheck;
  s.text = AddText(b, Cat({"skarvel: far-jump unwind check, ", std::to_string(list[first].offset), " to ",
                           std::to_string(list[last].end), ": a far jump unwinds when ",
                           VariableName(st, Scope::GlobalArray, 0),
                           "[1] is not 0 after the call; it goes to the address in ",
                           UnwindAddressText(st, first, last),
                           " and leaves the values pushed before the call on the stack"}));
  const NodeId id = AddStmt(b, s);
  for (uint32_t i = first; i <= last; ++i) GiveStmtOffset(b, id, list[i].offset);
  Emit(st, id, StmtTouch{});
}

void Step(BlockState& st, const CodeInstruction& inst) {
  if (!inst.known || inst.pcode < 0 || inst.pcode >= NUM_PCODES) {
    Fail(st, "unknown pcode " + std::to_string(inst.pcode));
    st.out.loose.push_back(inst.offset);
    return;
  }
  const PcodeSource& row = PcodeSourceOf(inst.pcode);
  StackEffect effect;
  if (!InstructionStackEffect(inst, *st.run.body.module, 0, &effect)) {
    Fail(st, std::string("no known stack effect for ") + row.mnemonic);
    st.out.loose.push_back(inst.offset);
    return;
  }
  const VariablePcode& v = variablepcodes[static_cast<size_t>(inst.pcode)];
  if (v.access != Access::None) return VariableOp(st, inst, v);
  const Operator op = OperatorOf(inst.pcode);
  Builder& b = B(st);
  if (op != Operator::None) {
    Expr e;
    e.kind = row.pops == 1 ? ExprKind::Unary : ExprKind::Binary;
    e.op = op;
    // One or two operands, the first pushed first (no list to allocate).
    NodeId id = NO_NODE;
    if (row.pops == 1) {
      const NodeId operand = Pop(st);
      id = AddExpr(b, e, {operand}, Touch{});
    } else {
      const NodeId right = Pop(st);
      const NodeId left = Pop(st);
      id = AddExpr(b, e, {left, right}, Touch{});
    }
    GiveExprOffset(b, id, inst.offset);
    return Push(st, id);
  }
  switch (inst.pcode) {
    case PCD_NOP: st.out.loose.push_back(inst.offset); return;
    case PCD_TAGSTRING:
      if (!st.stack.empty()) {
        GiveExprOffset(b, st.stack.back(), inst.offset);
      } else {
        Fail(st, "the stack underflows");
        st.out.loose.push_back(inst.offset);
      }
      return;
    case PCD_CALL:
    case PCD_CALLDISCARD: return CallModuleFunction(st, inst, effect);
    case PCD_CALLFUNC: return Builtin(st, inst, row, effect);
    case PCD_PUSHFUNCTION: {
      Expr e;
      e.kind = ExprKind::FunctionRef;
      e.index = inst.operands[0];
      const NodeId id = AddExpr(b, e, {}, Touch{});
      GiveExprOffset(b, id, inst.offset);
      return Push(st, id);
    }
    case PCD_BEGINPRINT:
    case PCD_MOREHUDMESSAGE:
    case PCD_OPTHUDMESSAGE: return PrintMarker(st, inst);
    case PCD_STARTTRANSLATION: {
      // CreateTranslation(number, ranges...): the number first, as an item.
      const NodeId number = Pop(st);
      BeginGroup(st, inst.offset);
      st.prints.back().items.push_back(number);
      return;
    }
    case PCD_TRANSLATIONRANGE1:
    case PCD_TRANSLATIONRANGE2:
    case PCD_TRANSLATIONRANGE3: return PrintItem(st, inst, row);
    case PCD_ENDTRANSLATION:
    case PCD_ENDPRINT:
    case PCD_ENDPRINTBOLD:
    case PCD_ENDLOG:
    case PCD_ENDHUDMESSAGE:
    case PCD_ENDHUDMESSAGEBOLD:
    case PCD_SAVESTRING: return EndPrint(st, inst, row);
    default: break;
  }
  switch (row.role) {
    case ROLE_PUSH: return Constants(st, inst);
    case ROLE_JUMP: return Jump(st, inst);
    case ROLE_SPECIAL: return Special(st, inst, row);
    case ROLE_PRINT:
      if (row.cast != 0) return PrintItem(st, inst, row);
      break;
    case ROLE_CONTROL: return Control(st, inst, row, effect);
    case ROLE_STACK: return StackOp(st, inst);
    default: break;
  }
  if (row.name[0] != '\0' && (row.role == ROLE_BUILTIN || row.role == ROLE_OTHER || row.role == ROLE_PRINT)) {
    return Builtin(st, inst, row, effect);
  }
  Fail(st, std::string("no source form for ") + row.mnemonic);
  st.out.loose.push_back(inst.offset);
}

// The values left at the end of a block go into their slot temporaries,
// bottom first; a value that reads a slot temporary is first evaluated into
// a fresh one, so that no assignment of the row disturbs another's value.
void Materialize(BlockState& st, size_t keep) {
  Builder& b = B(st);
  const size_t n = st.stack.size() - keep;
  if (n == 0) return;
  b.slot_temps = std::max<int32_t>(b.slot_temps, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)));
  if (b.slot_temps > b.tree.temporary_count) b.tree.temporary_count = b.slot_temps;
  const NodeId cond = st.out.cond;
  const bool cond_first = cond != NO_NODE && (b.touches[cond].effect || b.touches[cond].reads_temp != -1);
  // A value under one with an effect is taken before it, as the code
  // evaluated it: the effect may change what the value reads.
  std::vector<uint8_t>& effect_above = b.marks;
  effect_above.assign(n, 0);
  for (size_t k = n; k-- > 1;) effect_above[k - 1] = effect_above[k] || b.touches[st.stack[k]].effect;
  for (size_t k = 0; k < n; ++k) {
    const NodeId e = st.stack[k];
    const Expr& x = b.tree.exprs[e];
    const bool own = x.kind == ExprKind::Variable && x.scope == Scope::Temp && x.index == static_cast<int32_t>(k + 1);
    if (own || x.kind == ExprKind::Constant) continue;
    if (cond_first || b.touches[e].reads_temp != -1 || b.touches[e].effect || effect_above[k] != 0) {
      const int32_t temp = FreshTemp(b);
      st.out.stmts.push_back(AssignTempStmt(b, temp, e));
      st.stack[k] = TempExpr(b, temp);
    }
  }
  if (cond_first) {
    const int32_t temp = FreshTemp(b);
    st.out.stmts.push_back(AssignTempStmt(b, temp, cond));
    st.out.cond = TempExpr(b, temp);
  }
  for (size_t k = 0; k < n; ++k) {
    const Expr& x = b.tree.exprs[st.stack[k]];
    if (x.kind == ExprKind::Variable && x.scope == Scope::Temp && x.index == static_cast<int32_t>(k + 1)) continue;
    st.out.stmts.push_back(AssignTempStmt(b, static_cast<int32_t>(k + 1), st.stack[k]));
  }
}

// The address of a computed jump with several ways, which chooses the way
// after the values left on the stack have gone into their slot temporaries:
// unless it is a constant, it is evaluated first, where the code evaluated
// it, into a temporary of its own above the slots, when the slots' stores
// or its own effect could come between.
void KeepAddress(BlockState& st) {
  Builder& b = B(st);
  const NodeId address = st.out.switch_value;
  const Touch& touch = b.touches[address];
  if (b.tree.exprs[address].kind == ExprKind::Constant) return;
  if (st.stack.empty() && !touch.effect && touch.reads_temp == -1) return;  // nothing is stored before the switch
  b.slot_temps = std::max<int32_t>(b.slot_temps, static_cast<int32_t>(std::min<size_t>(st.stack.size(), INT32_MAX)));
  if (b.slot_temps > b.tree.temporary_count) b.tree.temporary_count = b.slot_temps;
  const int32_t temp = FreshTemp(b);
  StmtTouch s = EvaluationTouch(touch);
  s.writes_temp = temp;
  Emit(st, AssignTempStmt(b, temp, address), s);
  st.out.switch_value = TempExpr(b, temp);
}

// The block ends inside a print: its items are evaluated now, and the
// blocks after it go on with the group (RunBlocks), which one of them ends.
void CarryPrints(BlockState& st, std::vector<PrintGroup>* exit_prints) {
  PrintBook& book = *st.book;
  for (PrintGroup& g : st.prints) {
    if (book.holders.size() <= g.origin) {
      book.holders.resize(static_cast<size_t>(g.origin) + 1);
      book.ender.resize(static_cast<size_t>(g.origin) + 1, NO_BLOCK);
    }
    book.holders[g.origin].push_back(st.index);
  }
  *exit_prints = st.prints;
}

void EndBlock(BlockState& st, bool inherited, std::vector<PrintGroup>* exit_prints) {
  const BlockEnd ending = st.block.ending;
  if (!st.prints.empty()) {
    const bool goes_on = ending == BlockEnd::Fall || ending == BlockEnd::Goto || ending == BlockEnd::Branch;
    int64_t items = 1;
    for (const PrintGroup& g : st.prints) items += static_cast<int64_t>(g.items.size());
    if (st.book == nullptr || !goes_on || st.block.succ_count == 0 || (st.book->budget -= items) < 0) {
      Fail(st, "a print that goes on past a jump");
    } else {
      if (!inherited) SpillFor(st, StmtTouch{}, true);
      CarryPrints(st, exit_prints);
    }
  }
  if (inherited) {
    st.out.exit_stack = std::move(st.stack);
    return;
  }
  if (ending == BlockEnd::Cases) {
    if (st.stack.empty()) {
      Fail(st, "a case jump with nothing to compare");
      return;
    }
    if (st.run.dispatcher) {
      Materialize(st, 0);
      st.out.switch_value = TempExpr(B(st), static_cast<int32_t>(st.stack.size()));
    } else {
      st.out.switch_value = st.stack.back();
      Materialize(st, 1);
    }
    return;
  }
  if (ending == BlockEnd::Terminate || ending == BlockEnd::Restart || ending == BlockEnd::Return) return;
  if (ending == BlockEnd::Computed && st.out.switch_value != NO_NODE) KeepAddress(st);
  if (st.block.succ_count == 0) {
    // The code ends with values on the stack that nothing reads: each is
    // evaluated for what it does, in order.
    for (const NodeId e : st.stack) st.out.stmts.push_back(ExpressionStmt(B(st), e));
    st.stack.clear();
    return;
  }
  Materialize(st, 0);
}

// A print carried across blocks is written only when every block that
// holds it open and the block that ends it are decompiled; else they all
// become fallbacks (and the blocks that take their stack), so that every
// instruction of the print stands in one node.
void SettleCarriedPrints(const PrintBook& book, const std::vector<uint32_t>& heir, std::vector<BlockCode>& blocks) {
  const size_t groups = book.holders.size();
  std::vector<std::vector<uint32_t>> of_block(blocks.size());
  std::vector<std::vector<uint32_t>> members(groups);
  std::vector<uint32_t> work;
  for (uint32_t o = 0; o < groups; ++o) {
    if (book.holders[o].empty()) continue;
    members[o] = book.holders[o];
    if (book.ender[o] != NO_BLOCK) members[o].push_back(book.ender[o]);
    bool broken = book.ender[o] == NO_BLOCK;
    for (uint32_t m : members[o]) {
      of_block[m].push_back(o);
      broken = broken || blocks[m].fallback;
    }
    if (broken) work.push_back(o);
  }
  std::vector<uint8_t> failed(groups, 0);
  while (!work.empty()) {
    const uint32_t o = work.back();
    work.pop_back();
    if (failed[o]) continue;
    failed[o] = 1;
    for (uint32_t m : members[o]) {
      for (uint32_t x = m; x != NO_BLOCK; x = heir[x]) {
        if (x != m && blocks[x].fallback) break;
        if (!blocks[x].fallback) {
          blocks[x].fallback = true;
          blocks[x].reason = x == m ? "a print that goes on past a jump" : "after code that could not be decompiled";
        }
        for (uint32_t o2 : of_block[x]) {
          if (!failed[o2]) work.push_back(o2);
        }
      }
    }
  }
}

// The blocks of a body as they are run: their code, who inherits from whom,
// and the prints open where each ends.
struct BlockRun {
  SymbolicRun& run;
  std::vector<BlockCode> blocks;
  std::vector<uint32_t> heir;
  PrintBook book;
  std::vector<std::vector<PrintGroup>> exit_prints;
  std::vector<uint8_t> done;
  std::vector<int32_t> print_entry, print_exit;  // prints that may be open at a block's entry and end
  // Blocks that wait for their predecessors: how many edges from ones not
  // run yet, by block (0 for the others), and those whose wait is over.
  std::vector<uint32_t> waits;
  std::vector<uint32_t> ready;
};

// How many prints may be open at each block's entry and end: BEGINPRINT
// and STARTTRANSLATION open one, the closing pcodes and SAVESTRING close
// one; where paths meet, the most (up to a bound, so that a loop that
// opens prints settles).
void PrintDepths(const SymbolicRun& run, std::vector<int32_t>* entry, std::vector<int32_t>* exit) {
  constexpr int32_t MOST = 64;
  const Cfg& cfg = run.cfg;
  const size_t n = cfg.blocks.size();
  std::vector<int32_t> opens(n, 0), closes(n, 0);
  for (uint32_t v = 0; v < n; ++v) {
    const BasicBlock& block = cfg.blocks[v];
    for (uint32_t i = block.first; i < block.first + block.count; ++i) {
      const int32_t p = run.body.code->instructions[i].pcode;
      if (p == PCD_BEGINPRINT || p == PCD_STARTTRANSLATION) {
        opens[v] = std::min(opens[v] + 1, MOST);
      } else if (p == PCD_ENDPRINT || p == PCD_ENDPRINTBOLD || p == PCD_ENDLOG || p == PCD_ENDHUDMESSAGE ||
                 p == PCD_ENDHUDMESSAGEBOLD || p == PCD_ENDTRANSLATION || p == PCD_SAVESTRING) {
        if (opens[v] > 0) {
          opens[v]--;
        } else {
          closes[v] = std::min(closes[v] + 1, MOST);
        }
      }
    }
  }
  entry->assign(n, 0);
  exit->assign(n, 0);
  std::vector<uint32_t> work;
  for (uint32_t v = 0; v < n; ++v) {
    if (opens[v] > 0) work.push_back(v);
  }
  while (!work.empty()) {
    const uint32_t v = work.back();
    work.pop_back();
    const int32_t out = std::min(std::max((*entry)[v] - closes[v], 0) + opens[v], MOST);
    if (out <= (*exit)[v]) continue;
    (*exit)[v] = out;
    const BasicBlock& block = cfg.blocks[v];
    for (uint32_t e = block.succ_begin; e < block.succ_begin + block.succ_count; ++e) {
      const uint32_t w = cfg.edges[e].to;
      if (out > (*entry)[w]) {
        (*entry)[w] = out;
        work.push_back(w);
      }
    }
  }
}

// The open prints a block is entered with: those its predecessors end with,
// the same on every path, or none. "" or why not: paths meet inside a
// print and outside it (or inside different ones), or a predecessor that
// may end inside one is not decompiled yet (a jump back into a print).
std::string EntryPrints(BlockRun& r, uint32_t v, std::vector<PrintGroup>* out) {
  const Cfg& cfg = r.run.cfg;
  const BasicBlock& block = cfg.blocks[v];
  const std::vector<PrintGroup>* seen = nullptr;
  bool any = false;
  bool same = true;
  bool back = false;
  for (uint32_t k = 0; k < block.pred_count; ++k) {
    const uint32_t p = cfg.edges[cfg.pred_edges[block.pred_begin + k]].from;
    if (!cfg.blocks[p].reachable) continue;
    if (!r.done[p]) {
      back = back || r.print_exit[p] > 0;
      continue;
    }
    const std::vector<PrintGroup>& g = r.exit_prints[p];
    any = any || !g.empty();
    if (seen == nullptr) {
      seen = &g;
      continue;
    }
    for (const PrintGroup& x : g) r.book.budget -= static_cast<int64_t>(x.items.size()) + 1;
    same = same && r.book.budget >= 0 && g == *seen;
  }
  out->clear();
  if (back) return "a jump back into a print";
  if (!any) return "";
  if (!same) return "paths that meet inside a print and outside it";
  for (const PrintGroup& x : *seen) r.book.budget -= static_cast<int64_t>(x.items.size()) + 1;
  if (r.book.budget < 0) return "a print that goes on past a jump";
  *out = *seen;
  return "";
}

// The edges into `v` from blocks not run yet.
uint32_t EdgesFromUndone(const BlockRun& r, uint32_t v) {
  const Cfg& cfg = r.run.cfg;
  const BasicBlock& block = cfg.blocks[v];
  uint32_t n = 0;
  for (uint32_t k = 0; k < block.pred_count; ++k) {
    const uint32_t p = cfg.edges[cfg.pred_edges[block.pred_begin + k]].from;
    if (cfg.blocks[p].reachable && !r.done[p]) ++n;
  }
  return n;
}

void MarkDone(BlockRun& r, uint32_t b) {
  r.done[b] = 1;
  const Cfg& cfg = r.run.cfg;
  const BasicBlock& block = cfg.blocks[b];
  if (!block.reachable) return;
  for (uint32_t e = block.succ_begin; e < block.succ_begin + block.succ_count; ++e) {
    const uint32_t w = cfg.edges[e].to;
    if (r.waits[w] > 0 && --r.waits[w] == 0) r.ready.push_back(w);
  }
}

// One block that does not inherit, and the blocks that inherit from it.
void RunChain(BlockRun& r, uint32_t start) {
  SymbolicRun& run = r.run;
  const Cfg& cfg = run.cfg;
  std::vector<NodeId> stack = std::move(run.builder.stack_room);  // (its room, from the chain before)
  stack.clear();
  const BasicBlock& first = cfg.blocks[start];
  if (first.depth_known) {
    for (int32_t k = 0; k < first.entry_depth; ++k) stack.push_back(TempExpr(run.builder, k + 1));
    run.builder.slot_temps = std::max(run.builder.slot_temps, first.entry_depth);
  }
  std::vector<PrintGroup> prints;
  const std::string entry_doubt = EntryPrints(r, start, &prints);
  // A fallback passes its doubt on to the blocks that take its stack.
  bool doubtful = false;
  for (uint32_t b = start; b != NO_BLOCK; b = r.heir[b]) {
    const BasicBlock& block = cfg.blocks[b];
    BlockState st{run, block, r.blocks[b], std::move(stack), std::move(prints), 0, &r.book, b};
    MarkDone(r, b);
    if (!block.reachable) break;
    if (!block.depth_known) {
      Fail(st, "no known stack depth");
    } else if (doubtful) {
      Fail(st, "after code that could not be decompiled");
    } else if (!entry_doubt.empty() && b == start) {
      Fail(st, entry_doubt);
    } else {
      // A block that cannot be decompiled is written as its instructions:
      // what its code would make after the failure is never read.
      const uint32_t end = block.first + block.count - block.unwind_count;
      for (uint32_t i = block.first; i < end && !r.blocks[b].fallback; ++i) Step(st, run.body.code->instructions[i]);
      if (block.unwind_count > 0 && !r.blocks[b].fallback) UnwindCheckStmt(st);
      if (!r.blocks[b].fallback) EndBlock(st, r.heir[b] != NO_BLOCK, &r.exit_prints[b]);
    }
    doubtful = doubtful || r.blocks[b].fallback;
    if (r.heir[b] == NO_BLOCK) run.builder.stack_room = std::move(st.stack);  // the chain ends here
    stack = std::move(r.blocks[b].exit_stack);
    prints = r.heir[b] != NO_BLOCK ? r.exit_prints[b] : std::vector<PrintGroup>{};
  }
}

}  // namespace

std::vector<BlockCode> RunBlocks(SymbolicRun& run) {
  const Cfg& cfg = run.cfg;
  // Fresh blocks, each keeping the room its arrays had in the body before.
  std::vector<BlockCode> blocks = std::move(run.builder.block_room);
  blocks.resize(cfg.blocks.size());
  for (BlockCode& code : blocks) {
    BlockCode fresh;
    code.stmts.clear();
    code.exit_stack.clear();
    code.loose.clear();
    code.reason.clear();
    fresh.stmts.swap(code.stmts);
    fresh.exit_stack.swap(code.exit_stack);
    fresh.loose.swap(code.loose);
    fresh.reason.swap(code.reason);
    code = std::move(fresh);
  }
  Builder& room = run.builder;
  BlockRun r{run,
             std::move(blocks),
             std::move(room.heir_room),
             {},
             {},
             std::move(room.done_room),
             std::move(room.print_entry_room),
             std::move(room.print_exit_room),
             std::move(room.waits_room),
             std::move(room.ready_room)};
  r.ready.clear();
  // A block inherits when it is its predecessor's only successor and that
  // is its only predecessor.
  r.heir.assign(cfg.blocks.size(), NO_BLOCK);
  for (uint32_t b = 0; b < cfg.blocks.size(); ++b) {
    const BasicBlock& block = cfg.blocks[b];
    if (block.succ_count != 1) continue;
    const Edge& e = cfg.edges[block.succ_begin];
    const BasicBlock& to = cfg.blocks[e.to];
    if (e.to != b && e.to != 0 && to.pred_count == 1 &&
        (e.kind == EdgeKind::Fall || e.kind == EdgeKind::Jump) && block.depth_known && to.depth_known) {
      r.heir[b] = e.to;
      r.blocks[e.to].inherits = true;
    }
  }
  r.book.budget = 8 * static_cast<int64_t>(run.body.code->instructions.size()) + 4096;
  r.exit_prints.resize(cfg.blocks.size());
  r.done.assign(cfg.blocks.size(), 0);
  PrintDepths(run, &r.print_entry, &r.print_exit);
  // In block order; a block that may be entered inside a print waits until
  // its predecessors are done (the code that begins the print may lie after
  // it, reached by a jump back), so that it takes their open print.
  r.waits.assign(cfg.blocks.size(), 0);
  std::vector<uint32_t> waiting;
  auto run_ready = [&r]() {
    while (!r.ready.empty()) {
      const uint32_t v = r.ready.back();
      r.ready.pop_back();
      if (!r.done[v]) RunChain(r, v);
    }
  };
  for (uint32_t start = 0; start < cfg.blocks.size(); ++start) {
    if (r.blocks[start].inherits || r.done[start]) continue;
    if (r.print_entry[start] > 0 && (r.waits[start] = EdgesFromUndone(r, start)) > 0) {
      waiting.push_back(start);
      continue;
    }
    RunChain(r, start);
    run_ready();
  }
  // What still waits is in a loop of blocks inside a print.
  for (uint32_t start : waiting) {
    if (r.done[start]) continue;
    r.waits[start] = 0;
    RunChain(r, start);
    run_ready();
  }
  SettleCarriedPrints(r.book, r.heir, r.blocks);
  // The arrays are kept for the next body, but a very large body's are let
  // go at once (the builder keeps common sizes only).
  if (cfg.blocks.size() > 65536) return std::move(r.blocks);
  room.heir_room = std::move(r.heir);
  room.done_room = std::move(r.done);
  room.print_entry_room = std::move(r.print_entry);
  room.print_exit_room = std::move(r.print_exit);
  room.waits_room = std::move(r.waits);
  room.ready_room = std::move(r.ready);
  return std::move(r.blocks);
}

}  // namespace acs
