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
struct PrintGroup {
  std::vector<NodeId> items;
  std::vector<int64_t> offsets;  // BEGINPRINT, MOREHUDMESSAGE, OPTHUDMESSAGE
  size_t arg_base = SIZE_MAX;
};

// What a statement does, for the values waiting on the stack.
struct StmtTouch {
  bool effect = false;          // an event, or a write of anything but script variables and temps
  int32_t writes_script = -1;   // the script variable it writes, or -1
  int32_t writes_temp = -1;
};

struct BlockState {
  SymbolicRun& run;
  const BasicBlock& block;
  BlockCode& out;
  std::vector<NodeId> stack;
  std::vector<PrintGroup> prints;
  size_t string_use = 0;  // the next of body.strings to look at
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
  if (s.writes_script >= 0 && (value.reads_script == s.writes_script || value.reads_script == SEVERAL)) {
    return true;
  }
  if (s.writes_temp >= 0 && (value.reads_temp == s.writes_temp || value.reads_temp == SEVERAL)) return true;
  return false;
}

// Stores the waiting values that the statement could disturb into fresh
// temporaries, first to last; a value below one with an effect that reads
// what that effect may change goes first too.
void SpillFor(BlockState& st, const StmtTouch& s) {
  Builder& b = B(st);
  std::vector<uint8_t>& need = b.marks;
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
}

void Emit(BlockState& st, NodeId stmt, const StmtTouch& s) {
  SpillFor(st, s);
  if (!st.prints.empty()) Fail(st, "a statement inside a print");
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
    StmtTouch s;
    s.effect = b.touches[e].effect;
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

std::vector<NodeId> PopArgs(BlockState& st, int32_t n) {
  std::vector<NodeId> args(static_cast<size_t>(std::max(n, 0)));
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
  StmtTouch s;
  s.effect = value.effect || scope != Scope::Script;
  if (scope == Scope::Script) s.writes_script = index;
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
  StmtTouch s;
  s.effect = true;
  Emit(st, ExpressionStmt(B(st), call), s);
}

// The arguments a DIRECT form carries as operands, from operand `first` on.
std::vector<NodeId> OperandArgs(BlockState& st, const CodeInstruction& inst, int first) {
  std::vector<NodeId> args;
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
  std::vector<NodeId> args = direct ? OperandArgs(st, inst, 1) : PopArgs(st, row.pops);
  Builder& b = B(st);
  const NodeId call = CallExpr(st, ExprKind::CallSpecial, number, name, args, inst.offset);
  b.tree.exprs[call].postfix = inst.pcode == PCD_LSPEC5RESULT;
  CallResult(st, call, row.pushes == 1);
}

void Builtin(BlockState& st, const CodeInstruction& inst, const PcodeSource& row, const StackEffect& effect) {
  Builder& b = B(st);
  std::vector<NodeId> args;
  if (inst.pcode == PCD_CALLFUNC) {
    args = PopArgs(st, effect.pops);
    const SpecialName* named = FindBuiltinFunction(inst.operands[1]);
    const std::string name = named != nullptr ? named->name : "function" + std::to_string(inst.operands[1]);
    CallResult(st, CallExpr(st, ExprKind::CallFunc, inst.operands[1], name, args, inst.offset), true);
    return;
  }
  const bool direct = row.pops == 0 && inst.operand_count > 0;
  args = direct ? OperandArgs(st, inst, 0) : PopArgs(st, effect.pops);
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
  const std::vector<NodeId> args = PopArgs(st, effect.pops);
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

void PrintItem(BlockState& st, const CodeInstruction& inst, const PcodeSource& row) {
  Builder& b = B(st);
  if (st.prints.empty()) {
    Fail(st, "a print item outside a print");
    st.prints.emplace_back();
  }
  const std::vector<NodeId> args = PopArgs(st, row.pops);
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
  if (inst.pcode == PCD_SAVESTRING) {
    Expr e;
    e.kind = ExprKind::StrParam;
    e.name = AddText(b, "StrParam");
    const NodeId id = AddExpr(b, e, group.items, Touch{});
    GiveExprOffset(b, id, inst.offset);
    for (int64_t o : group.offsets) GiveExprOffset(b, id, o);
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
  StmtTouch t;
  t.effect = true;
  // The items were taken off the stack as they came: what is left waits.
  const bool nested = !st.prints.empty();
  if (nested) {
    Fail(st, "a print inside a print");
  }
  SpillFor(st, t);
  st.out.stmts.push_back(id);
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
    StmtTouch s;
    s.effect = b.touches[e].effect;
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
    NodeId& lower = st.stack[st.stack.size() - 2];
    NodeId& upper = st.stack.back();
    if (b.touches[lower].effect || b.touches[upper].effect || b.touches[lower].reads_temp != -1) {
      const int32_t t1 = FreshTemp(b);
      st.out.stmts.push_back(AssignTempStmt(b, t1, lower));
      lower = TempExpr(b, t1);
      const int32_t t2 = FreshTemp(b);
      st.out.stmts.push_back(AssignTempStmt(b, t2, upper));
      upper = TempExpr(b, t2);
    }
    std::swap(lower, upper);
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
    StmtTouch s;
    s.effect = b.touches[top].effect;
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

void PrintMarker(BlockState& st, const CodeInstruction& inst) {
  if (inst.pcode == PCD_BEGINPRINT) {
    st.prints.emplace_back();
    st.prints.back().offsets.push_back(inst.offset);
    return;
  }
  if (st.prints.empty()) {
    Fail(st, "a hudmessage marker outside a print");
    st.out.loose.push_back(inst.offset);
    return;
  }
  PrintGroup& group = st.prints.back();
  group.offsets.push_back(inst.offset);
  if (inst.pcode == PCD_MOREHUDMESSAGE) group.arg_base = st.stack.size();
}

void Jump(BlockState& st, const CodeInstruction& inst) {
  switch (inst.pcode) {
    case PCD_IFGOTO:
    case PCD_IFNOTGOTO: st.out.cond = Pop(st); break;
    case PCD_GOTOSTACK: {
      // A known address was pushed just before: the jump is an edge of the
      // graph, and the push stands in the jump's place. Any other is code
      // no statement expresses.
      const NodeId address = Pop(st);
      Builder& b = B(st);
      if (st.block.succ_count == 0 || b.tree.exprs[address].kind != ExprKind::Constant) {
        Fail(st, "a computed jump with no known address");
        break;
      }
      for (auto& pair : b.expr_offsets) {
        if (pair.first == address) st.out.loose.push_back(pair.second);
      }
      b.expr_offsets.erase(std::remove_if(b.expr_offsets.begin(), b.expr_offsets.end(),
                                          [&](const auto& pair) { return pair.first == address; }),
                           b.expr_offsets.end());
      break;
    }
    default: break;
  }
  st.out.loose.push_back(inst.offset);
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
    case PCD_STARTTRANSLATION:
      // CreateTranslation(number, ranges...): the number first.
      st.prints.emplace_back();
      st.prints.back().items.push_back(Pop(st));
      st.prints.back().offsets.push_back(inst.offset);
      return;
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

void EndBlock(BlockState& st, bool inherited) {
  if (!st.prints.empty()) Fail(st, "a print that goes on past a jump");
  const BlockEnd ending = st.block.ending;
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
  if (st.block.succ_count == 0) {
    // The code ends with values on the stack that nothing reads: each is
    // evaluated for what it does, in order.
    for (const NodeId e : st.stack) st.out.stmts.push_back(ExpressionStmt(B(st), e));
    st.stack.clear();
    return;
  }
  Materialize(st, 0);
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
  // A block inherits when it is its predecessor's only successor and that
  // is its only predecessor.
  std::vector<uint32_t> heir(cfg.blocks.size(), NO_BLOCK);
  for (uint32_t b = 0; b < cfg.blocks.size(); ++b) {
    const BasicBlock& block = cfg.blocks[b];
    if (block.succ_count != 1) continue;
    const Edge& e = cfg.edges[block.succ_begin];
    const BasicBlock& to = cfg.blocks[e.to];
    if (e.to != b && e.to != 0 && to.pred_count == 1 &&
        (e.kind == EdgeKind::Fall || e.kind == EdgeKind::Jump) && block.depth_known && to.depth_known) {
      heir[b] = e.to;
      blocks[e.to].inherits = true;
    }
  }
  for (uint32_t start = 0; start < cfg.blocks.size(); ++start) {
    if (blocks[start].inherits) continue;
    std::vector<NodeId> stack;
    const BasicBlock& first = cfg.blocks[start];
    if (first.depth_known) {
      for (int32_t k = 0; k < first.entry_depth; ++k) stack.push_back(TempExpr(run.builder, k + 1));
      run.builder.slot_temps = std::max(run.builder.slot_temps, first.entry_depth);
    }
    // A fallback passes its doubt on to the blocks that take its stack.
    bool doubtful = false;
    for (uint32_t b = start; b != NO_BLOCK; b = heir[b]) {
      const BasicBlock& block = cfg.blocks[b];
      BlockState st{run, block, blocks[b], std::move(stack), {}, 0};
      // Room for the block's statements and values at once, as a block
      // makes about one of each per few instructions.
      if (block.count > 2) {
        blocks[b].stmts.reserve(std::min<uint32_t>(block.count / 2, 16));
        st.stack.reserve(st.stack.size() + std::min<uint32_t>(block.count, 8));
      }
      if (!block.reachable) break;
      if (!block.depth_known) {
        Fail(st, "no known stack depth");
      } else if (doubtful) {
        Fail(st, "after code that could not be decompiled");
      } else {
        // A block that cannot be decompiled is written as its instructions:
        // what its code would make after the failure is never read.
        for (uint32_t i = block.first; i < block.first + block.count && !blocks[b].fallback; ++i) {
          Step(st, run.body.code->instructions[i]);
        }
        if (!blocks[b].fallback) EndBlock(st, heir[b] != NO_BLOCK);
      }
      doubtful = doubtful || blocks[b].fallback;
      stack = std::move(blocks[b].exit_stack);
    }
  }
  return blocks;
}

}  // namespace acs
