#include "decompile/decompile.h"

#include <algorithm>

#include "decompile/builder.h"
#include "decompile/structure.h"
#include "format/pcodes.h"

namespace acs {
namespace {

bool IsConstantPush(const CodeInstruction& inst) {
  if (!inst.known || !PushesConstants(inst.pcode)) return false;
  return inst.pcode == PCD_PUSHBYTES ? inst.values_count > 0 : inst.operand_count > 0;
}

// GOTOSTACK whose address is a constant pushed just before it: the one
// target it can reach.
std::vector<ComputedTarget> ConstantAddresses(const BodyCode& code) {
  std::vector<ComputedTarget> found;
  for (size_t i = 1; i < code.instructions.size(); ++i) {
    const CodeInstruction& inst = code.instructions[i];
    const CodeInstruction& before = code.instructions[i - 1];
    if (!inst.known || inst.pcode != PCD_GOTOSTACK || !IsConstantPush(before)) continue;
    const int32_t address = before.pcode == PCD_PUSHBYTES ? code.values[before.values_begin + before.values_count - 1]
                                                           : before.operands[before.operand_count - 1];
    if (address >= code.start && address < code.end) found.push_back({static_cast<uint32_t>(i), address});
  }
  return found;
}

// The temporaries and script variables that the finished tree reads or
// writes (values of code that became a fallback are gone): the temporaries
// are numbered 1, 2, ... in their old order, and only those are declared.
void Declarations(Builder& b) {
  BodyTree& tree = b.tree;
  // The builder's working arrays, readied here.
  std::vector<uint8_t>& seenstmt = b.seen_stmts;
  std::vector<uint8_t>& seenexpr = b.seen_exprs;
  std::vector<NodeId>& stmts = b.stmt_work;
  std::vector<NodeId>& exprs = b.expr_work;
  seenstmt.assign(tree.stmts.size(), 0);
  seenexpr.assign(tree.exprs.size(), 0);
  stmts.clear();
  exprs.clear();
  if (tree.root != NO_NODE) stmts.push_back(tree.root);
  auto expr = [&](NodeId e) {
    if (e != NO_NODE && !seenexpr[e]) {
      seenexpr[e] = 1;
      exprs.push_back(e);
    }
  };
  auto range = [&](Range r, const std::vector<NodeId>& pool, bool is_stmt) {
    for (uint32_t k = 0; k < r.count; ++k) {
      const NodeId id = pool[r.begin + k];
      if (is_stmt) {
        if (!seenstmt[id]) {
          seenstmt[id] = 1;
          stmts.push_back(id);
        }
      } else {
        expr(id);
      }
    }
  };
  while (!stmts.empty()) {
    const Stmt s = tree.stmts[stmts.back()];
    stmts.pop_back();
    expr(s.expr);
    expr(s.init);
    expr(s.step);
    range(s.body, tree.stmt_children, true);
    range(s.orelse, tree.stmt_children, true);
    range(s.items, tree.expr_children, false);
    range(s.args, tree.expr_children, false);
  }
  std::vector<int32_t>& temps = b.temp_work;
  temps.clear();
  std::vector<int32_t>& used = tree.locals;
  used.clear();
  int32_t locals = tree.param_count;
  for (size_t k = 0; k < exprs.size(); ++k) {
    const Expr& e = tree.exprs[exprs[k]];
    range(e.children, tree.expr_children, false);
    if (e.kind == ExprKind::Variable && e.scope == Scope::Temp) temps.push_back(e.index);
    if (e.kind == ExprKind::Variable && e.scope == Scope::Script && e.index >= tree.param_count) {
      used.push_back(e.index);
      if (e.index >= locals) locals = e.index == INT32_MAX ? INT32_MAX : e.index + 1;
    }
  }
  std::sort(temps.begin(), temps.end());
  temps.erase(std::unique(temps.begin(), temps.end()), temps.end());
  for (Expr& e : tree.exprs) {
    if (e.kind != ExprKind::Variable || e.scope != Scope::Temp) continue;
    const auto it = std::lower_bound(temps.begin(), temps.end(), e.index);
    if (it != temps.end() && *it == e.index) e.index = static_cast<int32_t>(it - temps.begin()) + 1;
  }
  tree.temporary_count = static_cast<int32_t>(temps.size());
  tree.local_count = locals;
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
}

void Count(BodyTree& tree, const Cfg& cfg, const std::vector<ComputedTarget>& computed) {
  for (const Stmt& s : tree.stmts) {
    if (s.kind == StmtKind::Unreachable) ++tree.counts.unreachable;
    if (s.kind == StmtKind::Fallback) ++tree.counts.fallbacks;
  }
  tree.counts.temporaries = tree.temporary_count;
  // Resolved: the address was found and is an instruction of the body.
  for (const ComputedTarget& c : computed) {
    if (BlockAt(cfg, c.target) != NO_BLOCK) ++tree.counts.gotostack_resolved;
  }
  for (const Conflict& c : cfg.conflicts) {
    if (c.kind == ConflictKind::ComputedJump) ++tree.counts.gotostack_unknown;
  }
}

// The largest body whose arrays a room keeps for the next body.
constexpr size_t MAX_ROOM_INSTRUCTIONS = 65536;

BodyTree DecompileInRoom(const BodyContext& body, const DecompileOptions& options, DecompileRoom& room);

}  // namespace

BodyTree DecompileBody(const BodyContext& body, const DecompileOptions& options) {
  DecompileRoom room;
  return DecompileBody(body, options, room);
}

BodyTree DecompileBody(const BodyContext& body, const DecompileOptions& options, DecompileRoom& room) {
  BodyTree tree = DecompileInRoom(body, options, room);
  // A very large body's arrays are let go, as they would be without a
  // room: the room keeps what bodies of a common size need.
  if (body.code->instructions.size() > MAX_ROOM_INSTRUCTIONS) room = DecompileRoom{};
  return tree;
}

void GiveBackTree(DecompileRoom& room, BodyTree&& tree) {
  if (tree.exprs.size() <= MAX_ROOM_INSTRUCTIONS) room.tree = std::move(tree);
}

namespace {

BodyTree DecompileInRoom(const BodyContext& body, const DecompileOptions& options, DecompileRoom& room) {
  if (room.builder == nullptr) room.builder = std::make_shared<Builder>();
  room.builder->tree = std::move(room.tree);  // a tree given back: its arrays are used again
  room.tree = BodyTree{};
  const std::vector<ComputedTarget> computed = ConstantAddresses(*body.code);
  Cfg& cfg = room.cfg;
  BuildCfg(body, computed, &cfg);
  std::string why = "dispatching every body";
  Builder& b = *room.builder;
  {
    StartBuilder(b, *body.code);
    b.tree.texts.emplace_back();
    b.tree.param_count = body.param_count;
    SymbolicRun run{body, cfg, b, false};
    std::vector<BlockCode> blocks = RunBlocks(run);
    StructureInput in{body, cfg, blocks, b};
    std::vector<NodeId> statements;
    if (!options.dispatch_always && StructureBody(in, &statements, &why)) {
      Stmt root;
      root.kind = StmtKind::Block;
      root.body = AddStmtList(b, statements);
      b.tree.root = AddStmt(b, root);
      FinishOffsets(b);
      Declarations(b);
      Count(b.tree, cfg, computed);
      b.block_room = std::move(blocks);
      return std::move(b.tree);
    }
    b.block_room = std::move(blocks);
  }
  StartBuilder(b, *body.code);
  b.tree.texts.emplace_back();
  b.tree.param_count = body.param_count;
  SymbolicRun run{body, cfg, b, true};
  std::vector<BlockCode> blocks = RunBlocks(run);
  StructureInput in{body, cfg, blocks, b};
  const std::vector<NodeId> statements = DispatchBody(in, why);
  Stmt root;
  root.kind = StmtKind::Block;
  root.body = AddStmtList(b, statements);
  b.tree.root = AddStmt(b, root);
  FinishOffsets(b);
  Declarations(b);
  if (!cfg.blocks.empty()) b.tree.counts.dispatchers = 1;
  Count(b.tree, cfg, computed);
  b.block_room = std::move(blocks);
  return std::move(b.tree);
}

}  // namespace

}  // namespace acs
