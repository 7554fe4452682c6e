#include "decompile/decompile.h"

#include <algorithm>

#include "analysis/valueflow.h"
#include "decompile/builder.h"
#include "decompile/structure.h"
#include "format/pcodeclasses.h"
#include "format/pcodes.h"

namespace acs {
namespace {

bool IsConstantPush(const CodeInstruction& inst) {
  if (!inst.known || !PushesConstants(inst.pcode)) return false;
  return inst.pcode == PCD_PUSHBYTES ? inst.values_count > 0 : inst.operand_count > 0;
}

// The most addresses one computed jump is given: beyond them it is unknown.
constexpr size_t MAX_COMPUTED_TARGETS = 256;

// The body as the value flow sees it (analysis/valueflow.h).
FlowBody FlowOf(const BodyContext& body) {
  const BodyCode& code = *body.code;
  const ModuleFacts& module = *body.module;
  FlowBody flow;
  flow.param_count = body.param_count;
  flow.steps.reserve(code.instructions.size());
  for (const CodeInstruction& inst : code.instructions) {
    FlowStep step;
    step.offset = inst.offset;
    step.pcode = inst.known ? inst.pcode : -1;
    step.operand = inst.operand_count > 0 ? inst.operands[0] : 0;
    if (inst.known && (inst.pcode == PCD_GOTO || inst.pcode == PCD_IFGOTO || inst.pcode == PCD_IFNOTGOTO)) {
      step.target = inst.operands[0];
    }
    if (inst.known && inst.pcode == PCD_CASEGOTO) step.target = inst.operands[1];
    const uint32_t index = static_cast<uint32_t>(flow.steps.size());
    if (inst.known && inst.pcode == PCD_CASEGOTOSORTED) {
      for (uint32_t k = 0; k + 1 < inst.values_count; k += 2) {
        flow.table_targets.emplace_back(index, code.values[inst.values_begin + k + 1]);
      }
    }
    if (IsConstantPush(inst)) {
      step.values_begin = static_cast<uint32_t>(flow.values.size());
      if (inst.pcode == PCD_PUSHBYTES) {
        flow.values.insert(flow.values.end(), code.values.begin() + inst.values_begin,
                           code.values.begin() + inst.values_begin + inst.values_count);
      } else {
        flow.values.insert(flow.values.end(), inst.operands, inst.operands + inst.operand_count);
      }
      step.values_count = static_cast<uint32_t>(flow.values.size()) - step.values_begin;
    }
    const bool calls = inst.known && (inst.pcode == PCD_CALL || inst.pcode == PCD_CALLDISCARD);
    const int32_t f = inst.operands[0];
    const int32_t called =
        calls && f >= 0 && static_cast<size_t>(f) < module.functions.size() ? module.functions[static_cast<size_t>(f)].param_count : -1;
    step.effect_known = inst.known && FlowStackEffect(inst.pcode, step.operand, inst.values_count, called,
                                                      &step.pops, &step.pushes);
    flow.steps.push_back(step);
  }
  return flow;
}

}  // namespace

std::vector<ComputedTarget> ComputedJumpTargets(const BodyContext& body) {
  const BodyCode& code = *body.code;
  std::vector<uint32_t> jumps;
  for (uint32_t i = 0; i < code.instructions.size(); ++i) {
    if (code.instructions[i].known && code.instructions[i].pcode == PCD_GOTOSTACK) jumps.push_back(i);
  }
  std::vector<ComputedTarget> found;
  if (jumps.empty()) return found;
  const FlowBody flow = FlowOf(body);
  FlowGraph graph = BuildFlowGraph(flow);
  std::vector<int64_t> targets;
  for (uint32_t i : jumps) {
    if (!ComputedTargets(graph, i, MAX_COMPUTED_TARGETS, &targets)) continue;
    for (int64_t t : targets) found.push_back({i, t});
  }
  return found;
}

void CountComputedJumps(const Cfg& cfg, const std::vector<ComputedTarget>& computed, TreeCounts* counts) {
  // Resolved: the jump's addresses were found (each an instruction of the
  // body); a jump counts once however many it has.
  for (size_t k = 0; k < computed.size(); ++k) {
    if (k == 0 || computed[k].instruction != computed[k - 1].instruction) ++counts->gotostack_resolved;
  }
  // Recognised: the far-jump unwind checks, each one statement.
  for (const BasicBlock& block : cfg.blocks) {
    if (block.unwind_count > 0) ++counts->gotostack_recognised;
  }
  for (const Conflict& c : cfg.conflicts) {
    if (c.kind == ConflictKind::ComputedJump) ++counts->gotostack_unknown;
  }
}

TreeCounts ComputedJumpCounts(const BodyContext& body) {
  TreeCounts counts;
  const std::vector<ComputedTarget> computed = ComputedJumpTargets(body);
  bool any = !computed.empty();
  for (const CodeInstruction& inst : body.code->instructions) any = any || (inst.known && inst.pcode == PCD_GOTOSTACK);
  if (any) CountComputedJumps(BuildCfg(body, computed), computed, &counts);
  return counts;
}

namespace {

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
    const Stmt& s = tree.stmts[stmts.back()];  // (the tree's nodes stay where they are)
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
  // Temporaries 1 .. n already keep their numbers.
  const bool renumber = !temps.empty() && (temps.front() != 1 || temps.back() != static_cast<int32_t>(temps.size()));
  for (size_t k = 0; renumber && k < tree.exprs.size(); ++k) {
    Expr& e = tree.exprs[k];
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
  CountComputedJumps(cfg, computed, &tree.counts);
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

// The finished tree of a body whose statements are made.
BodyTree FinishTree(Builder& b, const std::vector<NodeId>& statements, const Cfg& cfg,
                    const std::vector<ComputedTarget>& computed, std::vector<BlockCode>&& blocks, bool dispatcher) {
  Stmt root;
  root.kind = StmtKind::Block;
  root.body = AddStmtList(b, statements);
  b.tree.root = AddStmt(b, root);
  FinishOffsets(b);
  Declarations(b);
  if (dispatcher && !cfg.blocks.empty()) b.tree.counts.dispatchers = 1;
  Count(b.tree, cfg, computed);
  b.block_room = std::move(blocks);
  return std::move(b.tree);
}

std::vector<BlockCode> StartAndRun(const BodyContext& body, const Cfg& cfg, Builder& b, bool dispatcher) {
  StartBuilder(b, *body.code);
  b.tree.texts.emplace_back();
  b.tree.param_count = body.param_count;
  SymbolicRun run{body, cfg, b, dispatcher};
  return RunBlocks(run);
}

// Whether the blocks run for the structure serve the dispatcher as well:
// the two runs differ only where a case or computed jump ends a block (the
// dispatcher keeps the value it compares in a temporary). A very large
// body is run again rather than kept twice.
bool BlocksServeTheDispatcher(const BodyContext& body, const Cfg& cfg) {
  if (body.code->instructions.size() > MAX_ROOM_INSTRUCTIONS) return false;
  for (const BasicBlock& block : cfg.blocks) {
    if (block.ending == BlockEnd::Cases || block.ending == BlockEnd::Computed) return false;
  }
  return true;
}

BodyTree DecompileInRoom(const BodyContext& body, const DecompileOptions& options, DecompileRoom& room) {
  if (room.builder == nullptr) room.builder = std::make_shared<Builder>();
  room.builder->tree = std::move(room.tree);  // a tree given back: its arrays are used again
  room.tree = BodyTree{};
  const std::vector<ComputedTarget> computed = ComputedJumpTargets(body);
  Cfg& cfg = room.cfg;
  BuildCfg(body, computed, &cfg);
  std::string why = "dispatching every body";
  Builder& b = *room.builder;
  bool marked = false;
  {
    std::vector<BlockCode> blocks = StartAndRun(body, cfg, b, false);
    StructureInput in{body, cfg, blocks, b};
    std::vector<NodeId> statements;
    if (!options.dispatch_always) {
      marked = BlocksServeTheDispatcher(body, cfg);
      if (marked) {
        if (room.mark == nullptr) room.mark = std::make_shared<BuilderMark>();
        MarkBuilder(b, blocks, room.mark.get());
      }
      if (StructureBody(in, &statements, &why)) {
        return FinishTree(b, statements, cfg, computed, std::move(blocks), false);
      }
    }
    if (marked) {
      ReturnToMark(b, &blocks, *room.mark);
      StructureInput again{body, cfg, blocks, b};
      return FinishTree(b, DispatchBody(again, why), cfg, computed, std::move(blocks), true);
    }
    b.block_room = std::move(blocks);
  }
  std::vector<BlockCode> blocks = StartAndRun(body, cfg, b, true);
  StructureInput in{body, cfg, blocks, b};
  return FinishTree(b, DispatchBody(in, why), cfg, computed, std::move(blocks), true);
}

}  // namespace

}  // namespace acs
