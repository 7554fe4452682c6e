// Structuring: the graph of a body's blocks into nested statements.
//
// Conditions that jump to a shared place are joined first into && and ||
// (a block that only tests and is entered from one test only). Then the
// graph is walked from the entry in regions: a region is entered at one
// block and ends where control reaches its stop (the place after the
// construct that holds it). A block that ends with a test is an `if`
// whose two arms end at its immediate post-dominator; a loop header (the
// target of an edge back from a block it dominates) a `while`, `until`,
// `do ... while` or `while (1)` over the loop's blocks; a case jump (a chain
// of CASEGOTO or a CASEGOTOSORTED table) a `switch`. A jump to the current
// loop's header is `continue`, to the place after the innermost loop or
// switch `break`. Anything else (a jump into a loop, irreducible flow, a
// loop with two exits) cannot be written without goto: the body is then
// written as a dispatcher loop instead (see Dispatch).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

#include "decompile/builder.h"
#include "decompile/structure.h"
#include "decompile/structurefold.h"
#include "format/pcodes.h"

namespace acs {
namespace {

constexpr uint32_t NONE = NO_BLOCK;
constexpr int MAX_NESTING = 160;
constexpr uint32_t MAX_CONDITION_DEPTH = 64;
constexpr int MAX_DOMINATOR_PASSES = 64;
// The most blocks a loop exit's code may span to be looked at for joining
// the loop: it bounds the work per loop.
constexpr size_t MAX_EXIT_REGION = 4096;

// The graph the structurer works on: the blocks' edges after the conditions
// are joined.
struct Node {
  // Branch: {true, false}; Cases: the case targets then NoMatch. A view of
  // the structurer's succ_pool (the graph's edges, one array per body).
  std::span<uint32_t> succ;
  uint32_t preds = 0;
  bool absorbed = false;  // joined into another block's condition
};

// The adjacency of `edges` (from, to) over n nodes, each node's ends in the
// order of `edges`; reversed, the edges are taken as (to, from). `fill` is
// a working array.
void MakeAdjacency(const std::vector<std::pair<uint32_t, uint32_t>>& edges, size_t n, bool reversed,
                   std::vector<uint32_t>& fill, Adjacency* graph) {
  graph->begin.assign(n + 1, 0);
  for (const auto& [from, to] : edges) ++graph->begin[(reversed ? to : from) + 1];
  for (size_t v = 0; v < n; ++v) graph->begin[v + 1] += graph->begin[v];
  graph->to.resize(edges.size());
  fill.assign(graph->begin.begin(), graph->begin.end() - 1);
  for (const auto& [from, to] : edges) {
    const uint32_t v = reversed ? to : from;
    graph->to[fill[v]++] = reversed ? from : to;
  }
}

// Cooper, Harvey and Kennedy's iterative dominators over a graph given by
// its out and in edges, from `entry`, numbering the nodes in reverse
// postorder.
std::vector<uint32_t> Dominators(const Adjacency& out_edges, const Adjacency& in_edges, uint32_t entry,
                                 GraphRoom& room, bool* settled) {
  const size_t n = out_edges.begin.size() - 1;
  std::vector<uint32_t>& order = room.order;
  order.clear();
  std::vector<uint32_t>& number = room.number;
  number.assign(n, NONE);
  {
    std::vector<std::pair<uint32_t, uint32_t>>& work = room.work;
    work.assign(1, {entry, out_edges.begin[entry]});
    std::vector<uint8_t>& seen = room.seen;
    seen.assign(n, 0);
    seen[entry] = 1;
    while (!work.empty()) {
      auto& [v, k] = work.back();
      if (k < out_edges.begin[v + 1]) {
        const uint32_t w = out_edges.to[k++];
        if (!seen[w]) {
          seen[w] = 1;
          work.emplace_back(w, out_edges.begin[w]);
        }
      } else {
        order.push_back(v);
        work.pop_back();
      }
    }
    std::reverse(order.begin(), order.end());
    for (uint32_t i = 0; i < order.size(); ++i) number[order[i]] = i;
  }
  std::vector<uint32_t> idom(n, NONE);
  idom[entry] = entry;
  auto intersect = [&](uint32_t a, uint32_t b) {
    while (a != b) {
      while (number[a] > number[b]) a = idom[a];
      while (number[b] > number[a]) b = idom[b];
    }
    return a;
  };
  // A reducible graph settles in a few passes; a hostile one that does not
  // settle within a fixed number is left to the dispatcher.
  int passes = 0;
  for (bool changed = true; changed;) {
    if (++passes > MAX_DOMINATOR_PASSES) {
      if (settled != nullptr) *settled = false;
      break;
    }
    changed = false;
    for (size_t i = 1; i < order.size(); ++i) {
      const uint32_t v = order[i];
      uint32_t d = NONE;
      for (uint32_t k = in_edges.begin[v]; k < in_edges.begin[v + 1]; ++k) {
        const uint32_t p = in_edges.to[k];
        if (number[p] == NONE || idom[p] == NONE) continue;
        d = d == NONE ? p : intersect(p, d);
      }
      if (d != NONE && idom[v] != d) {
        idom[v] = d;
        changed = true;
      }
    }
  }
  return idom;
}

// Pre and post numbers of a tree given by parent links, for O(1) ancestry.
void TreeIntervals(const std::vector<uint32_t>& parent, uint32_t root, GraphRoom& room, std::vector<uint32_t>* pre,
                   std::vector<uint32_t>* post) {
  const size_t n = parent.size();
  std::vector<std::pair<uint32_t, uint32_t>>& links = room.links;
  links.clear();
  for (uint32_t v = 0; v < n; ++v) {
    if (parent[v] != NONE && v != root) links.emplace_back(parent[v], v);
  }
  Adjacency& children = room.tree;
  MakeAdjacency(links, n, false, room.fill, &children);
  pre->assign(n, NONE);
  post->assign(n, NONE);
  uint32_t clock = 0;
  std::vector<std::pair<uint32_t, uint32_t>>& work = room.work;
  work.assign(1, {root, children.begin[root]});
  (*pre)[root] = clock++;
  while (!work.empty()) {
    auto& [v, k] = work.back();
    if (k < children.begin[v + 1]) {
      const uint32_t w = children.to[k++];
      (*pre)[w] = clock++;
      work.emplace_back(w, children.begin[w]);
    } else {
      (*post)[v] = clock++;
      work.pop_back();
    }
  }
}

// ---------------------------------------------------------------------------
// The graph.

struct Context {
  uint32_t brk = NONE;   // where `break` goes
  uint32_t cont = NONE;  // where `continue` goes (loops only)
  uint32_t loop = NONE;  // the loop's header (loops only)
};

}  // namespace

// The structurer's arrays, kept in the builder from body to body (so that a
// body does not allocate what the one before had): a structurer takes them
// emptied and gives them back when it is done.
struct StructureRoom {
  std::vector<Node> nodes;
  std::vector<uint32_t> succ_pool;  // every node's successors, as the graph's edges lie
  std::vector<uint32_t> idom, ipdom, dom_pre, dom_post;
  std::vector<uint32_t> main_ipdom;  // see MainPostDominator; empty until asked
  std::vector<uint32_t> loop_of;      // innermost loop header of each block, NONE outside loops
  std::vector<uint32_t> loop_parent;  // of each header: the enclosing loop's header
  std::vector<std::vector<uint32_t>> exits;    // of each header: the loop's exit targets
  std::vector<std::vector<uint32_t>> latches;  // of each header: the sources of its back edges
  std::vector<uint8_t> emitted;
  std::vector<Context> contexts;
  std::vector<uint32_t> stops;
  std::vector<int64_t> pending;  // offsets waiting for the next statement
  std::vector<uint32_t> forward;  // where each block leads past forwarding blocks
  std::vector<int64_t> root_loose;  // offsets of the forwarding blocks passed over
  std::vector<uint8_t> received;   // statements that took waiting offsets
  std::vector<uint8_t> no_fold;    // test blocks whose statements do not go into their test
  // Statements taken into an expression, with the expression that takes
  // the offsets given to them.
  std::vector<std::pair<NodeId, NodeId>> stmt_moves;
};

namespace {

struct Structurer : StructureRoom {
  explicit Structurer(StructureInput& input) : in(input) {
    if (in.b.structure == nullptr) in.b.structure = std::make_shared<StructureRoom>();
    static_cast<StructureRoom&>(*this) = std::move(*in.b.structure);
    // Emptied, their room kept; exits and latches are assigned whole
    // (their inner arrays keep their room too).
    for (auto* list : {&succ_pool, &idom, &ipdom, &main_ipdom, &dom_pre, &dom_post, &loop_of, &loop_parent, &stops}) {
      list->clear();
    }
    for (auto* list : {&pending, &root_loose}) list->clear();
    stmt_moves.clear();
    nodes.clear();
    emitted.clear();
    received.clear();
    contexts.clear();
  }
  ~Structurer() { *in.b.structure = std::move(static_cast<StructureRoom&>(*this)); }
  Structurer(const Structurer&) = delete;
  Structurer& operator=(const Structurer&) = delete;
  StructureInput& in;
  int nesting = 0;
  bool failed = false;
  std::string why;
};

Builder& Bld(Structurer& s) { return s.in.b; }
const BlockCode& CodeOf(const Structurer& s, uint32_t v) { return s.in.blocks[v]; }
const BasicBlock& BlockOf(const Structurer& s, uint32_t v) { return s.in.cfg.blocks[v]; }

void Failure(Structurer& s, const std::string& why) {
  if (!s.failed) {
    s.failed = true;
    s.why = why;
  }
}

std::string At(const Structurer& s, uint32_t v) { return "at " + std::to_string(BlockOf(s, v).start); }

bool Dominates(const Structurer& s, uint32_t a, uint32_t v) {
  if (a == NONE || v == NONE || s.dom_pre[a] == NONE || s.dom_pre[v] == NONE) return false;
  return s.dom_pre[a] <= s.dom_pre[v] && s.dom_post[v] <= s.dom_post[a];
}

bool InLoop(const Structurer& s, uint32_t v, uint32_t header) {
  if (header == NONE) return true;
  for (uint32_t h = s.loop_of[v]; h != NONE; h = s.loop_parent[h]) {
    if (h == header) return true;
  }
  return false;
}

uint32_t InnermostLoop(const Structurer& s) {
  for (size_t k = s.contexts.size(); k-- > 0;) {
    if (s.contexts[k].loop != NONE) return s.contexts[k].loop;
  }
  return NONE;
}

bool IsEnclosingTarget(const Structurer& s, uint32_t v) {
  for (const Context& c : s.contexts) {
    if (c.brk == v || c.cont == v) return true;
  }
  return std::find(s.stops.begin(), s.stops.end(), v) != s.stops.end();
}

// Where a break or continue of an enclosing construct goes.
bool IsTransferTarget(const Structurer& s, uint32_t v) {
  if (v == NONE) return false;
  for (const Context& c : s.contexts) {
    if (c.brk == v || c.cont == v) return true;
  }
  return false;
}

bool Inside(const Structurer& s, uint32_t entry, uint32_t v) {
  return v != NONE && Dominates(s, entry, v) && !IsEnclosingTarget(s, v) && InLoop(s, v, InnermostLoop(s));
}

// ---------------------------------------------------------------------------
// Joined conditions.

bool Live(const Structurer& s, uint32_t v) { return BlockOf(s, v).reachable && !s.nodes[v].absorbed; }

// A block that ends with a test and is entered from one block only; its
// statements (if any) run before the test.
bool IsTestBlock(const Structurer& s, uint32_t v) {
  const BlockCode& code = CodeOf(s, v);
  return BlockOf(s, v).ending == BlockEnd::Branch && !code.fallback && !code.inherits && code.cond != NO_NODE &&
         s.nodes[v].preds == 1 && !s.nodes[v].absorbed && s.nodes[v].succ.size() == 2;
}

// Whether a block's code begins with the step of a plain variable.
bool BeginsWithStep(const Structurer& s, uint32_t v) {
  const BasicBlock& block = BlockOf(s, v);
  if (block.count == 0) return false;
  switch (s.in.body.code->instructions[block.first].pcode) {
    case PCD_INCSCRIPTVAR:
    case PCD_DECSCRIPTVAR:
    case PCD_INCMAPVAR:
    case PCD_DECMAPVAR:
    case PCD_INCWORLDVAR:
    case PCD_DECWORLDVAR:
    case PCD_INCGLOBALVAR:
    case PCD_DECGLOBALVAR: return true;
    default: return false;
  }
}

// The step a test block runs before its test, taken into the test (`x--;`
// then `if (x)` is `if (--x)`), so that the test can be the right side of
// an && or ||: `a && --x`, as compilers lay out a step in a condition.
// False when it does not go.
bool FoldSteps(Structurer& s, uint32_t c) {
  BlockCode& code = s.in.blocks[c];
  if (code.stmts.empty()) return true;
  if (s.no_fold[c] != 0 || code.stmts.size() != 1) return false;
  Builder& b = Bld(s);
  const NodeId stmt = code.stmts.back();
  if (!FoldStepIntoCondition(b, stmt, &code.cond, BeginsWithStep(s, c))) {
    s.no_fold[c] = 1;  // not tried again when its predecessor joins another test
    return false;
  }
  s.stmt_moves.emplace_back(stmt, b.tree.stmts[stmt].expr);
  code.stmts.pop_back();
  return true;
}

// B tests a; when one way of a leads to C, which only tests c (or runs
// steps that go into c) and is entered from B alone, and one way of C is
// B's other way, B tests the pair (a && c, a || c, with c negated as
// needed) and C is absorbed.
bool JoinOnce(Structurer& s, uint32_t v) {
  Node& node = s.nodes[v];
  BlockCode& code = s.in.blocks[v];
  if (BlockOf(s, v).ending != BlockEnd::Branch || node.succ.size() != 2 || code.fallback || code.cond == NO_NODE) {
    return false;
  }
  Builder& b = Bld(s);
  for (int side = 0; side < 2; ++side) {
    const uint32_t c = node.succ[static_cast<size_t>(side)];
    const uint32_t other = node.succ[static_cast<size_t>(1 - side)];
    if (c == v || c == other || !IsTestBlock(s, c)) continue;
    const uint32_t ct = s.nodes[c].succ[0];
    const uint32_t cf = s.nodes[c].succ[1];
    uint32_t t = NONE;
    uint32_t f = NONE;
    Operator op = Operator::None;
    bool negate = false;
    if (side == 0 && cf == other) {
      op = Operator::ShortAnd, t = ct, f = other;
    } else if (side == 0 && ct == other) {
      op = Operator::ShortAnd, negate = true, t = cf, f = other;
    } else if (side == 1 && ct == other) {
      op = Operator::ShortOr, t = other, f = cf;
    } else if (side == 1 && cf == other) {
      op = Operator::ShortOr, negate = true, t = other, f = ct;
    } else {
      continue;
    }
    const NodeId a = code.cond;
    if (b.touches[a].depth + b.touches[s.in.blocks[c].cond].depth + 1 > MAX_CONDITION_DEPTH || !FoldSteps(s, c)) {
      continue;
    }
    NodeId cc = s.in.blocks[c].cond;
    if (b.touches[a].depth + b.touches[cc].depth > MAX_CONDITION_DEPTH) continue;
    if (negate) cc = NotExpr(b, cc);
    const NodeId joined = BinaryExpr(b, op, a, cc);
    for (int64_t o : s.in.blocks[c].loose) GiveExprOffset(b, joined, o);
    s.in.blocks[c].loose.clear();
    code.cond = joined;
    s.nodes[c].absorbed = true;
    s.nodes[other].preds -= 1;  // C's edge to it is gone; B's stays
    node.succ[0] = t;
    node.succ[1] = f;
    return true;
  }
  return false;
}

// The temporary of an assignment statement `tmpN = x;` (NONE for any other
// statement).
int32_t AssignedTemp(const Builder& b, NodeId stmt, NodeId* value) {
  const Stmt& st = b.tree.stmts[stmt];
  if (st.kind != StmtKind::Expression || st.expr == NO_NODE) return -1;
  const Expr& e = b.tree.exprs[st.expr];
  if (e.kind != ExprKind::Assign || e.op != Operator::None || e.children.count != 2) return -1;
  const Expr& target = b.tree.exprs[b.tree.expr_children[e.children.begin]];
  if (target.kind != ExprKind::Variable || target.scope != Scope::Temp) return -1;
  *value = b.tree.expr_children[e.children.begin + 1];
  return target.index;
}

// `tmpN = c;` and then a test that reads tmpN (`if (tmpN)`, as the builder
// writes a test it evaluates before the values it leaves for the next
// blocks go into their slot temporaries; `if (tmp1 && x)` where a value
// made by jumps met one left before it): the test reads c itself where
// nothing after the assignment could disturb c or be disturbed by it. Only
// temporaries above `depth`, the values the block leaves for the next
// blocks, are taken: the test is their one use. The last few statements
// are looked at.
void InlineTestTemp(Structurer& s, uint32_t v, int32_t depth) {
  BlockCode& code = s.in.blocks[v];
  Builder& b = Bld(s);
  if (code.cond == NO_NODE || code.fallback) return;
  const size_t lowest = code.stmts.size() > 8 ? code.stmts.size() - 8 : 0;
  for (size_t i = code.stmts.size(); i-- > lowest;) {
    NodeId value = NO_NODE;
    const int32_t temp = AssignedTemp(b, code.stmts[i], &value);
    if (temp == -1) {
      if (b.tree.stmts[code.stmts[i]].kind != StmtKind::Expression) return;
      continue;
    }
    if (temp <= depth) continue;
    bool moves = true;
    for (size_t k = i + 1; k < code.stmts.size() && moves; ++k) {
      const NodeId later = b.tree.stmts[code.stmts[k]].expr;
      moves = Independent(b.touches[value], b.touches[later]) && CountTempReads(b, later, temp) == 0;
    }
    if (!moves || !SubstituteTemp(b, {&code.cond}, temp, value)) continue;
    s.stmt_moves.emplace_back(code.stmts[i], value);
    b.offset_moves.emplace_back(b.tree.stmts[code.stmts[i]].expr, value);
    code.stmts.erase(code.stmts.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// A block that only puts a constant into the slot temporary on the top of
// the stack and goes on: one way of a value made by jumps.
bool SetsSlot(const Structurer& s, uint32_t p, int32_t* temp, int32_t* value) {
  const BlockCode& code = CodeOf(s, p);
  const BasicBlock& block = BlockOf(s, p);
  if (p == 0 || !Live(s, p) || code.fallback || code.inherits || code.stmts.size() != 1 ||
      s.nodes[p].succ.size() != 1 || s.nodes[p].preds != 1 ||
      (block.ending != BlockEnd::Fall && block.ending != BlockEnd::Goto)) {
    return false;
  }
  const BodyTree& tree = s.in.b.tree;
  const Stmt& st = tree.stmts[code.stmts[0]];
  if (st.kind != StmtKind::Expression || st.expr == NO_NODE) return false;
  const Expr& assign = tree.exprs[st.expr];
  if (assign.kind != ExprKind::Assign || assign.op != Operator::None || assign.children.count != 2) return false;
  const Expr& target = tree.exprs[tree.expr_children[assign.children.begin]];
  const Expr& constant = tree.exprs[tree.expr_children[assign.children.begin + 1]];
  if (target.kind != ExprKind::Variable || target.scope != Scope::Temp || target.index != block.exit_depth ||
      constant.kind != ExprKind::Constant || constant.form != ConstantForm::Decimal) {
    return false;
  }
  *temp = target.index;
  *value = constant.value;
  return true;
}

// The expressions of a block in the order it evaluates them; false when a
// statement holds statements of its own.
bool BlockRoots(Structurer& s, uint32_t v, std::vector<NodeId*>* roots) {
  BlockCode& code = s.in.blocks[v];
  BodyTree& tree = Bld(s).tree;
  for (NodeId id : code.stmts) {
    Stmt& st = tree.stmts[id];
    if (st.body.count > 0 || st.orelse.count > 0) return false;
    for (NodeId* e : {&st.init, &st.expr, &st.step}) {
      if (*e != NO_NODE) roots->push_back(e);
    }
    for (const Range r : {st.items, st.args}) {
      for (uint32_t k = 0; k < r.count; ++k) roots->push_back(&tree.expr_children[r.begin + k]);
    }
  }
  if (code.cond != NO_NODE) roots->push_back(&code.cond);
  if (code.switch_value != NO_NODE) roots->push_back(&code.switch_value);
  return true;
}

// After a value made by jumps, the blocks that only went on (their own
// value gone into the expression) are passed: the block `v` leads to that
// reads the value.
uint32_t PassEmpty(Structurer& s, uint32_t v) {
  for (;;) {
    const uint32_t j = s.nodes[v].succ[0];
    const BlockCode& jc = CodeOf(s, j);
    if (j == 0 || j == v || !Live(s, j) || jc.fallback || s.nodes[j].preds != 1 || !jc.stmts.empty() ||
        jc.cond != NO_NODE || jc.switch_value != NO_NODE || s.nodes[j].succ.size() != 1) {
      return j;
    }
    BlockCode& code = s.in.blocks[v];
    code.loose.insert(code.loose.end(), jc.loose.begin(), jc.loose.end());
    s.in.blocks[j].loose.clear();
    s.nodes[j].absorbed = true;
    s.nodes[v].succ[0] = s.nodes[j].succ[0];
  }
}

// The value a test leaves in the place of a value made by jumps, put into
// the block that uses it when it is its only read (`x = a && b;`, `if (a
// && b || c)`): the assignment to the slot temporary goes. A use that is a
// test of its own is then taken into `v`, which tests it.
void TakeIntoUse(Structurer& s, uint32_t v, int32_t temp, NodeId value) {
  const uint32_t j = PassEmpty(s, v);
  const BasicBlock& jb = BlockOf(s, j);
  const BlockCode& jc = CodeOf(s, j);
  if (j == 0 || !Live(s, j) || jc.fallback || jc.inherits || s.nodes[j].preds != 1 || !jb.depth_known ||
      jb.entry_depth != temp || jb.exit_depth >= temp || jb.ending == BlockEnd::Cases ||
      jb.ending == BlockEnd::Computed) {
    return;
  }
  std::vector<NodeId*> roots;
  if (!BlockRoots(s, j, &roots) || !SubstituteTemp(Bld(s), roots, temp, value)) return;
  InlineTestTemp(s, j, jb.exit_depth);
  BlockCode& code = s.in.blocks[v];
  Builder& b = Bld(s);
  s.stmt_moves.emplace_back(code.stmts.back(), value);
  b.offset_moves.emplace_back(b.tree.stmts[code.stmts.back()].expr, value);
  code.stmts.pop_back();
  Node& node = s.nodes[v];
  BlockCode& use = s.in.blocks[j];
  if (!use.stmts.empty() || jb.ending != BlockEnd::Branch || s.nodes[j].succ.size() != 2) return;
  // The use is a test: v tests it, as the block that tests it now.
  code.cond = use.cond;
  code.loose.insert(code.loose.end(), use.loose.begin(), use.loose.end());
  use.loose.clear();
  use.cond = NO_NODE;
  s.nodes[j].absorbed = true;
  node.succ = std::span<uint32_t>(node.succ.data(), 2);
  node.succ[0] = s.nodes[j].succ[0];
  node.succ[1] = s.nodes[j].succ[1];
  InlineTestTemp(s, v, jb.exit_depth);
}

// A test whose two ways only put 1 and 0 into the same slot temporary and
// meet: the code of `a && b` or `a || b` as a value, whose test the joins
// before have made. The test's block puts the value itself there (`tmp1 =
// a && b;`), and its two ways are gone. True when the block tests again
// (the value's use was a test).
bool CollapseValue(Structurer& s, uint32_t v) {
  Node& node = s.nodes[v];
  BlockCode& code = s.in.blocks[v];
  Builder& b = Bld(s);
  if (BlockOf(s, v).ending != BlockEnd::Branch || node.succ.size() != 2 || code.fallback || code.cond == NO_NODE ||
      !IsTruthValue(b, code.cond)) {
    return false;
  }
  const uint32_t yes = node.succ[0];
  const uint32_t no = node.succ[1];
  int32_t temp = 0, temp_no = 0, value_yes = 0, value_no = 0;
  if (yes == no || yes == v || no == v || !SetsSlot(s, yes, &temp, &value_yes) ||
      !SetsSlot(s, no, &temp_no, &value_no) || temp != temp_no || value_yes == value_no ||
      (value_yes != 0 && value_yes != 1) || (value_no != 0 && value_no != 1)) {
    return false;
  }
  const uint32_t meet = s.nodes[yes].succ[0];
  if (s.nodes[no].succ[0] != meet || meet == v || meet == yes || meet == no) return false;
  const NodeId value = value_yes == 1 ? code.cond : NotExpr(b, code.cond);
  for (int64_t o : code.loose) GiveExprOffset(b, value, o);
  code.loose.clear();
  const NodeId kept = s.in.blocks[yes].stmts[0];
  for (const uint32_t p : {yes, no}) {
    BlockCode& way = s.in.blocks[p];
    const NodeId assign = b.tree.stmts[way.stmts[0]].expr;
    const Range kids = b.tree.exprs[assign].children;
    b.offset_moves.emplace_back(b.tree.expr_children[kids.begin + 1], value);
    for (int64_t o : way.loose) GiveExprOffset(b, value, o);
    way.loose.clear();
    if (p == yes) {
      b.tree.expr_children[kids.begin + 1] = value;
      b.touches[assign] = Combine(b.touches[b.tree.expr_children[kids.begin]], b.touches[value]);
      b.touches[assign].depth = b.touches[value].depth + 1;
    } else {
      s.stmt_moves.emplace_back(way.stmts[0], value);
      b.offset_moves.emplace_back(assign, value);
    }
    way.stmts.clear();
    s.nodes[p].absorbed = true;
  }
  code.stmts.push_back(kept);
  code.cond = NO_NODE;
  node.succ = std::span<uint32_t>(node.succ.data(), 1);
  node.succ[0] = meet;
  s.nodes[meet].preds -= 1;  // two edges into it, one now
  TakeIntoUse(s, v, temp, value);
  return node.succ.size() == 2;
}

void JoinConditions(Structurer& s) {
  s.no_fold.assign(s.nodes.size(), 0);
  for (uint32_t v = static_cast<uint32_t>(s.nodes.size()); v-- > 0;) {
    if (s.nodes[v].absorbed || !BlockOf(s, v).reachable) continue;
    InlineTestTemp(s, v, BlockOf(s, v).exit_depth);
    do {
      while (JoinOnce(s, v)) {
      }
    } while (CollapseValue(s, v));
  }
}

// A block with no statements that only goes on to another (a GOTO that
// joins, the DROP after the cases) is passed over: the edges into it lead
// where it leads. Block 0, the entry, stays; so does a block that leaves a
// value of its own on the stack (a switch's value on its way to the
// cases), which passing over it would lose.
bool Forwards(const Structurer& s, uint32_t v) {
  const BasicBlock& block = BlockOf(s, v);
  const BlockCode& code = CodeOf(s, v);
  return v != 0 && block.reachable && code.stmts.empty() && !code.fallback && block.succ_count == 1 &&
         block.exit_depth <= block.entry_depth &&
         (block.ending == BlockEnd::Fall || block.ending == BlockEnd::Goto) &&
         s.in.cfg.edges[block.succ_begin].to != v;
}

void ThreadForwarders(Structurer& s) {
  const size_t n = s.nodes.size();
  s.forward.assign(n, NONE);
  std::vector<uint32_t> path;
  for (uint32_t v = 0; v < n; ++v) {
    if (s.forward[v] != NONE) continue;
    // Follow the run of forwarding blocks to its end, then point every
    // block of it there; a run that closes on itself stays as it is.
    path.clear();
    uint32_t w = v;
    while (s.forward[w] == NONE && Forwards(s, w) && std::find(path.begin(), path.end(), w) == path.end() &&
           path.size() < 64) {
      path.push_back(w);
      w = s.in.cfg.edges[BlockOf(s, w).succ_begin].to;
    }
    const uint32_t end = s.forward[w] != NONE ? s.forward[w] : w;
    const bool loop = std::find(path.begin(), path.end(), w) != path.end();
    for (uint32_t x : path) s.forward[x] = loop ? x : end;
    if (s.forward[v] == NONE) s.forward[v] = v;
  }
}

uint32_t Forward(const Structurer& s, uint32_t v) { return v == NONE ? v : s.forward[v]; }

void BuildNodes(Structurer& s) {
  const Cfg& cfg = s.in.cfg;
  s.nodes.assign(cfg.blocks.size(), Node{});
  s.succ_pool.assign(cfg.edges.size(), 0);  // never resized after: the nodes view it
  ThreadForwarders(s);
  for (uint32_t v = 0; v < cfg.blocks.size(); ++v) {
    const BasicBlock& block = cfg.blocks[v];
    if (!block.reachable) continue;
    Node& node = s.nodes[v];
    node.succ = std::span<uint32_t>(s.succ_pool.data() + block.succ_begin, block.succ_count);
    for (uint32_t k = 0; k < block.succ_count; ++k) node.succ[k] = cfg.edges[block.succ_begin + k].to;
    // True first.
    if (block.ending == BlockEnd::Branch && block.succ_count == 2 &&
        cfg.edges[block.succ_begin].kind != EdgeKind::True) {
      std::swap(node.succ[0], node.succ[1]);
    }
    for (uint32_t& w : node.succ) w = Forward(s, w);
  }
  for (uint32_t v = 0; v < s.nodes.size(); ++v) {
    if (!cfg.blocks[v].reachable) continue;
    for (uint32_t w : s.nodes[v].succ) s.nodes[w].preds += 1;
  }
  // Forwarding blocks that nothing enters any more are gone; their jumps'
  // offsets stand in the body's root.
  for (uint32_t v = 0; v < s.nodes.size(); ++v) {
    if (s.forward[v] != v && cfg.blocks[v].reachable && s.nodes[v].preds == 0) {
      s.nodes[v].absorbed = true;
      for (uint32_t w : s.nodes[v].succ) s.nodes[w].preds -= 1;
      s.root_loose.insert(s.root_loose.end(), s.in.blocks[v].loose.begin(), s.in.blocks[v].loose.end());
    }
  }
}


void BuildDominance(Structurer& s) {
  const size_t n = s.nodes.size();
  // The live edges, and one from every block that leads nowhere to a
  // virtual exit (node n).
  GraphRoom& room = Bld(s).graphs;
  std::vector<std::pair<uint32_t, uint32_t>>& edges = room.edges;
  edges.clear();
  for (uint32_t v = 0; v < n; ++v) {
    if (!Live(s, v)) continue;
    for (uint32_t w : s.nodes[v].succ) edges.emplace_back(v, w);
    if (s.nodes[v].succ.empty()) edges.emplace_back(v, static_cast<uint32_t>(n));
  }
  Adjacency& succ = room.succ;
  Adjacency& pred = room.pred;
  MakeAdjacency(edges, n + 1, false, room.fill, &succ);
  MakeAdjacency(edges, n + 1, true, room.fill, &pred);
  bool settled = true;
  s.idom = Dominators(succ, pred, 0, room, &settled);
  s.idom.resize(n);
  TreeIntervals(s.idom, 0, room, &s.dom_pre, &s.dom_post);
  // Post-dominators: the same on the reversed graph, from the virtual exit.
  std::vector<uint32_t> pd = Dominators(pred, succ, static_cast<uint32_t>(n), room, &settled);
  if (!settled) Failure(s, "flow too tangled to order");
  s.ipdom.assign(n, NONE);
  for (uint32_t v = 0; v < n; ++v) {
    if (pd[v] != NONE && pd[v] != n) s.ipdom[v] = pd[v];
  }
}

void ComputeExits(Structurer& s) {
  for (auto& e : s.exits) e.clear();
  for (uint32_t v = 0; v < s.nodes.size(); ++v) {
    if (!Live(s, v)) continue;
    for (uint32_t w : s.nodes[v].succ) {
      for (uint32_t h = s.loop_of[v]; h != NONE; h = s.loop_parent[h]) {
        if (InLoop(s, w, h)) break;
        auto& e = s.exits[h];
        if (std::find(e.begin(), e.end(), w) == e.end()) e.push_back(w);
      }
    }
  }
}

// The immediate post-dominator of `v` on the paths that reach the body's
// last ending block (the one laid out last): where a path that ends the
// body early (a restart or a return in one branch) takes the plain
// post-dominator away, the place where the other paths meet. NONE where
// there is none. Worked out for the whole body when first asked.
uint32_t MainPostDominator(Structurer& s, uint32_t v) {
  const size_t n = s.nodes.size();
  if (s.main_ipdom.empty()) {
    s.main_ipdom.assign(n, NONE);
    uint32_t end = NONE;
    for (uint32_t w = 0; w < n; ++w) {
      if (Live(s, w) && s.nodes[w].succ.empty() && (end == NONE || BlockOf(s, w).start > BlockOf(s, end).start)) {
        end = w;
      }
    }
    if (end == NONE) return NONE;
    GraphRoom& room = Bld(s).graphs;
    std::vector<std::pair<uint32_t, uint32_t>>& edges = room.edges;
    edges.clear();
    for (uint32_t w = 0; w < n; ++w) {
      if (!Live(s, w)) continue;
      for (uint32_t x : s.nodes[w].succ) edges.emplace_back(w, x);
    }
    edges.emplace_back(end, static_cast<uint32_t>(n));
    MakeAdjacency(edges, n + 1, false, room.fill, &room.succ);
    MakeAdjacency(edges, n + 1, true, room.fill, &room.pred);
    bool settled = true;
    const std::vector<uint32_t> pd = Dominators(room.pred, room.succ, static_cast<uint32_t>(n), room, &settled);
    for (uint32_t w = 0; w < n && settled; ++w) {
      if (pd[w] != NONE && pd[w] != n) s.main_ipdom[w] = pd[w];
    }
  }
  return s.main_ipdom[v];
}

// Where the ways of `v` that go on meet when a way that ends the body took
// the post-dominator away: the main post-dominator, when more than one way
// comes to it (a block that one way alone reaches may as well stand in it).
uint32_t MeetingPlace(Structurer& s, uint32_t entry, uint32_t v) {
  const uint32_t meet = MainPostDominator(s, v);
  return meet != NONE && s.nodes[meet].preds > 1 && Inside(s, entry, meet) ? meet : NONE;
}

// Where every way out of a loop ends the body, nothing post-dominates it:
// the exit laid out after the loop's last jump back is the place after it
// (NONE when there is none).
uint32_t LaidOutAfter(const Structurer& s, uint32_t h) {
  int64_t last = BlockOf(s, h).start;
  for (uint32_t l : s.latches[h]) last = std::max(last, BlockOf(s, l).start);
  uint32_t after = NONE;
  for (uint32_t t : s.exits[h]) {
    if (BlockOf(s, t).start > last && (after == NONE || BlockOf(s, t).start > BlockOf(s, after).start)) after = t;
  }
  return after;
}

// The loops: every edge back to a block on the walk's path must go to a
// block that dominates its source (a reducible graph); the natural loop of
// each such header is every block that reaches one of its back edges
// without passing it.
// A way out of a loop into code that only ends the script (a restart, a
// return in the loop) or that only goes on to the place after the loop (a
// break with code before it) is part of the loop: inner loops first
// (`headers` are outer first).
void TakeInExits(Structurer& s, const std::vector<uint32_t>& headers) {
  const size_t n = s.nodes.size();
  std::vector<uint32_t> by_pre;
  for (uint32_t v = 0; v < n; ++v) {
    if (s.dom_pre[v] != NONE) by_pre.push_back(v);
  }
  std::sort(by_pre.begin(), by_pre.end(), [&](uint32_t a, uint32_t c) { return s.dom_pre[a] < s.dom_pre[c]; });
  auto dominated = [&](uint32_t t) {
    const auto first = std::lower_bound(by_pre.begin(), by_pre.end(), t,
                                        [&](uint32_t a, uint32_t c) { return s.dom_pre[a] < s.dom_pre[c]; });
    auto last = first;
    while (last != by_pre.end() && s.dom_pre[*last] < s.dom_post[t] && last - first <= static_cast<std::ptrdiff_t>(MAX_EXIT_REGION)) {
      ++last;
    }
    return std::make_pair(first, last);
  };
  bool absorbed = false;
  for (size_t k = headers.size(); k-- > 0;) {
    const uint32_t h = headers[k];
    if (s.exits[h].size() < 2) continue;
    uint32_t follow = s.ipdom[h];
    while (follow != NONE && InLoop(s, follow, h) && s.loop_of[follow] != NONE) follow = s.ipdom[follow];
    if (follow == NONE) {
      // Where every way out ends the body: where the ways to its last end
      // leave the loop, else the exit laid out after the loop.
      follow = MainPostDominator(s, h);
      while (follow != NONE && InLoop(s, follow, h) && s.loop_of[follow] != NONE) follow = MainPostDominator(s, follow);
      if (follow == NONE) follow = LaidOutAfter(s, h);
    }
    // Without a place after the loop, a header that only tests may be a
    // while's test, whose way out is the loop's own exit; a header with
    // statements of its own is none.
    const bool while_test = follow == NONE && CodeOf(s, h).stmts.empty();
    const std::span<uint32_t> hs = while_test ? s.nodes[h].succ : s.nodes[h].succ.first(0);
    for (uint32_t t : s.exits[h]) {
      // (An inner loop may have taken t in already.)
      if (t == follow || !Dominates(s, h, t) || std::find(hs.begin(), hs.end(), t) != hs.end() || InLoop(s, t, h)) {
        continue;
      }
      const auto [first, last] = dominated(t);
      bool escapes = last - first > static_cast<std::ptrdiff_t>(MAX_EXIT_REGION);
      for (auto it = first; it != last && !escapes; ++it) {
        for (uint32_t w : s.nodes[*it].succ) {
          if (w != follow && !Dominates(s, t, w)) escapes = true;
        }
      }
      if (escapes) continue;
      absorbed = true;
      const uint32_t outer = s.loop_of[t];  // a loop around h, or NONE
      for (auto it = first; it != last; ++it) {
        const uint32_t x = *it;
        if (s.loop_of[x] == outer) {
          s.loop_of[x] = h;
        } else if (s.loop_of[x] == x && s.loop_parent[x] == outer) {
          s.loop_parent[x] = h;  // a loop inside now nests in h
        }
      }
    }
  }
  if (absorbed) ComputeExits(s);
}

void FindLoops(Structurer& s) {
  const size_t n = s.nodes.size();
  s.loop_of.assign(n, NONE);
  s.loop_parent.assign(n, NONE);
  s.exits.assign(n, {});
  s.latches.assign(n, {});
  std::vector<uint8_t> state(n, 0);  // 1 on the path, 2 done
  std::vector<std::pair<uint32_t, size_t>> work{{0, 0}};
  std::vector<uint32_t> headers;
  state[0] = 1;
  while (!work.empty() && !s.failed) {
    auto& [v, k] = work.back();
    if (k < s.nodes[v].succ.size()) {
      const uint32_t w = s.nodes[v].succ[k++];
      if (state[w] == 1) {
        if (!Dominates(s, w, v)) {
          Failure(s, "irreducible flow " + At(s, w));
          return;
        }
        if (s.latches[w].empty()) headers.push_back(w);
        s.latches[w].push_back(v);
      } else if (state[w] == 0) {
        state[w] = 1;
        work.emplace_back(w, 0);
      }
    } else {
      state[v] = 2;
      work.pop_back();
    }
  }
  if (headers.empty()) return;  // no loop: no block is in one, no loop has exits
  // Outer headers first (a header dominates the headers inside it).
  std::sort(headers.begin(), headers.end(), [&](uint32_t a, uint32_t b) { return s.dom_pre[a] < s.dom_pre[b]; });
  GraphRoom& room = Bld(s).graphs;
  std::vector<std::pair<uint32_t, uint32_t>>& edges = room.edges;
  edges.clear();
  for (uint32_t v = 0; v < n; ++v) {
    if (!Live(s, v)) continue;
    for (uint32_t w : s.nodes[v].succ) edges.emplace_back(v, w);
  }
  Adjacency& preds = room.pred;
  MakeAdjacency(edges, n, true, room.fill, &preds);
  std::vector<uint32_t> mark(n, NONE);
  for (uint32_t h : headers) {
    s.loop_parent[h] = s.loop_of[h];
    int depth = 0;
    for (uint32_t p = s.loop_parent[h]; p != NONE; p = s.loop_parent[p]) ++depth;
    if (depth > MAX_NESTING) {
      Failure(s, "loops nested too deeply " + At(s, h));
      return;
    }
    std::vector<uint32_t> work2;
    mark[h] = h;
    s.loop_of[h] = h;
    for (uint32_t l : s.latches[h]) {
      if (mark[l] != h) {
        mark[l] = h;
        work2.push_back(l);
      }
    }
    while (!work2.empty()) {
      const uint32_t v = work2.back();
      work2.pop_back();
      s.loop_of[v] = h;
      for (uint32_t k = preds.begin[v]; k < preds.begin[v + 1]; ++k) {
        const uint32_t p = preds.to[k];
        if (mark[p] != h) {
          mark[p] = h;
          work2.push_back(p);
        }
      }
    }
  }
  ComputeExits(s);
  TakeInExits(s, headers);
}

// ---------------------------------------------------------------------------
// Statements.

void Append(Structurer& s, std::vector<NodeId>& out, NodeId stmt) {
  if (!s.pending.empty()) {
    if (s.received.size() <= stmt) s.received.resize(stmt + 1, 0);
    s.received[stmt] = 1;
  }
  for (int64_t o : s.pending) GiveStmtOffset(Bld(s), stmt, o);
  s.pending.clear();
  out.push_back(stmt);
}

NodeId FallbackStmt(Builder& b, const BodyContext& body, const BasicBlock& block, StmtKind kind,
                    const std::string& note) {
  Stmt st;
  st.kind = kind;
  st.text = AddText(b, note);
  st.lines = InstructionLines(b, body, block.first, block.count);
  const NodeId id = AddStmt(b, st);
  for (uint32_t i = block.first; i < block.first + block.count; ++i) {
    GiveStmtOffset(b, id, body.code->instructions[i].offset);
  }
  return id;
}

std::string FallbackNote(const BlockCode& code, const BasicBlock& block) {
  return "skarvel: fallback: " + code.reason + ", " + std::to_string(block.start) + " to " + std::to_string(block.end);
}

// The block's own statements; its jump's offsets wait for the construct or
// the next statement.
void EmitBlock(Structurer& s, uint32_t v, std::vector<NodeId>& out, bool keep_loose) {
  const BlockCode& code = CodeOf(s, v);
  if (code.fallback) {
    Append(s, out, FallbackStmt(Bld(s), s.in.body, BlockOf(s, v), StmtKind::Fallback, FallbackNote(code, BlockOf(s, v))));
    return;
  }
  for (NodeId stmt : code.stmts) Append(s, out, stmt);
  if (!keep_loose) s.pending.insert(s.pending.end(), code.loose.begin(), code.loose.end());
}

void GiveLoose(Structurer& s, uint32_t v, NodeId stmt) {
  for (int64_t o : s.in.blocks[v].loose) GiveStmtOffset(Bld(s), stmt, o);
}

// A jump to `v` from inside a construct: continue, break, or nothing that
// the language has. `continue` passes the switches around it and goes to
// the innermost loop; `break` leaves the innermost loop or switch only, so
// a jump past a switch to the place after the loop around it is no break
// (the switch's own end leads there when the code was compiled from a
// break after the switch: its follow is then that place, see
// StructureSwitch).
void Transfer(Structurer& s, uint32_t v, std::vector<NodeId>& out) {
  bool innermost = true;
  for (size_t k = s.contexts.size(); k-- > 0;) {
    const Context& c = s.contexts[k];
    if (c.cont == v) return Append(s, out, SimpleStmt(Bld(s), StmtKind::Continue));
    if (c.brk == NONE) continue;
    if (c.brk == v && innermost) return Append(s, out, SimpleStmt(Bld(s), StmtKind::Break));
    if (c.loop != NONE) break;
    innermost = false;
  }
  Failure(s, "a jump no statement expresses, to " + std::to_string(BlockOf(s, v).start));
}

void Region(Structurer& s, uint32_t entry, uint32_t stop, bool loop_body, std::vector<NodeId>& out);

// Compilers lay out `if (c) A` as the test, A, then the jump's target, and
// `if (c) A else B` as the test, A ending in a jump past B, B: the block
// before the later arm tells which.
uint32_t LayoutFollow(const Structurer& s, uint32_t entry, uint32_t then, uint32_t other, uint32_t stop) {
  if (other == 0 || BlockOf(s, other).start < BlockOf(s, then).start) return stop;
  const uint32_t before = other - 1;
  const BasicBlock& b = BlockOf(s, before);
  // (A computed jump to one known address is such a jump too.)
  const bool jumps = b.ending == BlockEnd::Goto || b.ending == BlockEnd::Computed;
  if (jumps && b.succ_count == 1 && (Dominates(s, then, before) || s.nodes[before].absorbed)) {
    const uint32_t end = Forward(s, s.in.cfg.edges[b.succ_begin].to);
    if (end != NONE && BlockOf(s, end).start > BlockOf(s, other).start && Inside(s, entry, end)) return end;
    // A jump to where an enclosing break or continue goes: `if (c) A else
    // B` at the end of a loop body or case, both arms going there, unless
    // the then-part also reaches the later arm, which then follows the if
    // (`if (c) { A; break; } B`).
    if (end != NONE && IsEnclosingTarget(s, end)) {
      return s.nodes[other].preds > 1 && Inside(s, entry, other) ? other : stop;
    }
  }
  return Inside(s, entry, other) ? other : stop;
}

uint32_t StructureIf(Structurer& s, uint32_t entry, uint32_t v, uint32_t stop, std::vector<NodeId>& out) {
  Builder& b = Bld(s);
  uint32_t then = s.nodes[v].succ[0];
  uint32_t other = s.nodes[v].succ[1];
  NodeId cond = s.in.blocks[v].cond;
  // The arm that comes first in the file is the `then` (compilers place it
  // after the test).
  if (BlockOf(s, other).start < BlockOf(s, then).start) {
    std::swap(then, other);
    cond = NotExpr(b, cond);
  }
  // The arms meet at the test's immediate post-dominator. Where a path
  // ends the script (a restart in one arm), nothing post-dominates the test,
  // and the layout of the code says where the arms meet.
  uint32_t follow = s.ipdom[v];
  if (!Inside(s, entry, follow)) follow = LayoutFollow(s, entry, then, other, stop);
  std::vector<NodeId> then_list, else_list;
  if (then != follow) Region(s, then, follow, false, then_list);
  if (other != follow) Region(s, other, follow, false, else_list);
  if (then_list.empty() && !else_list.empty()) {
    std::swap(then_list, else_list);
    cond = NotExpr(b, cond);
  }
  Stmt st;
  st.kind = StmtKind::If;
  st.expr = cond;
  st.body = AddStmtList(b, then_list);
  st.orelse = AddStmtList(b, else_list);
  const NodeId id = AddStmt(b, st);
  GiveLoose(s, v, id);
  Append(s, out, id);
  return follow;
}

// Two variable nodes name the same variable (no subscripts).
bool SameVariable(const Builder& b, NodeId x, NodeId y) {
  const Expr& a = b.tree.exprs[x];
  const Expr& c = b.tree.exprs[y];
  return a.kind == ExprKind::Variable && c.kind == ExprKind::Variable && a.scope == c.scope && a.index == c.index;
}

uint32_t StructureLoop(Structurer& s, uint32_t h, std::vector<NodeId>& out) {
  Builder& b = Bld(s);
  const auto& exits = s.exits[h];
  if (exits.size() > 1) {
    std::string where;
    for (uint32_t e : exits) where += Cat({" ", std::to_string(BlockOf(s, e).start)});
    Failure(s, Cat({"a loop with ", std::to_string(exits.size()), " exits ", At(s, h), ", to", where}));
    return NONE;
  }
  const uint32_t follow = exits.empty() ? NONE : exits[0];
  const BlockCode& head = CodeOf(s, h);
  const Node& hn = s.nodes[h];
  Stmt st;
  std::vector<NodeId> body;
  const bool test = BlockOf(s, h).ending == BlockEnd::Branch && hn.succ.size() == 2 && head.stmts.empty() &&
                    !head.fallback && head.cond != NO_NODE;
  const uint32_t latch = s.latches[h].size() == 1 ? s.latches[h][0] : NONE;
  const BlockCode* lc = latch != NONE ? &CodeOf(s, latch) : nullptr;
  if (test && (InLoop(s, hn.succ[0], h) != InLoop(s, hn.succ[1], h))) {
    // while (c) / until (c): the test at the top, leaving to the follow.
    const bool true_stays = InLoop(s, hn.succ[0], h);
    st.kind = true_stays ? StmtKind::While : StmtKind::Until;
    st.expr = head.cond;
    s.emitted[h] = 1;
    // for (init; c; step): the only block back to the test holds one
    // expression alone, where `continue` goes.
    const uint32_t insucc = hn.succ[true_stays ? 0 : 1];
    const bool is_for = latch != NONE && latch != h && latch != insucc && lc->stmts.size() == 1 && !lc->fallback &&
                       s.nodes[latch].succ.size() == 1 && s.nodes[latch].succ[0] == h &&
                       b.tree.stmts[lc->stmts[0]].kind == StmtKind::Expression && !s.emitted[latch];
    const uint32_t step_block = is_for ? latch : h;
    s.contexts.push_back({follow, step_block, h});
    Region(s, hn.succ[true_stays ? 0 : 1], step_block, false, body);
    s.contexts.pop_back();
    if (is_for && !s.failed) {
      s.emitted[latch] = 1;
      st.kind = StmtKind::For;
      if (!true_stays) st.expr = NotExpr(b, st.expr);
      st.step = b.tree.stmts[lc->stmts[0]].expr;
      // The assignment just before the loop to the variable the step
      // changes is its initial expression.
      const Expr& step = b.tree.exprs[st.step];
      if (!out.empty() && step.children.count > 0) {
        const Stmt& prev = b.tree.stmts[out.back()];
        const Expr* init = prev.kind == StmtKind::Expression ? &b.tree.exprs[prev.expr] : nullptr;
        const NodeId target = b.tree.expr_children[step.children.begin];
        const bool took = out.back() < s.received.size() && s.received[out.back()] != 0;
        if (init != nullptr && init->kind == ExprKind::Assign && !took &&
            SameVariable(b, b.tree.expr_children[init->children.begin], target)) {
          st.init = prev.expr;
          out.pop_back();
        }
      }
    }
    st.body = AddStmtList(b, body);
    const NodeId id = AddStmt(b, st);
    GiveLoose(s, h, id);
    if (is_for) GiveLoose(s, latch, id);
    Append(s, out, id);
    return follow;
  }
  if (latch != NONE && BlockOf(s, latch).ending == BlockEnd::Branch && s.nodes[latch].succ.size() == 2 &&
      !lc->fallback && lc->cond != NO_NODE &&
      (s.nodes[latch].succ[0] == h) != (s.nodes[latch].succ[1] == h) &&
      (exits.empty() || s.nodes[latch].succ[0] == follow || s.nodes[latch].succ[1] == follow)) {
    // do ... while (c) / do ... until (c): the test at the bottom.
    // `continue` goes to the test, which it can only where the test's block
    // runs nothing before it: a step there goes into the test (`} until
    // (--x || ...)`) when another block than the body's last continues.
    if (!lc->stmts.empty() && s.nodes[latch].preds > 1) FoldSteps(s, latch);
    const bool true_stays = s.nodes[latch].succ[0] == h;
    st.kind = true_stays ? StmtKind::DoWhile : StmtKind::DoUntil;
    st.expr = lc->cond;
    s.contexts.push_back({follow, lc->stmts.empty() ? latch : NONE, h});
    if (latch != h) Region(s, h, latch, true, body);  // a loop of one block is its latch alone
    s.emitted[latch] = 1;
    EmitBlock(s, latch, body, true);
    s.contexts.pop_back();
    st.body = AddStmtList(b, body);
    const NodeId id = AddStmt(b, st);
    GiveLoose(s, latch, id);
    Append(s, out, id);
    return follow;
  }
  // while (1), left by break.
  st.kind = StmtKind::While;
  st.expr = ConstantExpr(b, 1);
  s.contexts.push_back({follow, h, h});
  Region(s, h, h, true, body);
  s.contexts.pop_back();
  st.body = AddStmtList(b, body);
  Append(s, out, AddStmt(b, st));
  return follow;
}

// The jump past the tests that compilers that put the tests after the case
// bodies end the last body with: where it goes is the place after the
// switch. NONE when the code before the tests is no such jump.
uint32_t SwitchEndJump(const Structurer& s, const std::vector<uint32_t>& tests) {
  const uint32_t first = *std::min_element(tests.begin(), tests.end());
  int64_t last = 0;
  for (uint32_t t : tests) last = std::max(last, BlockOf(s, t).start);
  if (first == 0) return NONE;
  const BasicBlock& before = BlockOf(s, first - 1);
  if (before.ending != BlockEnd::Goto || before.succ_count != 1) return NONE;
  const uint32_t end = Forward(s, s.in.cfg.edges[before.succ_begin].to);
  return end != NONE && BlockOf(s, end).start > last ? end : NONE;
}

// Where a path of a switch ends the script, nothing post-dominates it, and
// the layout says where it ends: the jump past the tests that ends the
// last case body, or, from compilers that put the tests first, no match
// going past every case when there is no default.
uint32_t SwitchLayoutFollow(const Structurer& s, uint32_t entry, const std::vector<uint32_t>& tests,
                            const std::vector<std::pair<int32_t, uint32_t>>& cases, uint32_t nomatch,
                            uint32_t stop) {
  const uint32_t end = SwitchEndJump(s, tests);
  if (end != NONE) return Inside(s, entry, end) ? end : stop;
  if (nomatch == NONE || nomatch == 0 || !Inside(s, entry, nomatch)) return stop;
  for (const auto& c : cases) {
    if (BlockOf(s, c.second).start >= BlockOf(s, nomatch).start) return stop;
  }
  // A default laid out last: the body before it breaks past it.
  const BasicBlock& before = BlockOf(s, nomatch - 1);
  if (before.ending == BlockEnd::Goto && before.succ_count == 1) {
    const uint32_t past = Forward(s, s.in.cfg.edges[before.succ_begin].to);
    if (past != NONE && BlockOf(s, past).start > BlockOf(s, nomatch).start) return stop;
  }
  return nomatch;
}

// Where the switch at `v` ends. Its ways meet at its immediate
// post-dominator; where that is the place a loop's break or continue or
// the enclosing switch's break goes (a break or continue right after the
// switch, seen through the jumps that only join), it is the switch's end
// too: its cases break out of it, and the jump from its end is written
// after it, unless the layout's jump past the tests goes to code before
// that place (a case that continues: `default: continue;`). Where a way
// that ends the body took the post-dominator away, the other ways' meeting
// place or the layout says.
uint32_t SwitchFollow(Structurer& s, uint32_t entry, uint32_t v, const std::vector<uint32_t>& tests,
                      const std::vector<std::pair<int32_t, uint32_t>>& cases, uint32_t nomatch, uint32_t stop) {
  uint32_t follow = s.ipdom[v];
  if (Inside(s, entry, follow)) return follow;
  const uint32_t end = SwitchEndJump(s, tests);
  if (end != NONE && Inside(s, entry, end)) return end;
  if (IsTransferTarget(s, follow)) return follow;
  follow = MeetingPlace(s, entry, v);
  if (Inside(s, entry, follow)) return follow;
  return SwitchLayoutFollow(s, entry, tests, cases, nomatch, stop);
}

// A CASEGOTO chain or a case table, the DROP after it and the jump to the
// default: one switch.
uint32_t StructureSwitch(Structurer& s, uint32_t entry, uint32_t v, uint32_t stop, std::vector<NodeId>& out) {
  Builder& b = Bld(s);
  const Cfg& cfg = s.in.cfg;
  std::vector<std::pair<int32_t, uint32_t>> cases;
  std::vector<uint32_t> absorbed{v};
  uint32_t cur = v;
  uint32_t nomatch = NONE;
  for (;;) {
    const BasicBlock& block = cfg.blocks[cur];
    nomatch = NONE;
    for (uint32_t e = block.succ_begin; e < block.succ_begin + block.succ_count; ++e) {
      const Edge& edge = cfg.edges[e];
      if (edge.kind == EdgeKind::Case || edge.kind == EdgeKind::Computed) cases.emplace_back(edge.value, Forward(s, edge.to));
      if (edge.kind == EdgeKind::NoMatch) nomatch = Forward(s, edge.to);
    }
    if (nomatch == NONE) break;
    const BasicBlock& next = cfg.blocks[nomatch];
    const BlockCode& nc = CodeOf(s, nomatch);
    if (next.count == 1 && next.ending == BlockEnd::Cases && next.pred_count == 1 && nc.stmts.empty() &&
        !nc.fallback && !s.emitted[nomatch] && s.loop_of[nomatch] == s.loop_of[v]) {
      s.emitted[nomatch] = 1;
      absorbed.push_back(nomatch);
      cur = nomatch;
      continue;
    }
    break;
  }
  uint32_t dflt = nomatch;
  if (nomatch != NONE) {
    const BasicBlock& f = cfg.blocks[nomatch];
    const BlockCode& fc = CodeOf(s, nomatch);
    if (fc.stmts.empty() && !fc.fallback && f.succ_count == 1 && f.pred_count == 1 && !s.emitted[nomatch] &&
        (f.ending == BlockEnd::Fall || f.ending == BlockEnd::Goto) && s.latches[nomatch].empty()) {
      s.emitted[nomatch] = 1;
      absorbed.push_back(nomatch);
      dflt = Forward(s, cfg.edges[f.succ_begin].to);
    }
  }
  const uint32_t follow = SwitchFollow(s, entry, v, absorbed, cases, dflt, stop);
  // No match going on past the switch is no default: the cases that go
  // there too only break.
  if (dflt == follow) dflt = NONE;
  std::vector<uint32_t> targets;
  for (const auto& c : cases) targets.push_back(c.second);
  if (dflt != NONE) targets.push_back(dflt);
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  s.contexts.push_back({follow, NONE, NONE});
  std::vector<NodeId> case_stmts;
  for (size_t k = 0; k < targets.size(); ++k) {
    const uint32_t t = targets[k];
    std::vector<int32_t> values;
    for (const auto& c : cases) {
      if (c.second == t) values.push_back(c.first);
    }
    if (t == follow && t != dflt) continue;  // cases that only break: after the others
    if (t == follow && values.empty()) continue;
    std::vector<NodeId> body;
    uint32_t next = follow;
    for (size_t j = k + 1; j < targets.size(); ++j) {
      if (targets[j] != follow) {
        next = targets[j];
        break;
      }
    }
    if (t != follow) Region(s, t, next, false, body);
    Stmt c;
    c.kind = StmtKind::Case;
    c.is_default = t == dflt;
    c.values = {static_cast<uint32_t>(b.tree.values.size()), static_cast<uint32_t>(values.size())};
    b.tree.values.insert(b.tree.values.end(), values.begin(), values.end());
    c.body = AddStmtList(b, body);
    case_stmts.push_back(AddStmt(b, c));
  }
  // Cases whose target is the place after the switch: `case 3: break;`.
  std::vector<int32_t> breaking;
  for (const auto& c : cases) {
    if (c.second == follow && follow != dflt) breaking.push_back(c.first);
  }
  if (!breaking.empty()) {
    Stmt c;
    c.kind = StmtKind::Case;
    c.values = {static_cast<uint32_t>(b.tree.values.size()), static_cast<uint32_t>(breaking.size())};
    b.tree.values.insert(b.tree.values.end(), breaking.begin(), breaking.end());
    c.body = AddStmtList(b, {SimpleStmt(b, StmtKind::Break)});
    case_stmts.push_back(AddStmt(b, c));
  }
  s.contexts.pop_back();
  Stmt st;
  st.kind = StmtKind::Switch;
  st.expr = s.in.blocks[v].switch_value;
  st.body = AddStmtList(b, case_stmts);
  const NodeId id = AddStmt(b, st);
  for (uint32_t a : absorbed) GiveLoose(s, a, id);
  Append(s, out, id);
  return follow;
}

// `if (c) terminate;` (return in a function) for a test whose way that
// leaves the body runs off its end.
NodeId EndOfBody(Builder& b, const BodyContext& body) {
  return SimpleStmt(b, body.is_function ? StmtKind::Return : StmtKind::Terminate);
}

NodeId EndingIf(Structurer& s, uint32_t v) {
  Builder& b = Bld(s);
  const Edge& kept = s.in.cfg.edges[BlockOf(s, v).succ_begin];
  Stmt st;
  st.kind = StmtKind::If;
  st.expr = kept.kind == EdgeKind::True ? NotExpr(b, CodeOf(s, v).cond) : CodeOf(s, v).cond;
  st.body = AddStmtList(b, {EndOfBody(b, s.in.body)});
  const NodeId id = AddStmt(b, st);
  GiveLoose(s, v, id);
  return id;
}

void Region(Structurer& s, uint32_t entry, uint32_t stop, bool loop_body, std::vector<NodeId>& out) {
  if (++s.nesting > MAX_NESTING) Failure(s, "statements nested too deeply at " + std::to_string(BlockOf(s, entry).start));
  s.stops.push_back(stop);
  uint32_t v = entry;
  // A loop's body begins at its header, which is also where it stops.
  bool first = true;
  while (!s.failed && v != NONE && (v != stop || (first && loop_body))) {
    const bool at_entry = first && loop_body;
    first = false;
    if (!at_entry && IsEnclosingTarget(s, v)) {
      Transfer(s, v, out);
      break;
    }
    if (s.emitted[v]) {
      Failure(s, "a block reached twice " + At(s, v));
      break;
    }
    if (!at_entry && !s.latches[v].empty()) {
      v = StructureLoop(s, v, out);
      continue;
    }
    s.emitted[v] = 1;
    const BasicBlock& block = BlockOf(s, v);
    const Node& node = s.nodes[v];
    const bool branch = block.ending == BlockEnd::Branch && node.succ.size() == 2 && !CodeOf(s, v).fallback;
    // (A computed jump with several addresses chooses by its address.)
    const bool cases = (block.ending == BlockEnd::Cases || block.ending == BlockEnd::Computed) &&
                       !CodeOf(s, v).fallback && CodeOf(s, v).switch_value != NO_NODE;
    // A test whose other way runs off the end of the body: that way ends it.
    const bool half = block.ending == BlockEnd::Branch && node.succ.size() == 1 && !CodeOf(s, v).fallback &&
                      CodeOf(s, v).cond != NO_NODE && block.succ_count == 1;
    EmitBlock(s, v, out, branch || cases || half);
    if (half) {
      Append(s, out, EndingIf(s, v));
      v = node.succ[0];
    } else if (branch) {
      v = StructureIf(s, entry, v, stop, out);
    } else if (cases) {
      v = StructureSwitch(s, entry, v, stop, out);
    } else if (node.succ.size() == 1) {
      v = node.succ[0];
    } else if (node.succ.empty()) {
      v = NONE;
    } else {
      Failure(s, "a block with " + std::to_string(node.succ.size()) + " ways on " + At(s, v));
    }
  }
  s.stops.pop_back();
  --s.nesting;
}

// The offsets given to statements that went into expressions go to those
// expressions.
void MoveStmtOffsets(Structurer& s) {
  if (s.stmt_moves.empty()) return;
  Builder& b = Bld(s);
  std::vector<NodeId> to(b.tree.stmts.size(), NO_NODE);
  for (const auto& [stmt, expr] : s.stmt_moves) to[stmt] = expr;
  size_t kept = 0;
  for (const auto& pair : b.stmt_offsets) {
    if (to[pair.first] != NO_NODE) {
      b.expr_offsets.emplace_back(to[pair.first], pair.second);
    } else {
      b.stmt_offsets[kept++] = pair;
    }
  }
  b.stmt_offsets.resize(kept);
}

}  // namespace

bool StructureBody(StructureInput& in, std::vector<NodeId>* statements, std::string* why) {
  Structurer s(in);
  if (in.cfg.blocks.empty()) return true;
  BuildNodes(s);
  JoinConditions(s);
  BuildDominance(s);
  if (!s.failed) FindLoops(s);
  // The walks are done: a very large body's walk arrays are let go before
  // the statements are made, as the builder keeps common sizes only.
  if (s.nodes.size() > 16384) Bld(s).graphs = GraphRoom{};
  s.emitted.assign(in.cfg.blocks.size(), 0);
  if (!s.failed) Region(s, 0, NONE, false, *statements);
  for (uint32_t v = 0; v < s.nodes.size() && !s.failed; ++v) {
    if (Live(s, v) && !s.emitted[v]) Failure(s, "code the structure did not reach " + At(s, v));
  }
  if (s.failed) {
    *why = s.why;
    return false;
  }
  MoveStmtOffsets(s);
  std::vector<uint8_t> placed(in.cfg.blocks.size(), 0);
  for (uint32_t v = 0; v < placed.size(); ++v) placed[v] = s.emitted[v] || s.nodes[v].absorbed;
  s.pending.insert(s.pending.end(), s.root_loose.begin(), s.root_loose.end());
  if (!s.pending.empty()) {
    // Jumps at the very end (a GOTO that only closes the body): the last
    // statement takes them, or a comment when there is none.
    const NodeId last = statements->empty() ? CommentStmt(in.b, "skarvel: end") : statements->back();
    if (statements->empty()) statements->push_back(last);
    for (int64_t o : s.pending) GiveStmtOffset(in.b, last, o);
  }
  PlaceLeftovers(in, placed, statements);
  return true;
}

void PlaceLeftovers(StructureInput& in, const std::vector<uint8_t>& placed, std::vector<NodeId>* statements) {
  for (uint32_t v = 0; v < in.cfg.blocks.size(); ++v) {
    if (placed[v]) continue;
    const BasicBlock& block = in.cfg.blocks[v];
    if (block.reachable) {
      statements->push_back(FallbackStmt(in.b, in.body, block, StmtKind::Fallback,
                                         "skarvel: fallback: code the structure left out, " +
                                             std::to_string(block.start) + " to " + std::to_string(block.end)));
    } else {
      statements->push_back(FallbackStmt(in.b, in.body, block, StmtKind::Unreachable,
                                         "skarvel: unreachable: " + std::to_string(block.start) + " to " +
                                             std::to_string(block.end)));
    }
  }
}

std::vector<NodeId> DispatchBody(StructureInput& in, const std::string& why) {
  Builder& b = in.b;
  const Cfg& cfg = in.cfg;
  std::vector<NodeId> out;
  if (cfg.blocks.empty()) return out;
  b.next_temp = std::max(b.next_temp, b.slot_temps) + 1;
  const int32_t state = b.next_temp;
  if (state > b.tree.temporary_count) b.tree.temporary_count = state;
  out.push_back(CommentStmt(b, "skarvel: dispatcher: " + why));
  auto set_state = [&](int64_t to) { return AssignTempStmt(b, state, ConstantExpr(b, static_cast<int32_t>(to))); };
  out.push_back(set_state(cfg.blocks[0].start));
  std::vector<NodeId> cases;
  std::vector<uint8_t> placed(cfg.blocks.size(), 0);
  for (uint32_t v = 0; v < cfg.blocks.size(); ++v) {
    const BasicBlock& block = cfg.blocks[v];
    if (!block.reachable) continue;
    placed[v] = 1;
    const BlockCode& code = in.blocks[v];
    std::vector<NodeId> body;
    NodeId holder = NO_NODE;
    if (code.fallback) {
      body.push_back(FallbackStmt(b, in.body, block, StmtKind::Fallback, FallbackNote(code, block)));
      body.push_back(set_state(block.succ_count == 1 ? cfg.blocks[cfg.edges[block.succ_begin].to].start : -1));
    } else {
      body.insert(body.end(), code.stmts.begin(), code.stmts.end());
      std::vector<std::pair<EdgeKind, const Edge*>> ways;
      for (uint32_t e = block.succ_begin; e < block.succ_begin + block.succ_count; ++e) {
        ways.emplace_back(cfg.edges[e].kind, &cfg.edges[e]);
      }
      const bool ends = block.ending == BlockEnd::Terminate || block.ending == BlockEnd::Restart ||
                        block.ending == BlockEnd::Return;
      if (ways.empty() && ends && !body.empty()) {
        holder = body.back();
      } else if (ways.empty()) {
        holder = set_state(-1);
        body.push_back(holder);
      } else if (block.ending == BlockEnd::Branch && code.cond != NO_NODE) {
        // A way that runs off the end of the body ends the loop.
        const Edge* t = nullptr;
        const Edge* f = nullptr;
        for (const auto& w : ways) (w.first == EdgeKind::True ? t : f) = w.second;
        Stmt st;
        st.kind = StmtKind::If;
        st.expr = code.cond;
        st.body = AddStmtList(b, {set_state(t != nullptr ? cfg.blocks[t->to].start : -1)});
        st.orelse = AddStmtList(b, {set_state(f != nullptr ? cfg.blocks[f->to].start : -1)});
        holder = AddStmt(b, st);
        body.push_back(holder);
      } else if ((block.ending == BlockEnd::Cases || block.ending == BlockEnd::Computed) &&
                 code.switch_value != NO_NODE) {
        std::vector<NodeId> inner;
        bool nomatch = false;
        for (const auto& w : ways) nomatch = nomatch || w.first == EdgeKind::NoMatch;
        if (!nomatch) {  // no case matched and the code runs off the end of the body
          Stmt c;
          c.kind = StmtKind::Case;
          c.is_default = true;
          c.body = AddStmtList(b, {set_state(-1), SimpleStmt(b, StmtKind::Break)});
          inner.push_back(AddStmt(b, c));
        }
        for (const auto& w : ways) {
          Stmt c;
          c.kind = StmtKind::Case;
          c.is_default = w.first == EdgeKind::NoMatch;
          if (!c.is_default) {
            c.values = {static_cast<uint32_t>(b.tree.values.size()), 1};
            b.tree.values.push_back(w.second->value);
          }
          c.body = AddStmtList(b, {set_state(cfg.blocks[w.second->to].start), SimpleStmt(b, StmtKind::Break)});
          inner.push_back(AddStmt(b, c));
        }
        Stmt st;
        st.kind = StmtKind::Switch;
        st.expr = code.switch_value;
        st.body = AddStmtList(b, inner);
        holder = AddStmt(b, st);
        body.push_back(holder);
      } else {
        holder = set_state(cfg.blocks[ways[0].second->to].start);
        body.push_back(holder);
      }
      for (int64_t o : code.loose) GiveStmtOffset(b, holder, o);
    }
    body.push_back(SimpleStmt(b, StmtKind::Break));
    Stmt c;
    c.kind = StmtKind::Case;
    c.values = {static_cast<uint32_t>(b.tree.values.size()), 1};
    b.tree.values.push_back(static_cast<int32_t>(block.start));
    c.body = AddStmtList(b, body);
    cases.push_back(AddStmt(b, c));
  }
  Stmt sw;
  sw.kind = StmtKind::Switch;
  sw.expr = TempExpr(b, state);
  sw.body = AddStmtList(b, cases);
  const NodeId switch_stmt = AddStmt(b, sw);
  Stmt loop;
  loop.kind = StmtKind::While;
  loop.expr = BinaryExpr(b, Operator::Ne, TempExpr(b, state), ConstantExpr(b, -1));
  loop.body = AddStmtList(b, {switch_stmt});
  out.push_back(AddStmt(b, loop));
  PlaceLeftovers(in, placed, &out);
  return out;
}

}  // namespace acs
