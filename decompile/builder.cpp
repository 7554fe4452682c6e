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
  Keep(b.offset_fill, fresh.offset_fill);
  Keep(b.offset_sorted, fresh.offset_sorted);
  Keep(b.marks, fresh.marks);
  Keep(b.tree.locals, fresh.tree.locals);
  Keep(b.tree.script_arrays, fresh.tree.script_arrays);
  Keep(b.seen_stmts, fresh.seen_stmts);
  Keep(b.seen_exprs, fresh.seen_exprs);
  Keep(b.stmt_work, fresh.stmt_work);
  Keep(b.expr_work, fresh.expr_work);
  Keep(b.temp_work, fresh.temp_work);
  fresh.block_room.swap(b.block_room);  // not emptied: RunBlocks readies each block
  Keep(b.stack_room, fresh.stack_room);
  Keep(b.args_room, fresh.args_room);
  // (Not emptied: each is an empty array with its room.)
  fresh.print_items_room.swap(b.print_items_room);
  fresh.print_offsets_room.swap(b.print_offsets_room);
  if (fresh.args_room.capacity() > 65536) fresh.args_room = {};  // (a call of very many arguments)
  Keep(b.heir_room, fresh.heir_room);
  Keep(b.waits_room, fresh.waits_room);
  Keep(b.ready_room, fresh.ready_room);
  Keep(b.done_room, fresh.done_room);
  Keep(b.print_entry_room, fresh.print_entry_room);
  Keep(b.print_exit_room, fresh.print_exit_room);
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

void MarkBuilder(const Builder& b, const std::vector<BlockCode>& blocks, BuilderMark* mark) {
  const BodyTree& tree = b.tree;
  BodyTree& kept = mark->tree;
  kept.stmts = tree.stmts;
  kept.exprs = tree.exprs;
  kept.stmt_children = tree.stmt_children;
  kept.expr_children = tree.expr_children;
  kept.values = tree.values;
  kept.offsets = tree.offsets;
  kept.root = tree.root;
  kept.param_count = tree.param_count;
  kept.local_count = tree.local_count;
  kept.locals = tree.locals;
  kept.temporary_count = tree.temporary_count;
  kept.script_arrays = tree.script_arrays;
  kept.counts = tree.counts;
  mark->text_count = tree.texts.size();
  mark->touches = b.touches;
  mark->expr_offsets = b.expr_offsets;
  mark->stmt_offsets = b.stmt_offsets;
  mark->offset_moves = b.offset_moves;
  mark->next_temp = b.next_temp;
  mark->slot_temps = b.slot_temps;
  mark->marks = b.marks;
  mark->blocks = blocks;
}

void ReturnToMark(Builder& b, std::vector<BlockCode>* blocks, BuilderMark& mark) {
  BodyTree& tree = b.tree;
  BodyTree& kept = mark.tree;
  // Swapped: the mark keeps the room of the arrays it takes.
  tree.stmts.swap(kept.stmts);
  tree.exprs.swap(kept.exprs);
  tree.stmt_children.swap(kept.stmt_children);
  tree.expr_children.swap(kept.expr_children);
  tree.values.swap(kept.values);
  tree.offsets.swap(kept.offsets);
  tree.root = kept.root;
  tree.param_count = kept.param_count;
  tree.local_count = kept.local_count;
  tree.locals.swap(kept.locals);
  tree.temporary_count = kept.temporary_count;
  tree.script_arrays.swap(kept.script_arrays);
  tree.counts = kept.counts;
  tree.texts.resize(mark.text_count);
  b.touches.swap(mark.touches);
  b.expr_offsets.swap(mark.expr_offsets);
  b.stmt_offsets.swap(mark.stmt_offsets);
  b.offset_moves.swap(mark.offset_moves);
  b.next_temp = mark.next_temp;
  b.slot_temps = mark.slot_temps;
  b.marks.swap(mark.marks);
  blocks->swap(mark.blocks);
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
  if (count > 0) {
    // Combine(touch, each child's) in turn, field by field and in
    // registers (a call may have hundreds of arguments).
    auto merged = [](int32_t x, int32_t y) { return x == -1 ? y : (y == -1 || x == y ? x : SEVERAL); };
    bool effect = t.effect;
    bool reads_state = t.reads_state;
    int32_t reads_script = t.reads_script;
    int32_t reads_temp = t.reads_temp;
    int32_t writes_script = t.writes_script;
    uint32_t depth = 0;
    for (size_t k = 0; k < count; ++k) {
      const Touch& c = b.touches[children[k]];
      effect = effect || c.effect;
      reads_state = reads_state || c.reads_state;
      reads_script = merged(reads_script, c.reads_script);
      reads_temp = merged(reads_temp, c.reads_temp);
      writes_script = merged(writes_script, c.writes_script);
      depth = std::max(depth, c.depth);
    }
    t.effect = effect;
    t.reads_state = reads_state;
    t.reads_script = reads_script;
    t.reads_temp = reads_temp;
    t.writes_script = writes_script;
    t.synthetic = false;  // as Combine makes it
    t.depth = depth + 1;
  } else {
    t.depth = 1;
  }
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

namespace {

// (node, offset) pairs into ascending order. They come mostly in order, and
// else are put in order of their nodes by counting (each node's own few
// offsets sorted after), in time linear in the pairs and the nodes; a very
// large body's are sorted in place, so that it needs no second array.
void SortOffsetPairs(std::vector<std::pair<NodeId, int64_t>>& pairs, size_t nodes, std::vector<uint32_t>& fill,
                     std::vector<std::pair<NodeId, int64_t>>& sorted) {
  if (std::is_sorted(pairs.begin(), pairs.end())) return;
  bool inside = pairs.size() <= 65536;  // (a very large body's are sorted where they lie, without a copy)
  for (const auto& pair : pairs) inside = inside && pair.first < nodes;
  if (!inside) {
    std::sort(pairs.begin(), pairs.end());
    return;
  }
  fill.assign(nodes + 1, 0);
  for (const auto& pair : pairs) ++fill[pair.first + 1];
  for (size_t v = 0; v < nodes; ++v) fill[v + 1] += fill[v];
  sorted.resize(pairs.size());
  for (const auto& pair : pairs) sorted[fill[pair.first]++] = pair;
  // fill[v] is now where node v's pairs end.
  for (size_t v = 0, begin = 0; v < nodes; begin = fill[v++]) {
    if (fill[v] - begin > 1) std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin), sorted.begin() + fill[v]);
  }
  pairs.swap(sorted);
}

}  // namespace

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
  auto gather = [&](std::vector<std::pair<NodeId, int64_t>>& pairs, size_t nodes, auto&& rangeof) {
    SortOffsetPairs(pairs, nodes, b.offset_fill, b.offset_sorted);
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
  gather(b.stmt_offsets, tree.stmts.size(), [&](NodeId s) -> Range& { return tree.stmts[s].offsets; });
  gather(b.expr_offsets, tree.exprs.size(), [&](NodeId e) -> Range& { return tree.exprs[e].offsets; });
  if (b.offset_sorted.capacity() > 65536) b.offset_sorted = {};
  if (b.offset_fill.capacity() > 65536) b.offset_fill = {};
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
