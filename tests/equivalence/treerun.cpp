/*
 * Interprets a body's statement tree on a simulated world and compares the outcome with that of
 * running the body's code. RunTree starts Exec at the root; Exec walks statements, Eval walks
 * expressions, and both work on one TreeRun, whose Machine holds the world, trace, step count and
 * ending. Whatever ends the run early sets the ending and throws Stopped, which RunTree catches.
 * Fallback blocks and unwind checks step real instructions on that same Machine, so they share the
 * tree's variables and trace. CompareRuns then words the first difference it finds.
 */
#include "tests/equivalence/treerun.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "format/pcodes.h"
#include "tests/equivalence/bytecoderun.h"

namespace acs {
namespace {

// Thrown when the run ends (an ending set on the machine), to leave every
// statement and expression at once.
struct Stopped {};

// How a statement was left. A loop consumes both Break and Continue; a switch consumes Break but
// hands Continue on to the loop around it. Returns and other endings are not here, because they
// throw Stopped.
enum class Flow : uint8_t { Normal, Break, Continue };

struct TreeRun {
  const BodyTree& tree;
  const BodyContext& body;
  Machine m;
  std::map<int32_t, int32_t> temporaries;  // tmpN by N; they start at 0
  std::string note;
};

// AddEvent and Step return normally even when an ending has been set, so this has to follow them
// before the tree goes on.
void Check(const TreeRun& r) {
  if (r.m.ending != ENDING_NONE) throw Stopped{};
}

[[noreturn]] void End(TreeRun& r, Ending ending) {
  r.m.ending = ending;
  throw Stopped{};
}

// A tree the interpreter cannot run: a node out of place.
[[noreturn]] void Unsupported(TreeRun& r, const char* why) {
  r.note = why;
  End(r, ENDING_UNSUPPORTED);
}

// A statement or a loop's turn: counted against the step bound.
void Tick(TreeRun& r) {
  // The bound itself is still allowed: with a limit of 100, the tick that makes 100 passes and the
  // one that makes 101 ends the run.
  if (++r.m.steps > r.m.limits.steps) End(r, ENDING_STEP_BOUND);
}

// Records one observable event and gives its result. When the event ends the run, Check throws and
// the caller never gets a value.
int32_t Event(TreeRun& r, std::string what, std::vector<int32_t> values) {
  const int32_t result = AddEvent(r.m, std::move(what), std::move(values));
  Check(r);
  return result;
}

// `i` must be below the expression's child count: the children of all expressions share one array,
// so a larger index would reach another expression's.
NodeId ExprChild(const TreeRun& r, const Expr& e, uint32_t i) {
  return r.tree.expr_children[e.children.begin + i];
}

// The tree's operators are carried out as pcodes through ApplyBinary and ApplyUnary. ShortAnd and
// ShortOr have no pcode here, because Eval settles them itself before it would come to Binary.
int32_t OperatorPcode(Operator op) {
  switch (op) {
    case Operator::Add: return PCD_ADD;
    case Operator::Sub: return PCD_SUBTRACT;
    case Operator::Mul: return PCD_MULTIPLY;
    case Operator::Div: return PCD_DIVIDE;
    case Operator::Mod: return PCD_MODULUS;
    case Operator::Eq: return PCD_EQ;
    case Operator::Ne: return PCD_NE;
    case Operator::Lt: return PCD_LT;
    case Operator::Gt: return PCD_GT;
    case Operator::Le: return PCD_LE;
    case Operator::Ge: return PCD_GE;
    case Operator::LogicalAnd: return PCD_ANDLOGICAL;
    case Operator::LogicalOr: return PCD_ORLOGICAL;
    case Operator::BitAnd: return PCD_ANDBITWISE;
    case Operator::BitOr: return PCD_ORBITWISE;
    case Operator::BitXor: return PCD_EORBITWISE;
    case Operator::Shl: return PCD_LSHIFT;
    case Operator::Shr: return PCD_RSHIFT;
    case Operator::Not: return PCD_NEGATELOGICAL;
    case Operator::Negate: return PCD_UNARYMINUS;
    case Operator::BitNot: return PCD_NEGATEBINARY;
    case Operator::None:
    case Operator::ShortAnd:
    case Operator::ShortOr: break;
  }
  return -1;
}

// A refusal by ApplyBinary is taken as a division by zero. End throws, so an assignment such as `v
// /= 0` leaves v as it was.
int32_t Binary(TreeRun& r, Operator op, int32_t left, int32_t right) {
  int32_t out = 0;
  if (!ApplyBinary(OperatorPcode(op), left, right, &out)) End(r, ENDING_DIVIDE_BY_ZERO);
  return out;
}

int32_t Eval(TreeRun& r, NodeId id);

// Evaluates strictly left to right: calls inside the children add events, and the trace is
// compared in order.
std::vector<int32_t> EvalChildren(TreeRun& r, const Expr& e, uint32_t from = 0) {
  std::vector<int32_t> values;
  for (uint32_t i = from; i < e.children.count; i++) values.push_back(Eval(r, ExprChild(r, e, i)));
  return values;
}

// A variable or an array element, with its subscript evaluated.
struct Place {
  bool temporary = false;
  VarKey key;
};

// Evaluates a subscript once and keeps it in the Place, so that a compound assignment or an
// increment can load and store the same element without repeating the subscript's side effects.
Place Locate(TreeRun& r, NodeId id) {
  const Expr& e = r.tree.exprs[id];
  // Only the number identifies a temporary; the VAR_SCRIPT in its key is a filler that Load and
  // Store do not look at.
  if (e.kind == ExprKind::Variable && e.scope == Scope::Temp) return {true, {VAR_SCRIPT, e.index, 0}};
  if (e.scope == Scope::Temp) Unsupported(r, "a temporary array element");
  Place place;
  // The cast needs Scope and VarScope to give the same numbers to every scope but Temp, which has
  // been dealt with above.
  place.key.scope = static_cast<VarScope>(e.scope);
  place.key.number = e.index;
  if (e.kind == ExprKind::Element) {
    if (e.children.count != 1) Unsupported(r, "an element without one subscript");
    place.key.element = Eval(r, ExprChild(r, e, 0));
  } else if (e.kind != ExprKind::Variable) {
    Unsupported(r, "an assignment to what is no variable");
  }
  return place;
}

int32_t Load(const TreeRun& r, const Place& place) {
  if (place.temporary) {
    const auto it = r.temporaries.find(place.key.number);
    return it == r.temporaries.end() ? 0 : it->second;
  }
  return ReadVar(r.m.world, place.key);
}

// Temporaries are kept out of the world, so they never appear among the changed variables that are
// compared with the code's.
void Store(TreeRun& r, const Place& place, int32_t value) {
  if (place.temporary) {
    r.temporaries[place.key.number] = value;
  } else {
    WriteVar(r.m.world, place.key, value);
  }
}

// The order is place, right side, old value, store. The old value is loaded last, so it includes
// changes made by the right side: with v at 5, `v += v++` takes 5 from the right, loads 6 and
// stores 11.
int32_t EvalAssign(TreeRun& r, const Expr& e) {
  const Place place = Locate(r, ExprChild(r, e, 0));
  const int32_t value = Eval(r, ExprChild(r, e, 1));
  const int32_t stored = e.op == Operator::None ? value : Binary(r, e.op, Load(r, place), value);
  Store(r, place, stored);
  return stored;
}

int32_t EvalIncDec(TreeRun& r, const Expr& e) {
  const Place place = Locate(r, ExprChild(r, e, 0));
  const int32_t old = Load(r, place);
  // Unsigned arithmetic makes the change wrap instead of overflowing: adding UINT32_MAX is
  // subtracting 1, and INT32_MAX plus 1 becomes INT32_MIN.
  const auto changed = static_cast<int32_t>(static_cast<uint32_t>(old) + (e.op == Operator::Sub ? UINT32_MAX : 1U));
  Store(r, place, changed);
  return e.postfix ? old : changed;
}

// The items of a print group: each item's values in pushed order, and the
// pcodes of the items for the event's name.
void EvalItems(TreeRun& r, Range items, std::string& what, std::vector<int32_t>& values) {
  for (uint32_t i = 0; i < items.count; i++) {
    const NodeId id = r.tree.expr_children[items.begin + i];
    const Expr& item = r.tree.exprs[id];
    if (item.kind != ExprKind::PrintItem) {
      // CreateTranslation's number, before its ranges.
      values.push_back(Eval(r, id));
      continue;
    }
    const std::vector<int32_t> v = EvalChildren(r, item);
    // Items with index 7 and 9 append " 7 9" to the event's name, so prints of equal values
    // through different items still compare as different.
    what += ' ';
    what += std::to_string(item.index);
    values.insert(values.end(), v.begin(), v.end());
  }
}

int32_t EvalCall(TreeRun& r, const Expr& e) {
  switch (e.kind) {
    case ExprKind::CallFunction: {
      std::vector<int32_t> args = EvalChildren(r, e);
      const int32_t result = Event(r, "call " + std::to_string(e.index), std::move(args));
      // The event is recorded either way, but its result counts only when `value` is 1; otherwise
      // the call is worth 0.
      return e.value == 1 ? result : 0;
    }
    case ExprKind::CallSpecial: return Event(r, "special " + std::to_string(e.index), EvalChildren(r, e));
    case ExprKind::CallBuiltin: return Event(r, BuiltinEventName(e.index), EvalChildren(r, e));
    case ExprKind::CallFunc: return Event(r, "callfunc " + std::to_string(e.index), EvalChildren(r, e));
    case ExprKind::CallStack: {
      // The function's number is the last child, so it is evaluated after the arguments and then
      // removed. Children worth 4, 5 and 12 give the event "call 12" with 4 and 5, the same form
      // as a direct call.
      std::vector<int32_t> args = EvalChildren(r, e);
      if (args.empty()) Unsupported(r, "CALLSTACK without a function");
      const int32_t function = args.back();
      args.pop_back();
      const auto& functions = r.body.module->functions;
      // The number is computed during the run and may lie outside the table; such a function
      // counts as returning nothing.
      const bool returns = function >= 0 && static_cast<size_t>(function) < functions.size() &&
                           functions[static_cast<size_t>(function)].returns_value;
      const int32_t result = Event(r, "call " + std::to_string(function), std::move(args));
      return returns ? result : 0;
    }
    case ExprKind::StrParam: {
      std::string items;
      std::vector<int32_t> values;
      EvalItems(r, e.children, items, values);
      // Adds no event of its own: the result comes from the world, the item pcodes and the values.
      // Calls among the items still add theirs.
      return StrParamResult(r.m.world, items, values);
    }
    default: Unsupported(r, "an expression of no kind known");
  }
}

int32_t Eval(TreeRun& r, NodeId id) {
  if (id == NO_NODE || id >= r.tree.exprs.size()) Unsupported(r, "a missing expression");
  const Expr& e = r.tree.exprs[id];
  switch (e.kind) {
    case ExprKind::Constant: return e.value;
    case ExprKind::Variable:
    case ExprKind::Element: return Load(r, Locate(r, id));
    case ExprKind::Unary: return ApplyUnary(OperatorPcode(e.op), Eval(r, ExprChild(r, e, 0)));
    case ExprKind::Binary: {
      const int32_t left = Eval(r, ExprChild(r, e, 0));
      // The right side is skipped once the left decides, so its events do not happen. Otherwise
      // the result is brought to 0 or 1: 5 ShortAnd 7 gives 1. LogicalAnd and LogicalOr go on to
      // evaluate both sides.
      if (e.op == Operator::ShortAnd && left == 0) return 0;
      if (e.op == Operator::ShortOr && left != 0) return 1;
      const int32_t right = Eval(r, ExprChild(r, e, 1));
      if (e.op == Operator::ShortAnd || e.op == Operator::ShortOr) return right != 0;
      return Binary(r, e.op, left, right);
    }
    case ExprKind::Assign: return EvalAssign(r, e);
    case ExprKind::IncDec: return EvalIncDec(r, e);
    // A function reference is worth its number, which is what CallStack expects as its last child.
    case ExprKind::FunctionRef: return e.index;
    case ExprKind::PrintItem: Unsupported(r, "a print item outside a print");
    default: return EvalCall(r, e);
  }
}

Flow Exec(TreeRun& r, NodeId id);

// The first statement that does not end normally stops the list, and its flow goes to the
// enclosing loop or switch.
Flow ExecList(TreeRun& r, Range list) {
  for (uint32_t i = 0; i < list.count; i++) {
    const Flow flow = Exec(r, r.tree.stmt_children[list.begin + i]);
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

bool Holds(TreeRun& r, NodeId expr) { return Eval(r, expr) != 0; }

Flow ExecLoop(TreeRun& r, const Stmt& s) {
  const bool test_first = s.kind == StmtKind::While || s.kind == StmtKind::Until || s.kind == StmtKind::For;
  // The loop goes on while the test's truth equals this flag. For DoUntil it is false, so a test
  // worth 1 leaves the loop.
  const bool runs_while = s.kind != StmtKind::Until && s.kind != StmtKind::DoUntil;
  if (s.kind == StmtKind::For && s.init != NO_NODE) Eval(r, s.init);
  for (;;) {
    // Each turn is counted apart from its statements, so that an endless loop with an empty body
    // still reaches the step bound.
    Tick(r);
    // A loop that tests first may have no test, and then only a Break or an ending leaves it.
    if (test_first && s.expr != NO_NODE && Holds(r, s.expr) != runs_while) return Flow::Normal;
    const Flow flow = ExecList(r, s.body);
    // Continue is treated like Normal from here on, so a For still takes its step and a Do loop
    // still makes its test.
    if (flow == Flow::Break) return Flow::Normal;
    if (s.kind == StmtKind::For && s.step != NO_NODE) Eval(r, s.step);
    if (!test_first && Holds(r, s.expr) != runs_while) return Flow::Normal;
  }
}

// The cases in source order: the first whose values hold the switch value,
// else the default, runs, and the ones after it while none leaves.
Flow ExecSwitch(TreeRun& r, const Stmt& s) {
  const int32_t value = Eval(r, s.expr);
  // The case count stands for "none found"; if it is still there after both searches, no case
  // runs.
  uint32_t start = s.body.count;
  for (uint32_t i = 0; i < s.body.count && start == s.body.count; i++) {
    const Stmt& c = r.tree.stmts[r.tree.stmt_children[s.body.begin + i]];
    for (uint32_t v = 0; v < c.values.count; v++) {
      if (r.tree.values[c.values.begin + v] == value) start = i;
    }
  }
  // The default is looked for only after all values have failed, so its position does not matter:
  // with the default first and a case 3 second, a value of 3 starts at index 1.
  for (uint32_t i = 0; i < s.body.count && start == s.body.count; i++) {
    if (r.tree.stmts[r.tree.stmt_children[s.body.begin + i]].is_default) start = i;
  }
  for (uint32_t i = start; i < s.body.count; i++) {
    const Flow flow = ExecList(r, r.tree.stmts[r.tree.stmt_children[s.body.begin + i]].body);
    if (flow == Flow::Break) return Flow::Normal;
    // Continue belongs to the loop around the switch, so the remaining cases are skipped and it is
    // passed on.
    if (flow == Flow::Continue) return flow;
  }
  return Flow::Normal;
}

// A fallback block: its instructions on the machine, from the first, for as
// long as control stays among them; then the statement after it, when
// control went on to the instruction after the block's last.
Flow ExecFallback(TreeRun& r, const Stmt& s) {
  if (s.offsets.count == 0) return Flow::Normal;
  // The set is ordered, so its first and last members are the block's lowest and highest offsets,
  // whatever order the tree lists them in.
  std::set<int64_t> mine;
  for (uint32_t i = 0; i < s.offsets.count; i++) mine.insert(r.tree.offsets[s.offsets.begin + i]);
  const BodyCode& code = *r.body.code;
  r.m.at = InstructionAt(code, *mine.begin());
  const size_t last = InstructionAt(code, *mine.rbegin());
  if (r.m.at == SIZE_MAX || last == SIZE_MAX) Unsupported(r, "a fallback whose offsets are no instructions");
  // A jump back inside the block keeps the loop going. A return or another ending makes Check
  // throw, so the test after the loop sees only control that left the block.
  while (r.m.at < code.instructions.size() && mine.count(code.instructions[r.m.at].offset) != 0) {
    Step(code, *r.body.module, r.m);
    Check(r);
  }
  // With a block at instruction indexes 4 to 6, control must come out at 7; a jump to 9 cannot be
  // followed by the tree and ends the run as unsupported.
  if (r.m.at != last + 1) Unsupported(r, "control left a fallback block for somewhere other than what follows it");
  return Flow::Normal;
}

// A far-jump unwind check runs its own instructions on the machine, as a
// fallback does: the test reads the flag from the world; zero goes on after
// the statement (the case's jump), anything else takes the unwind path,
// whose jump to the saved address ends the run as it ends the code's (an
// address that is no instruction of the body); a far jump into the body
// itself is code the tree does not follow.
Flow ExecUnwind(TreeRun& r, const Stmt& s) {
  std::set<int64_t> mine;
  for (uint32_t i = 0; i < s.offsets.count; i++) mine.insert(r.tree.offsets[s.offsets.begin + i]);
  const BodyCode& code = *r.body.code;
  if (mine.size() < 4) Unsupported(r, "an unwind check without its instructions");
  r.m.at = InstructionAt(code, *mine.begin());
  // The test is the third instruction of the check. If the start was not found, this sum wraps to
  // 1, but the condition below tests the start first and never uses the wrapped index.
  const size_t test = r.m.at + 2;
  if (r.m.at == SIZE_MAX || test >= code.instructions.size() || code.instructions[test].pcode != PCD_CASEGOTO) {
    Unsupported(r, "an unwind check whose offsets are not its instructions");
  }
  // The case's jump target, the one place from which the tree can go on after the statement.
  const size_t go_on = InstructionAt(code, code.instructions[test].operands[1]);
  while (r.m.at < code.instructions.size() && mine.count(code.instructions[r.m.at].offset) != 0) {
    Step(code, *r.body.module, r.m);
    Check(r);
  }
  if (r.m.at != go_on) Unsupported(r, "a far jump into the body, which the tree does not follow");
  return Flow::Normal;
}

Flow ExecPrint(TreeRun& r, const Stmt& s) {
  // An index outside the pcode table names the event "?" instead of reading past the table.
  std::string what = s.index >= 0 && s.index < NUM_PCODES ? pcode_names[s.index] : "?";
  std::vector<int32_t> values;
  EvalItems(r, s.items, what, values);
  // The statement's arguments follow the items' values in one list, so both their evaluation and
  // their place in the event come after the items.
  for (uint32_t i = 0; i < s.args.count; i++) values.push_back(Eval(r, r.tree.expr_children[s.args.begin + i]));
  Event(r, std::move(what), std::move(values));
  return Flow::Normal;
}

Flow Exec(TreeRun& r, NodeId id) {
  if (id >= r.tree.stmts.size()) Unsupported(r, "a missing statement");
  const Stmt& s = r.tree.stmts[id];
  // Every statement costs a step, even one that does nothing, and a loop pays again for each turn.
  Tick(r);
  switch (s.kind) {
    case StmtKind::Block: return ExecList(r, s.body);
    case StmtKind::Expression: Eval(r, s.expr); return Flow::Normal;
    case StmtKind::If: return Holds(r, s.expr) ? ExecList(r, s.body) : ExecList(r, s.orelse);
    case StmtKind::While:
    case StmtKind::Until:
    case StmtKind::DoWhile:
    case StmtKind::DoUntil:
    case StmtKind::For: return ExecLoop(r, s);
    case StmtKind::Switch: return ExecSwitch(r, s);
    case StmtKind::Case: return ExecList(r, s.body);
    case StmtKind::Break: return Flow::Break;
    case StmtKind::Continue: return Flow::Continue;
    // End throws, so this case and the two other endings below cannot fall into the next one.
    case StmtKind::Restart: End(r, ENDING_RESTART);
    case StmtKind::Terminate: End(r, ENDING_TERMINATE);
    case StmtKind::Suspend: Event(r, "suspend", {}); return Flow::Normal;
    case StmtKind::Return:
      // The value is stored before the ending is set; if evaluating it ends the run, that ending
      // stands and the result is left alone.
      if (s.expr != NO_NODE) r.m.result = Eval(r, s.expr);
      End(r, ENDING_RETURN);
    case StmtKind::Print: return ExecPrint(r, s);
    case StmtKind::Fallback: return ExecFallback(r, s);
    case StmtKind::UnwindCheck: return ExecUnwind(r, s);
    case StmtKind::Comment:
    case StmtKind::Unreachable: return Flow::Normal;
  }
  Unsupported(r, "a statement of no kind known");
}

}  // namespace

// The seed decides the world, so the outcome can be compared only with a run of the code on the
// same seed and starting conditions.
RunOutcome RunTree(const BodyTree& tree, const BodyContext& body, uint64_t seed, RunLimits limits) {
  TreeRun r{tree, body, {}, {}, {}};
  r.m.world.seed = seed;
  r.m.limits = limits;
  try {
    if (tree.root == NO_NODE) Unsupported(r, "no root");
    // The returned flow is ignored: a Break or Continue that no loop takes ends the body as its
    // last statement would. The ending set next applies only when nothing threw; after Stopped,
    // the one already on the machine is kept.
    Exec(r, tree.root);
    // The end of a body: a script terminates, a function returns.
    r.m.ending = body.is_function ? ENDING_RETURN : ENDING_TERMINATE;
  } catch (const Stopped&) {
  }
  RunOutcome outcome;
  outcome.trace = std::move(r.m.trace);
  outcome.variables = ChangedVariables(r.m.world);
  outcome.ending = r.m.ending;
  outcome.result = r.m.result;
  outcome.note = std::move(r.note);
  return outcome;
}

// Gives an empty string when the runs agree. Events are compared first, then endings, results and
// variables, so the message names the earliest event that differs before any later consequence of
// it.
std::string CompareRuns(const RunOutcome& code, const RunOutcome& tree) {
  const size_t common = std::min(code.trace.size(), tree.trace.size());
  for (size_t i = 0; i < common; i++) {
    if (code.trace[i] != tree.trace[i]) {
      return "event " + std::to_string(i) + ": code " + Describe(code.trace[i]) + ", tree " +
             Describe(tree.trace[i]);
    }
  }
  // The two runs count steps differently, one by instructions and the other by statements and
  // turns, so a run cut by the bound is judged only on the events both reached.
  if (code.ending == ENDING_STEP_BOUND || tree.ending == ENDING_STEP_BOUND) return "";
  if (code.trace.size() != tree.trace.size()) {
    const bool longer = code.trace.size() > tree.trace.size();
    // The first event past the common part: with 3 events against 5, it is event 3 of the longer
    // trace.
    return "event " + std::to_string(common) + ": " + (longer ? "code " : "tree ") +
           Describe((longer ? code : tree).trace[common]) + ", the other has none (code: " +
           EndingName(code.ending) + ", tree: " + EndingName(tree.ending) +
           (tree.note.empty() ? "" : ", " + tree.note) + ")";
  }
  if (code.ending != tree.ending) {
    return std::string("ending: code ") + EndingName(code.ending) + ", tree " + EndingName(tree.ending) +
           (tree.note.empty() ? "" : " (" + tree.note + ")");
  }
  if (code.result != tree.result) {
    return "result: code " + std::to_string(code.result) + ", tree " + std::to_string(tree.result);
  }
  if (code.variables != tree.variables) {
    for (const auto& [key, value] : code.variables) {
      const auto it = tree.variables.find(key);
      if (it == tree.variables.end() || it->second != value) {
        return "variable " + std::to_string(key.scope) + ":" + std::to_string(key.number) + "[" +
               std::to_string(key.element) + "]: code " + std::to_string(value) + ", tree " +
               (it == tree.variables.end() ? std::string("unchanged") : std::to_string(it->second));
      }
    }
    // Reached when each variable the code changed has the same value in the tree's map, so the
    // difference must be extra entries on the tree's side.
    return "variables: the tree changes more than the code";
  }
  return "";
}

}  // namespace acs
