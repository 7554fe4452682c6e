#include "decompile/structurefold.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace acs {
namespace {

// Two touches of variables (one variable's number, SEVERAL or -1) that
// may share one.
bool ScriptClash(int32_t a, int32_t b) {
  if (a == -1 || b == -1) return false;
  return a == SEVERAL || b == SEVERAL || a == b;
}

enum class Search : uint8_t { Absent, Found, Blocked };

// One step of the way down from a root to the node found: the parent and
// the place of the child in expr_children.
struct PathStep {
  NodeId parent = NO_NODE;
  uint32_t slot = 0;
};

// Looks for the first node, in evaluation order, that `match` takes,
// provided `may_precede` takes everything evaluated before it. Only
// the parts that are always evaluated are searched: the left side of &&
// and ||, and not the targets of assignments. `path` gets the steps from
// the node found up to the root.
Search FindFirst(const Builder& b, NodeId node, const std::function<bool(const Expr&)>& match,
                 const std::function<bool(const Touch&)>& may_precede, std::vector<PathStep>& path, uint32_t depth) {
  const Expr& e = b.tree.exprs[node];
  if (match(e)) return Search::Found;
  bool descend = false;
  switch (e.kind) {
    case ExprKind::Binary:
    case ExprKind::Unary:
    case ExprKind::Element:
    case ExprKind::CallFunction:
    case ExprKind::CallSpecial:
    case ExprKind::CallBuiltin:
    case ExprKind::CallFunc:
    case ExprKind::CallStack:
    case ExprKind::PrintItem:
    case ExprKind::StrParam:
    case ExprKind::Assign: descend = true; break;
    default: break;
  }
  const bool short_circuit = e.kind == ExprKind::Binary && (e.op == Operator::ShortAnd || e.op == Operator::ShortOr);
  // An assignment's target is no read: only an element's subscript is
  // evaluated (before the value).
  const uint32_t from = e.kind == ExprKind::Assign && e.children.count > 0 &&
                                b.tree.exprs[b.tree.expr_children[e.children.begin]].kind != ExprKind::Element
                            ? 1
                            : 0;
  if (descend && depth > 0) {
    const uint32_t searched = short_circuit ? std::min<uint32_t>(1, e.children.count) : e.children.count;
    for (uint32_t k = from; k < searched; ++k) {
      const uint32_t slot = e.children.begin + k;
      const Search r = FindFirst(b, b.tree.expr_children[slot], match, may_precede, path, depth - 1);
      if (r == Search::Found) path.push_back({node, slot});
      if (r != Search::Absent) return r;
    }
  }
  // Not in this part: all of it is evaluated before the place looked for.
  return may_precede(b.touches[node]) ? Search::Absent : Search::Blocked;
}

// `replacement` in place of the node that `path` leads to from `*root`;
// the nodes on the way take what it touches.
void Replace(Builder& b, NodeId* root, const std::vector<PathStep>& path, NodeId replacement) {
  if (path.empty()) {
    *root = replacement;
    return;
  }
  b.tree.expr_children[path.front().slot] = replacement;
  NodeId below = replacement;
  for (const PathStep& step : path) {
    Touch& t = b.touches[step.parent];
    const uint32_t depth = std::max(t.depth, b.touches[below].depth + 1);
    const bool synthetic = t.synthetic;
    t = Combine(t, b.touches[below]);
    t.depth = depth;
    t.synthetic = synthetic;
    below = step.parent;
  }
}

}  // namespace

bool Independent(const Touch& moved, const Touch& before) {
  if (moved.effect && (before.effect || before.reads_state)) return false;
  if (before.effect && moved.reads_state) return false;
  // A script variable or temporary that both touch: an assignment to a
  // script variable or a temporary is not in the touch of its expression
  // (only the read of its target is), so any shared one keeps the order.
  const auto merge = [](int32_t x, int32_t y) { return x == -1 ? y : (y == -1 || x == y ? x : SEVERAL); };
  if (ScriptClash(merge(moved.reads_script, moved.writes_script), merge(before.reads_script, before.writes_script))) {
    return false;
  }
  return !ScriptClash(moved.reads_temp, before.reads_temp);
}

bool FoldStepIntoCondition(Builder& b, NodeId stmt, NodeId* cond, bool step_first) {
  const Stmt& st = b.tree.stmts[stmt];
  if (st.kind != StmtKind::Expression || st.expr == NO_NODE) return false;
  const NodeId step = st.expr;
  const Expr& e = b.tree.exprs[step];
  if (e.kind != ExprKind::IncDec || e.children.count != 1) return false;
  const Expr target = b.tree.exprs[b.tree.expr_children[e.children.begin]];
  if (target.kind != ExprKind::Variable || target.scope == Scope::Temp) return false;
  if (b.touches[*cond].depth + 1 > MAX_FOLDED_DEPTH) return false;
  Touch moved = b.touches[step];
  if (target.scope == Scope::Script) moved.writes_script = target.index;
  std::vector<PathStep> path;
  const auto reads_target = [&](const Expr& x) {
    return x.kind == ExprKind::Variable && x.scope == target.scope && x.index == target.index;
  };
  const auto may_precede = [&](const Touch& before) {
    if (step_first) {
      return !before.effect && !before.reads_state && before.reads_script == -1 && before.writes_script == -1;
    }
    return Independent(moved, before);
  };
  if (FindFirst(b, *cond, reads_target, may_precede, path, MAX_FOLDED_DEPTH) != Search::Found) return false;
  const NodeId read = path.empty() ? *cond : b.tree.expr_children[path.front().slot];
  b.tree.exprs[step].postfix = false;  // the value after the step: ++x
  b.touches[step] = moved;
  b.offset_moves.emplace_back(read, step);
  Replace(b, cond, path, step);
  return true;
}

bool SubstituteTemp(Builder& b, const std::vector<NodeId*>& roots, int32_t temp, NodeId value) {
  int reads = 0;
  for (NodeId* root : roots) reads += CountTempReads(b, *root, temp);
  if (reads != 1) return false;
  const auto reads_temp = [&](const Expr& x) {
    return x.kind == ExprKind::Variable && x.scope == Scope::Temp && x.index == temp;
  };
  std::vector<PathStep> path;
  for (NodeId* root : roots) {
    const auto may_precede = [&](const Touch& before) { return Independent(b.touches[value], before); };
    const Search r = FindFirst(b, *root, reads_temp, may_precede, path, MAX_FOLDED_DEPTH);
    if (r == Search::Blocked) return false;
    if (r == Search::Absent) continue;
    if (b.touches[*root].depth + b.touches[value].depth > MAX_FOLDED_DEPTH) return false;
    const NodeId read = path.empty() ? *root : b.tree.expr_children[path.front().slot];
    b.offset_moves.emplace_back(read, value);
    Replace(b, root, path, value);
    return true;
  }
  return false;
}

int CountTempReads(const Builder& b, NodeId root, int32_t temp) {
  int count = 0;
  std::vector<NodeId> work{root};
  while (!work.empty() && count < 2) {
    const NodeId n = work.back();
    work.pop_back();
    const Expr& e = b.tree.exprs[n];
    if (e.kind == ExprKind::Variable && e.scope == Scope::Temp && e.index == temp) ++count;
    if (b.touches[n].reads_temp == -1) continue;  // nothing below reads a temporary
    for (uint32_t k = 0; k < e.children.count; ++k) work.push_back(b.tree.expr_children[e.children.begin + k]);
  }
  return count;
}

bool IsTruthValue(const Builder& b, NodeId e) {
  const Expr& x = b.tree.exprs[e];
  if (x.kind == ExprKind::Unary) return x.op == Operator::Not;
  if (x.kind != ExprKind::Binary) return false;
  switch (x.op) {
    case Operator::Eq:
    case Operator::Ne:
    case Operator::Lt:
    case Operator::Gt:
    case Operator::Le:
    case Operator::Ge:
    case Operator::LogicalAnd:
    case Operator::LogicalOr:
    case Operator::ShortAnd:
    case Operator::ShortOr: return true;
    default: return false;
  }
}

}  // namespace acs
