/*
 * Cuts one body's instructions into basic blocks, joins the blocks with typed edges and works out
 * the stack depth at which each is entered. BuildCfg runs the stages in a fixed order: BlockStarts
 * marks where blocks begin, FindUnwindChecks picks out the spots where several blocks must be
 * merged into one, AddEdges links the finished blocks, and PropagateDepths walks those links. The
 * stages share one Cfg, where blocks and edges refer to each other by index. Problems in the code
 * do not stop the build: they are appended to the graph's conflicts, and the stage goes on with
 * what it could work out.
 */
#include "decompile/cfg.h"

#include <algorithm>

#include "format/pcodesource.h"

namespace acs {
namespace {

// The known flag is tested first, so the pcode field of an unknown instruction never matches
// anything.
bool IsPcode(const CodeInstruction& inst, Pcode pcode) { return inst.known && inst.pcode == pcode; }

// Instructions after which the next one is not reached by falling through.
bool EndsFlow(const CodeInstruction& inst) {
  // An unknown instruction is taken to run on into the next one, so it neither ends a block nor
  // cuts the fall-through edge. The depth walk is what stops at it.
  if (!inst.known) return false;
  switch (inst.pcode) {
    case PCD_GOTO:
    case PCD_GOTOSTACK:
    case PCD_TERMINATE:
    case PCD_RESTART:
    case PCD_RETURNVOID:
    case PCD_RETURNVAL:
      return true;
    default:
      return false;
  }
}

// Instructions that end a block: every jump and every end of the flow.
bool EndsBlock(const CodeInstruction& inst) {
  // Conditional and case jumps are listed here and not in EndsFlow, because they can still go on
  // to the next instruction. AddEdges relies on that difference to give them a fall-through edge.
  if (!inst.known) return false;
  switch (inst.pcode) {
    case PCD_IFGOTO:
    case PCD_IFNOTGOTO:
    case PCD_CASEGOTO:
    case PCD_CASEGOTOSORTED:
      return true;
    default:
      return EndsFlow(inst);
  }
}

// Unlike the edges, this looks only at the block's final instruction. `last` says that no block
// follows: a block that would otherwise fall through then stops, which agrees with AddEdges making
// no fall-through edge out of the last block.
BlockEnd EndingOf(const CodeInstruction& inst, bool last) {
  if (inst.known) {
    switch (inst.pcode) {
      case PCD_GOTO: return BlockEnd::Goto;
      case PCD_IFGOTO:
      case PCD_IFNOTGOTO: return BlockEnd::Branch;
      case PCD_CASEGOTO:
      case PCD_CASEGOTOSORTED: return BlockEnd::Cases;
      case PCD_GOTOSTACK: return BlockEnd::Computed;
      case PCD_TERMINATE: return BlockEnd::Terminate;
      case PCD_RESTART: return BlockEnd::Restart;
      case PCD_RETURNVOID:
      case PCD_RETURNVAL: return BlockEnd::Return;
      default: break;
    }
  }
  return last ? BlockEnd::Stop : BlockEnd::Fall;
}

// The instruction that begins at `offset`, or -1.
int64_t InstructionAt(const BodyCode& code, int64_t offset) {
  // The binary search needs the instructions in ascending order of offset. An offset inside an
  // instruction is refused: with instructions at 0, 4 and 12, looking up 8 lands on the one at 12,
  // whose offset differs, and gives -1.
  const auto& list = code.instructions;
  const auto it = std::lower_bound(list.begin(), list.end(), offset,
                                   [](const CodeInstruction& inst, int64_t at) { return inst.offset < at; });
  if (it == list.end() || it->offset != offset) return -1;
  return it - list.begin();
}

// Limits only the upper end. Callers add or convert in 64 bits first, so a huge count becomes
// INT32_MAX instead of wrapping to a negative depth.
int32_t ClampCount(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// The block starts: the entry, every target that is an instruction, and
// every instruction after one that ends a block; `targeted` the targets.
std::vector<uint8_t> BlockStarts(const BodyContext& body, const std::vector<ComputedTarget>& computed,
                                 std::vector<Conflict>* conflicts, std::vector<uint8_t>* targeted) {
  const BodyCode& code = *body.code;
  const size_t n = code.instructions.size();
  std::vector<uint8_t> starts(n, 0);
  // Kept apart from `starts` because an instruction can start a block merely by following a jump.
  // FindUnwindChecks must tell that case from one that something really jumps to.
  targeted->assign(n, 0);
  if (n == 0) return starts;
  // BuildCfg appends to the newest block for each instruction, so the first instruction must
  // always open one.
  starts[0] = 1;
  std::vector<JumpTargetOf> targets;
  for (size_t i = 0; i < n; ++i) {
    const CodeInstruction& inst = code.instructions[i];
    if (EndsBlock(inst) && i + 1 < n) starts[i + 1] = 1;
    InstructionTargets(inst, code.values, &targets);
    for (const JumpTargetOf& t : targets) {
      const int64_t at = InstructionAt(code, t.target);
      if (at >= 0) {
        starts[static_cast<size_t>(at)] = (*targeted)[static_cast<size_t>(at)] = 1;
      } else {
        // A target that is not the start of an instruction in this body makes no block and later
        // no edge. This entry, with the jump's offset and the address it wanted, is what remains
        // of it.
        conflicts->push_back({ConflictKind::JumpOutside, inst.offset, 0, 0, t.target});
      }
    }
  }
  for (const ComputedTarget& c : computed) {
    // A computed target that matches no instruction is passed over without a conflict here. If its
    // jump ends up with no edge at all, AddEdges records that.
    const int64_t at = InstructionAt(code, c.target);
    if (at >= 0) starts[static_cast<size_t>(at)] = (*targeted)[static_cast<size_t>(at)] = 1;
  }
  return starts;
}

bool IsCall(const CodeInstruction& inst) {
  return IsPcode(inst, PCD_CALL) || IsPcode(inst, PCD_CALLDISCARD) || IsPcode(inst, PCD_CALLSTACK);
}

bool PushesVariable(const CodeInstruction& inst) {
  return IsPcode(inst, PCD_PUSHSCRIPTVAR) || IsPcode(inst, PCD_PUSHMAPVAR) || IsPcode(inst, PCD_PUSHWORLDVAR) ||
         IsPcode(inst, PCD_PUSHGLOBALVAR);
}

bool PushesElement(const CodeInstruction& inst) {
  return IsPcode(inst, PCD_PUSHSCRIPTARRAY) || IsPcode(inst, PCD_PUSHMAPARRAY) ||
         IsPcode(inst, PCD_PUSHWORLDARRAY) || IsPcode(inst, PCD_PUSHGLOBALARRAY);
}

bool PushesIndex(const CodeInstruction& inst) { return IsPcode(inst, PCD_PUSHNUMBER) || IsPcode(inst, PCD_PUSHBYTE); }

// The unwind path from instruction `at` on (after the CASEGOTO): the
// index of its GOTOSTACK, or 0 when the code there is not one.
size_t UnwindPathEnd(const BodyCode& code, size_t at) {
  // The accepted path is an optional DROP, then one pushed value (a plain variable, or an array
  // element with a constant index), then GOTOSTACK: two to four instructions. Zero can mean
  // failure because callers start well past the first instruction.
  const auto& list = code.instructions;
  const auto is = [&](size_t i, auto test) { return i < list.size() && test(list[i]); };
  if (is(at, [](const CodeInstruction& inst) { return IsPcode(inst, PCD_DROP); })) ++at;
  if (is(at, PushesVariable)) {
    ++at;
  } else if (is(at, PushesIndex) && is(at + 1, PushesElement)) {
    at += 2;
  } else {
    return 0;
  }
  return is(at, [](const CodeInstruction& inst) { return IsPcode(inst, PCD_GOTOSTACK); }) ? at : 0;
}

// Appends each block's outgoing edges in one run, so that succ_begin and succ_count describe them
// all. `computed` must be sorted by instruction, since one cursor moves through it alongside the
// blocks.
void AddEdges(const BodyContext& body, const std::vector<ComputedTarget>& computed, Cfg& cfg) {
  const BodyCode& code = *body.code;
  std::vector<JumpTargetOf> targets;
  auto computed_from = computed.begin();
  for (uint32_t b = 0; b < cfg.blocks.size(); ++b) {
    BasicBlock& block = cfg.blocks[b];
    block.succ_begin = static_cast<uint32_t>(cfg.edges.size());
    const uint32_t last_index = block.first + block.count - 1;
    const CodeInstruction& last = code.instructions[last_index];
    InstructionTargets(last, code.values, &targets);
    EdgeKind fall_kind = EdgeKind::Fall;
    if (IsPcode(last, PCD_IFGOTO)) fall_kind = EdgeKind::False;
    if (IsPcode(last, PCD_IFNOTGOTO)) fall_kind = EdgeKind::True;
    // For a case jump, falling through means that no case matched. The switch value is then still
    // on the stack, unlike on a Case edge.
    if (IsPcode(last, PCD_CASEGOTO) || IsPcode(last, PCD_CASEGOTOSORTED)) fall_kind = EdgeKind::NoMatch;
    // True before False: an IFNOTGOTO's fall-through comes first.
    const bool fall_first = fall_kind == EdgeKind::True;
    // The last block has nothing to fall into, so it gets no such edge even when its final
    // instruction would run on.
    const bool falls = !EndsFlow(last) && b + 1 < cfg.blocks.size();
    if (block.unwind_count > 0) {
      // When no far jump unwinds, the check's case goes on.
      const CodeInstruction& test = code.instructions[last_index - block.unwind_count + 3];
      const int64_t at = InstructionAt(code, test.operands[1]);
      // The lookup needs no test here: FindUnwindChecks accepts a check only when its case target
      // is an instruction. This is the block's one edge, as its GOTOSTACK has no direct or
      // resolved target and does not fall through.
      cfg.edges.push_back({b, cfg.block_of[static_cast<size_t>(at)], EdgeKind::Jump, 0});
    }
    if (fall_first && falls) cfg.edges.push_back({b, b + 1, fall_kind, 0});
    for (const JumpTargetOf& t : targets) {
      const int64_t at = InstructionAt(code, t.target);
      if (at >= 0) cfg.edges.push_back({b, cfg.block_of[static_cast<size_t>(at)], t.kind, t.value});
    }
    while (computed_from != computed.end() && computed_from->instruction < last_index) ++computed_from;
    // One jump may have several known targets, held side by side in the list, and each gets its
    // own edge.
    for (; computed_from != computed.end() && computed_from->instruction == last_index; ++computed_from) {
      const int64_t at = InstructionAt(code, computed_from->target);
      // The edge's value is the address: a jump with several chooses by it.
      if (at >= 0) {
        cfg.edges.push_back({b, cfg.block_of[static_cast<size_t>(at)], EdgeKind::Computed,
                             static_cast<int32_t>(computed_from->target)});
      }
    }
    if (!fall_first && falls) cfg.edges.push_back({b, b + 1, fall_kind, 0});
    block.succ_count = static_cast<uint32_t>(cfg.edges.size()) - block.succ_begin;
    // A GOTOSTACK that closes an unwind check already has its Jump edge, so only a real computed
    // jump without a usable target is reported.
    if (IsPcode(last, PCD_GOTOSTACK) && block.succ_count == 0) {
      cfg.conflicts.push_back({ConflictKind::ComputedJump, last.offset, 0, 0, 0});
    }
  }
  // Predecessors, grouped by the block entered (a counting sort).
  std::vector<uint32_t> counts(cfg.blocks.size() + 1, 0);
  // Counts are stored one place up so that the running sum below turns them into start positions.
  // With two edges into block 1 and one into block 2, the array goes from 0, 0, 2, 1 to 0, 0, 2,
  // 3, and block 2's group begins at 2.
  for (const Edge& e : cfg.edges) ++counts[e.to + 1];
  for (size_t b = 0; b < cfg.blocks.size(); ++b) {
    counts[b + 1] += counts[b];
    cfg.blocks[b].pred_begin = counts[b];
    cfg.blocks[b].pred_count = counts[b + 1] - counts[b];
  }
  cfg.pred_edges.assign(cfg.edges.size(), 0);
  // The sums now serve as write cursors and are used up; the group starts were saved in pred_begin
  // beforehand. Going through the edges in order keeps each group in ascending edge index.
  for (uint32_t e = 0; e < cfg.edges.size(); ++e) cfg.pred_edges[counts[cfg.edges[e].to]++] = e;
}

// The depth after the block's instructions from `depth` at its entry; false
// when an instruction's effect is unknown (the path ends there).
bool WalkBlockDepth(const BodyContext& body, const BasicBlock& block, int32_t depth, Cfg& cfg,
                    int32_t* exit) {
  int32_t more_depth = -1;  // the depth at MOREHUDMESSAGE, for the hudmessage's closer
  // An unwind check leaves the stack as it was when no far jump unwinds.
  for (uint32_t i = block.first; i < block.first + block.count - block.unwind_count; ++i) {
    const CodeInstruction& inst = body.code->instructions[i];
    if (IsPcode(inst, PCD_MOREHUDMESSAGE)) more_depth = depth;
    // Whatever lies above the depth at MOREHUDMESSAGE beyond the usual six values counts as
    // optional arguments. If that depth was 1 and the closer is reached at 9, extra is 2, the
    // closer pops 8 and the depth returns to 1. Only the STACK_HUDMESSAGE rule uses this number.
    // The remembered depth is local to the walk, so it does not carry into another block.
    const int32_t extra = more_depth >= 0 && depth - more_depth > 6 ? depth - more_depth - 6 : 0;
    StackEffect effect;
    if (!InstructionStackEffect(inst, *body.module, extra, &effect)) {
      cfg.conflicts.push_back({inst.known ? ConflictKind::UnknownEffect : ConflictKind::UnknownPcode,
                               inst.offset, depth, 0, 0});
      return false;
    }
    if (effect.pops > depth) {
      cfg.conflicts.push_back({ConflictKind::Underflow, inst.offset, depth, effect.pops, 0});
      // After an underflow the stack is taken as empty and the walk goes on, so one bad
      // instruction does not hide the depths of everything behind it.
      depth = 0;
    } else {
      depth -= effect.pops;
    }
    depth = ClampCount(static_cast<int64_t>(depth) + effect.pushes);
  }
  *exit = depth;
  return true;
}

// Reachability is settled in its own pass because the depth pass gives up at an instruction with
// an unknown effect. Blocks behind such an instruction still count as reachable, while their depth
// may stay unknown.
void PropagateDepths(const BodyContext& body, Cfg& cfg) {
  if (cfg.blocks.empty()) return;
  // Reachability first, on edges alone.
  std::vector<uint32_t> work{0};
  // The flag is set when a block is queued, not when it is taken out, so loops and joins cannot
  // queue it twice.
  cfg.blocks[0].reachable = true;
  while (!work.empty()) {
    const uint32_t b = work.back();
    work.pop_back();
    const BasicBlock& block = cfg.blocks[b];
    for (uint32_t e = block.succ_begin; e < block.succ_begin + block.succ_count; ++e) {
      BasicBlock& to = cfg.blocks[cfg.edges[e].to];
      if (!to.reachable) {
        to.reachable = true;
        work.push_back(cfg.edges[e].to);
      }
    }
  }
  cfg.blocks[0].depth_known = true;
  work.push_back(0);
  while (!work.empty()) {
    const uint32_t b = work.back();
    work.pop_back();
    BasicBlock& block = cfg.blocks[b];
    int32_t exit = 0;
    // A failed walk leaves exit_depth unset and passes nothing on. Its successors learn a depth
    // only if another path reaches them.
    if (!WalkBlockDepth(body, block, block.entry_depth, cfg, &exit)) continue;
    block.exit_depth = exit;
    // The jump takes its value before the edges leave; a matched case pops
    // the switch value too.
    const CodeInstruction& last = body.code->instructions[block.first + block.count - 1];
    for (uint32_t e = block.succ_begin; e < block.succ_begin + block.succ_count; ++e) {
      const Edge& edge = cfg.edges[e];
      int32_t depth = exit;
      // InstructionStackEffect counts no pop for the case value, so it is taken off here, per
      // edge. From an exit depth of 3, a matched case enters at 2 and the no-match edge at 3.
      if (edge.kind == EdgeKind::Case && depth > 0) --depth;
      BasicBlock& to = cfg.blocks[edge.to];
      // The first depth to arrive is final and queues the block, so each block is walked at most
      // once and the loop ends even on cyclic graphs.
      if (!to.depth_known) {
        to.depth_known = true;
        to.entry_depth = depth;
        work.push_back(edge.to);
      } else if (to.entry_depth != depth) {
        // A later path that disagrees is only recorded, with the kept depth, the new one and the
        // offset of the jump that brought it. The block is not walked again.
        cfg.conflicts.push_back({ConflictKind::DepthMismatch, to.start, to.entry_depth, depth, last.offset});
      }
    }
  }
}

}  // namespace

// Looks for a call followed by PUSHNUMBER 1, PUSHGLOBALARRAY 0 and a CASEGOTO on value 0, with an
// unwind path right behind it. The result runs in code order without overlaps. `computed` must be
// sorted by instruction for the search in `resolved`.
std::vector<UnwindCheck> FindUnwindChecks(const BodyCode& code, const std::vector<uint8_t>& starts,
                                          const std::vector<uint8_t>& targeted,
                                          const std::vector<ComputedTarget>& computed) {
  std::vector<UnwindCheck> checks;
  const auto& list = code.instructions;
  auto resolved = [&](size_t jump) {
    const auto it = std::lower_bound(computed.begin(), computed.end(), jump,
                                     [](const ComputedTarget& c, size_t at) { return c.instruction < at; });
    return it != computed.end() && it->instruction == jump;
  };
  // The CASEGOTO is the anchor and the call sits three places before it, so no match is possible
  // earlier than index 3. The call itself stays outside the check that is recorded.
  for (size_t i = 3; i < list.size(); ++i) {
    const CodeInstruction& test = list[i];
    if (!IsPcode(test, PCD_CASEGOTO) || test.operands[0] != 0) continue;
    const CodeInstruction& one = list[i - 2];
    const CodeInstruction& array = list[i - 1];
    if (!IsCall(list[i - 3]) || !IsPcode(one, PCD_PUSHNUMBER) || one.operands[0] != 1 ||
        !IsPcode(array, PCD_PUSHGLOBALARRAY) || array.operands[0] != 0) {
      continue;
    }
    // A block start among these three would let other code enter halfway through the check, and a
    // case target that is no instruction would leave the merged block without its edge.
    if (starts[i - 2] != 0 || starts[i - 1] != 0 || starts[i] != 0 || InstructionAt(code, test.operands[1]) < 0) {
      continue;
    }
    const size_t last = UnwindPathEnd(code, i + 1);
    // A GOTOSTACK with known targets is left as an ordinary computed jump, so that its edges are
    // kept.
    if (last == 0 || resolved(last)) continue;
    bool entered = false;
    // `starts` cannot be used for the path: its first instruction is marked there simply because
    // it follows the CASEGOTO. Only a jump into the path rules the check out.
    for (size_t k = i + 1; k <= last; ++k) entered = entered || targeted[k] != 0;
    if (entered) continue;
    checks.push_back({static_cast<uint32_t>(i - 2), static_cast<uint32_t>(last), static_cast<uint32_t>(i)});
    // The loop's increment then resumes just after the GOTOSTACK.
    i = last;
  }
  return checks;
}

bool InstructionStackEffect(const CodeInstruction& inst, const ModuleFacts& module, int32_t hud_extra,
                            StackEffect* effect) {
  // The range test comes before the table lookup, so a pcode outside the table never indexes it.
  if (!inst.known || inst.pcode < 0 || inst.pcode >= NUM_PCODES) return false;
  const PcodeSource& row = PcodeSourceOf(inst.pcode);
  // Turns one rule of the table into a number, for pops and pushes alike. It returns false when
  // the number cannot be known, including a negative operand or parameter count.
  auto count = [&](StackRule rule, int16_t fixed, int32_t* out) {
    switch (rule) {
      case STACK_FIXED: *out = fixed; return true;
      case STACK_OPERAND:
        *out = inst.pcode == PCD_PUSHBYTES ? ClampCount(inst.values_count) : inst.operands[0];
        return *out >= 0;
      case STACK_CALLED: {
        const int32_t f = inst.operands[0];
        // The function index comes from the code being read, so it is checked against the module
        // before use.
        if (f < 0 || static_cast<size_t>(f) >= module.functions.size()) return false;
        *out = module.functions[static_cast<size_t>(f)].param_count;
        return *out >= 0;
      }
      case STACK_CASE: *out = 0; return true;  // the Case edge takes the value
      case STACK_HUDMESSAGE: *out = 6 + hud_extra; return true;
      case STACK_REFERENCED:
      case STACK_UNKNOWN: return false;
    }
    return false;
  };
  // Pushes are worked out only if pops succeeded, so on false the effect may be half filled and
  // must not be used.
  return count(row.pop_rule, row.pops, &effect->pops) && count(row.push_rule, row.pushes, &effect->pushes);
}

void InstructionTargets(const CodeInstruction& inst, const std::vector<int32_t>& values,
                        std::vector<JumpTargetOf>* targets) {
  // The list is emptied first so that callers can reuse one vector for all instructions. GOTOSTACK
  // yields nothing here, as its targets come from the separate computed list.
  targets->clear();
  if (!inst.known) return;
  switch (inst.pcode) {
    case PCD_GOTO: targets->push_back({inst.operands[0], EdgeKind::Jump, 0}); break;
    case PCD_IFGOTO: targets->push_back({inst.operands[0], EdgeKind::True, 0}); break;
    case PCD_IFNOTGOTO: targets->push_back({inst.operands[0], EdgeKind::False, 0}); break;
    case PCD_CASEGOTO: targets->push_back({inst.operands[1], EdgeKind::Case, inst.operands[0]}); break;
    case PCD_CASEGOTOSORTED:
      // The values are pairs of case value and address: 5, 100, 7, 140 gives case 5 to 100 and
      // case 7 to 140. An odd value left at the end is ignored.
      for (uint32_t k = 0; k + 1 < inst.values_count; k += 2) {
        const size_t at = static_cast<size_t>(inst.values_begin) + k;
        targets->push_back({values[at + 1], EdgeKind::Case, values[at]});
      }
      break;
    default: break;
  }
}

Cfg BuildCfg(const BodyContext& body, const std::vector<ComputedTarget>& computed) {
  Cfg cfg;
  BuildCfg(body, computed, &cfg);
  return cfg;
}

void BuildCfg(const BodyContext& body, const std::vector<ComputedTarget>& computed, Cfg* into) {
  // A fresh graph that keeps the arrays' room from the body before.
  Cfg fresh;
  // Each array is emptied and swapped into the fresh graph, keeping its capacity, while the other
  // fields return to their defaults. An array of Cfg that is not passed through here would still
  // come out empty but lose its room.
  const auto keep = [](auto& from, auto& to) {
    from.clear();
    to.swap(from);
  };
  keep(into->blocks, fresh.blocks);
  keep(into->edges, fresh.edges);
  keep(into->pred_edges, fresh.pred_edges);
  keep(into->conflicts, fresh.conflicts);
  keep(into->block_of, fresh.block_of);
  *into = std::move(fresh);
  Cfg& cfg = *into;
  const BodyCode& code = *body.code;
  std::vector<uint8_t> targeted;
  std::vector<uint8_t> starts = BlockStarts(body, computed, &cfg.conflicts, &targeted);
  // An unwind check's block ends in the whole check: no block starts in its path.
  const std::vector<UnwindCheck> checks = FindUnwindChecks(code, starts, targeted, computed);
  // With the CASEGOTO at 12 and the GOTOSTACK at 15, the marks on 13 to 15 are cleared, so the
  // block runs on through the path. The mark after 15 stays and ends it there. This must happen
  // before the blocks are counted and made.
  for (const UnwindCheck& c : checks) std::fill(starts.begin() + c.test + 1, starts.begin() + c.last + 1, uint8_t{0});
  cfg.block_of.assign(code.instructions.size(), 0);
  const size_t block_count = static_cast<size_t>(std::count(starts.begin(), starts.end(), uint8_t{1}));
  cfg.blocks.reserve(block_count);
  cfg.edges.reserve(2 * block_count);
  for (uint32_t i = 0; i < code.instructions.size(); ++i) {
    if (starts[i] != 0) {
      BasicBlock block;
      block.start = code.instructions[i].offset;
      block.first = i;
      cfg.blocks.push_back(block);
    }
    // Taken again after the push, since adding a block may move the array.
    BasicBlock& block = cfg.blocks.back();
    ++block.count;
    block.end = code.instructions[i].end;
    cfg.block_of[i] = static_cast<uint32_t>(cfg.blocks.size() - 1);
  }
  for (size_t b = 0; b < cfg.blocks.size(); ++b) {
    BasicBlock& block = cfg.blocks[b];
    block.ending = EndingOf(code.instructions[block.first + block.count - 1], b + 1 == cfg.blocks.size());
  }
  for (const UnwindCheck& c : checks) {
    BasicBlock& block = cfg.blocks[cfg.block_of[c.last]];
    block.unwind_count = c.last - c.first + 1;
    // EndingOf saw the GOTOSTACK and answered Computed. The block really leaves by the single Jump
    // edge that AddEdges makes from unwind_count, so both fields must be set before that call.
    block.ending = BlockEnd::Goto;
  }
  AddEdges(body, computed, cfg);
  PropagateDepths(body, cfg);
  if (code.truncated) cfg.conflicts.push_back({ConflictKind::Truncated, code.end, 0, 0, 0});
}

uint32_t BlockAt(const Cfg& cfg, int64_t offset) {
  // Blocks are made in code order, so their starts ascend and can be searched. Only a block's
  // exact start matches; an offset further inside gives NO_BLOCK.
  const auto it = std::lower_bound(cfg.blocks.begin(), cfg.blocks.end(), offset,
                                   [](const BasicBlock& b, int64_t at) { return b.start < at; });
  if (it == cfg.blocks.end() || it->start != offset) return NO_BLOCK;
  return static_cast<uint32_t>(it - cfg.blocks.begin());
}

const char* EdgeKindName(EdgeKind kind) {
  switch (kind) {
    case EdgeKind::Fall: return "fall";
    case EdgeKind::Jump: return "goto";
    case EdgeKind::True: return "true";
    case EdgeKind::False: return "false";
    case EdgeKind::Case: return "case";
    case EdgeKind::NoMatch: return "no match";
    case EdgeKind::Computed: return "computed";
  }
  // Reached only by a value outside the enumeration; the caller still gets a valid empty string.
  return "";
}

const char* ConflictKindName(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::Underflow: return "stack underflow";
    case ConflictKind::DepthMismatch: return "stack depth mismatch";
    case ConflictKind::JumpOutside: return "jump outside the body";
    case ConflictKind::UnknownPcode: return "unknown pcode";
    case ConflictKind::UnknownEffect: return "unknown stack effect";
    case ConflictKind::ComputedJump: return "computed jump with no known address";
    case ConflictKind::Truncated: return "code cut short";
  }
  return "";
}

}  // namespace acs
