#include "decompile/builder.h"

#include <algorithm>

namespace acs {

Touch Combine(const Touch& a, const Touch& b) {
  Touch t;
  t.effect = a.effect || b.effect;
  t.reads_state = a.reads_state || b.reads_state;
  auto merge = [](int32_t x, int32_t y) {
    if (x == -1) return y;
    if (y == -1 || x == y) return x;
    return SEVERAL;
  };
  t.reads_script = merge(a.reads_script, b.reads_script);
  t.reads_temp = merge(a.reads_temp, b.reads_temp);
  t.writes_script = merge(a.writes_script, b.writes_script);
  t.depth = std::max(a.depth, b.depth);
  return t;
}

namespace {

// `from`'s array, emptied, into `to`.
template <typename Array> void Keep(Array& from, Array& to) {
  from.clear();
  to.swap(from);
}

}  // namespace

void StartBuilder(Builder& b, const BodyCode& code) {
  Builder fresh;
  Keep(b.tree.stmts, fresh.tree.stmts);
  Keep(b.tree.exprs, fresh.tree.exprs);
  Keep(b.tree.stmt_children, fresh.tree.stmt_children);
  Keep(b.tree.expr_children, fresh.tree.expr_children);
  Keep(b.tree.values, fresh.tree.values);
  Keep(b.tree.offsets, fresh.tree.offsets);
  Keep(b.tree.texts, fresh.tree.texts);
  Keep(b.touches, fresh.touches);
  Keep(b.expr_offsets, fresh.expr_offsets);
  Keep(b.stmt_offsets, fresh.stmt_offsets);
  Keep(b.offset_moves, fresh.offset_moves);
  Keep(b.marks, fresh.marks);
  Keep(b.tree.locals, fresh.tree.locals);
  Keep(b.tree.script_arrays, fresh.tree.script_arrays);
  Keep(b.seen_stmts, fresh.seen_stmts);
  Keep(b.seen_exprs, fresh.seen_exprs);
  Keep(b.stmt_work, fresh.stmt_work);
  Keep(b.expr_work, fresh.expr_work);
  Keep(b.temp_work, fresh.temp_work);
  fresh.block_room.swap(b.block_room);  // not emptied: RunBlocks readies each block
  std::swap(fresh.graphs, b.graphs);    // nor these: each walk readies its arrays
  fresh.structure.swap(b.structure);    // (the structurer readies its own)
  b = std::move(fresh);
  // (Common sizes only: a very large body's arrays grow as it needs.)
  if (code.instructions.size() > 65536) return;
  const size_t n = code.instructions.size() + 8;
  b.tree.exprs.reserve(n + n / 2);
  b.touches.reserve(n + n / 2);
  b.tree.expr_children.reserve(n);
  b.tree.stmts.reserve(n / 2);
  b.tree.stmt_children.reserve(n / 2);
  b.tree.texts.reserve(n / 2);
  b.expr_offsets.reserve(n);
  b.stmt_offsets.reserve(n);
}

uint32_t AddText(Builder& b, std::string text) {
  if (text.empty()) return 0;
  b.tree.texts.push_back(std::move(text));
  return static_cast<uint32_t>(b.tree.texts.size() - 1);
}

NodeId AddExpr(Builder& b, Expr e, const NodeId* children, size_t count, const Touch& touch) {
  e.children.begin = static_cast<uint32_t>(b.tree.expr_children.size());
  e.children.count = static_cast<uint32_t>(count);
  b.tree.expr_children.insert(b.tree.expr_children.end(), children, children + count);
  Touch t = touch;
  uint32_t depth = 0;
  for (size_t k = 0; k < count; ++k) {
    const NodeId c = children[k];
    t = Combine(t, b.touches[c]);
    depth = std::max(depth, b.touches[c].depth);
  }
  t.depth = depth + 1;
  b.tree.exprs.push_back(e);
  b.touches.push_back(t);
  return static_cast<NodeId>(b.tree.exprs.size() - 1);
}

NodeId AddStmt(Builder& b, Stmt s) {
  b.tree.stmts.push_back(s);
  return static_cast<NodeId>(b.tree.stmts.size() - 1);
}

Range AddStmtList(Builder& b, const std::vector<NodeId>& list) {
  Range r{static_cast<uint32_t>(b.tree.stmt_children.size()), static_cast<uint32_t>(list.size())};
  b.tree.stmt_children.insert(b.tree.stmt_children.end(), list.begin(), list.end());
  return r;
}

void GiveExprOffset(Builder& b, NodeId e, int64_t offset) { b.expr_offsets.emplace_back(e, offset); }
void GiveStmtOffset(Builder& b, NodeId s, int64_t offset) { b.stmt_offsets.emplace_back(s, offset); }

void FinishOffsets(Builder& b) {
  BodyTree& tree = b.tree;
  // Offsets of nodes that a simplification took out go to the node that
  // stands for them now (a chain of moves is followed to its end).
  if (!b.offset_moves.empty()) {
    std::vector<NodeId> to(tree.exprs.size(), NO_NODE);
    for (const auto& m : b.offset_moves) to[m.first] = m.second;
    for (auto& pair : b.expr_offsets) {
      for (int guard = 0; to[pair.first] != NO_NODE && guard < 64; ++guard) pair.first = to[pair.first];
    }
  }
  tree.offsets.clear();
  tree.offsets.reserve(b.stmt_offsets.size() + b.expr_offsets.size());
  auto gather = [&](std::vector<std::pair<NodeId, int64_t>>& pairs, auto&& rangeof) {
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 0; i < pairs.size();) {
      size_t j = i;
      Range& r = rangeof(pairs[i].first);
      r.begin = static_cast<uint32_t>(tree.offsets.size());
      while (j < pairs.size() && pairs[j].first == pairs[i].first) tree.offsets.push_back(pairs[j++].second);
      r.count = static_cast<uint32_t>(j - i);
      i = j;
    }
    pairs.clear();
    // A very large body's pairs are let go at once (a builder kept for the
    // next body keeps only common sizes).
    if (pairs.capacity() > 65536) pairs.shrink_to_fit();
  };
  gather(b.stmt_offsets, [&](NodeId s) -> Range& { return tree.stmts[s].offsets; });
  gather(b.expr_offsets, [&](NodeId e) -> Range& { return tree.exprs[e].offsets; });
}

NodeId ConstantExpr(Builder& b, int32_t value) {
  Expr e;
  e.kind = ExprKind::Constant;
  e.value = value;
  return AddExpr(b, e, {}, Touch{});
}

NodeId TempExpr(Builder& b, int32_t temp) {
  Expr e;
  e.kind = ExprKind::Variable;
  e.scope = Scope::Temp;
  e.index = temp;
  Touch t;
  t.reads_temp = temp;
  if (temp > b.tree.temporary_count) b.tree.temporary_count = temp;
  return AddExpr(b, e, {}, t);
}

// The condition's negation: a comparison turns into its opposite, a `!`
// that the decompiler added goes away, a joined && or || follows De Morgan;
// anything else gets a `!`. The nodes are changed where they stand (a
// condition is used once).
NodeId NotExpr(Builder& b, NodeId inner) {
  Expr& x = b.tree.exprs[inner];
  if (x.kind == ExprKind::Binary) {
    Operator flipped = Operator::None;
    switch (x.op) {
      case Operator::Eq: flipped = Operator::Ne; break;
      case Operator::Ne: flipped = Operator::Eq; break;
      case Operator::Lt: flipped = Operator::Ge; break;
      case Operator::Ge: flipped = Operator::Lt; break;
      case Operator::Gt: flipped = Operator::Le; break;
      case Operator::Le: flipped = Operator::Gt; break;
      case Operator::ShortAnd: flipped = Operator::ShortOr; break;
      case Operator::ShortOr: flipped = Operator::ShortAnd; break;
      default: break;
    }
    if (flipped == Operator::ShortAnd || flipped == Operator::ShortOr) {
      const uint32_t at = x.children.begin;
      x.op = flipped;
      const NodeId left = NotExpr(b, b.tree.expr_children[at]);
      b.tree.expr_children[at] = left;
      const NodeId right = NotExpr(b, b.tree.expr_children[at + 1]);
      b.tree.expr_children[at + 1] = right;
      return inner;
    }
    if (flipped != Operator::None) {
      x.op = flipped;
      return inner;
    }
  }
  if (x.kind == ExprKind::Unary && x.op == Operator::Not) {
    // !!y tests what y tests: the `!` of the code gives its instruction to y.
    const NodeId y = b.tree.expr_children[x.children.begin];
    if (!b.touches[inner].synthetic) b.offset_moves.emplace_back(inner, y);
    return y;
  }
  Expr e;
  e.kind = ExprKind::Unary;
  e.op = Operator::Not;
  const NodeId id = AddExpr(b, e, {inner}, Touch{});
  b.touches[id].synthetic = true;
  return id;
}

NodeId BinaryExpr(Builder& b, Operator op, NodeId left, NodeId right) {
  Expr e;
  e.kind = ExprKind::Binary;
  e.op = op;
  return AddExpr(b, e, {left, right}, Touch{});
}

NodeId AssignTempStmt(Builder& b, int32_t temp, NodeId value) {
  Expr e;
  e.kind = ExprKind::Assign;
  Touch t;
  t.effect = false;
  const NodeId assign = AddExpr(b, e, {TempExpr(b, temp), value}, t);
  Stmt s;
  s.kind = StmtKind::Expression;
  s.expr = assign;
  return AddStmt(b, s);
}

NodeId SimpleStmt(Builder& b, StmtKind kind) {
  Stmt s;
  s.kind = kind;
  return AddStmt(b, s);
}

NodeId CommentStmt(Builder& b, const std::string& text) {
  Stmt s;
  s.kind = StmtKind::Comment;
  s.text = AddText(b, text);
  return AddStmt(b, s);
}

Range InstructionLines(Builder& b, const BodyContext& body, uint32_t first, uint32_t count) {
  Range r{static_cast<uint32_t>(b.tree.texts.size()), count};
  const ModuleFacts& module = *body.module;
  for (uint32_t i = first; i < first + count; ++i) {
    const CodeInstruction& inst = body.code->instructions[i];
    std::string line = module.instruction_text ? module.instruction_text(inst, body.param_count)
                                               : std::to_string(inst.offset) + ": pcode " + std::to_string(inst.pcode);
    b.tree.texts.push_back(std::move(line));
  }
  return r;
}

}  // namespace acs
