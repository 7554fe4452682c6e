// The control-flow graph: blocks and their edges for the jump forms, the
// stack depth at each block's entry, and the conflicts it notes instead of
// failing.
#include <gtest/gtest.h>

#include <algorithm>

#include "decompile/cfg.h"
#include "tests/decompile/handcode.h"

namespace acs {
namespace {

struct Graph {
  BodyCode code;
  ModuleFacts module;
  Cfg cfg;
};

// Gives BuildCfg no computed targets, so a GOTOSTACK built through here ends in a ComputedJump
// conflict; a test with known targets calls BuildCfg itself.
Graph Build(const std::vector<Hand>& hand, std::vector<FunctionFacts> functions = {}) {
  Graph g;
  g.code = HandBody(hand);
  g.module.functions = std::move(functions);
  BodyContext body{&g.code, &g.module, 0, false, false};
  g.cfg = BuildCfg(body);
  return g;
}

// "from>to:kind[value]" for every edge, by block number.
std::vector<std::string> Edges(const Cfg& cfg) {
  std::vector<std::string> out;
  for (const Edge& e : cfg.edges) {
    std::string s = std::to_string(e.from) + ">" + std::to_string(e.to) + ":" + EdgeKindName(e.kind);
    if (e.kind == EdgeKind::Case) s += std::to_string(e.value);
    out.push_back(s);
  }
  return out;
}

std::vector<int32_t> Depths(const Cfg& cfg) {
  std::vector<int32_t> out;
  // -1 marks a block whose entry depth is unknown, which keeps it apart from a block entered with
  // an empty stack, shown as 0.
  for (const BasicBlock& b : cfg.blocks) out.push_back(b.depth_known ? b.entry_depth : -1);
  return out;
}

using V = std::vector<std::string>;
using D = std::vector<int32_t>;

TEST(Cfg, IfElseAndLoopEdges) {
  // if (x) a = 1; else a = 2;  then a loop back to the test.
  const Graph g = Build({
      {PCD_PUSHSCRIPTVAR, {0}},  // 0
      {PCD_IFNOTGOTO, {5}},      // 1
      {PCD_PUSHBYTE, {1}},       // 2
      {PCD_ASSIGNSCRIPTVAR, {1}},
      {PCD_GOTO, {7}},           // 4
      {PCD_PUSHBYTE, {2}},       // 5
      {PCD_ASSIGNSCRIPTVAR, {1}},
      {PCD_GOTO, {0}},           // 7
  });
  // IFNOTGOTO jumps when the value is false, so the true edge is the fall into block 1
  // (instructions 2 to 4) and the false edge is the jump to block 2 at instruction 5.
  EXPECT_EQ(Edges(g.cfg), (V{"0>1:true", "0>2:false", "1>3:goto", "2>3:fall", "3>0:goto"}));
  EXPECT_EQ(Depths(g.cfg), (D{0, 0, 0, 0}));
  EXPECT_TRUE(g.cfg.conflicts.empty());
  EXPECT_EQ(g.cfg.blocks[0].ending, BlockEnd::Branch);
  EXPECT_EQ(g.cfg.block_of, (std::vector<uint32_t>{0, 0, 1, 1, 1, 2, 2, 3}));
}

TEST(Cfg, BothCaseFormsTakeTheValueOnAMatchOnly) {
  const Graph chain = Build({
      {PCD_PUSHSCRIPTVAR, {0}},
      {PCD_CASEGOTO, {1, 5}},  // 1
      {PCD_CASEGOTO, {7, 6}},  // 2
      {PCD_DROP, {}},          // 3
      {PCD_TERMINATE, {}},
      {PCD_TERMINATE, {}},     // 5
      {PCD_TERMINATE, {}},     // 6
  });
  EXPECT_EQ(Edges(chain.cfg), (V{"0>3:case1", "0>1:no match", "1>4:case7", "1>2:no match"}));
  // A CASEGOTO takes the tested value off only on a match: blocks 1 and 2, reached by no match,
  // start at depth 1, while the targets at 5 and 6 start at 0. The DROP in block 2 then clears the
  // value.
  EXPECT_EQ(Depths(chain.cfg), (D{0, 1, 1, 0, 0}));
  EXPECT_TRUE(chain.cfg.conflicts.empty());

  const Graph table = Build({
      {PCD_PUSHSCRIPTVAR, {0}},
      {PCD_CASEGOTOSORTED, {}, {-3, 4, 2, 5}},
      {PCD_DROP, {}},
      {PCD_TERMINATE, {}},
      {PCD_RESTART, {}},  // 4
      {PCD_TERMINATE, {}},
  });
  // The sorted form holds pairs of value and target, so {-3, 4, 2, 5} sends -3 to instruction 4
  // and 2 to instruction 5; no match goes on to the DROP.
  EXPECT_EQ(Edges(table.cfg), (V{"0>2:case-3", "0>3:case2", "0>1:no match"}));
  EXPECT_EQ(Depths(table.cfg), (D{0, 1, 0, 0}));
  EXPECT_EQ(table.cfg.blocks[2].ending, BlockEnd::Restart);
}

TEST(Cfg, CallsAndPushesCountByTheirOperands) {
  const Graph g = Build(
      {
          {PCD_PUSHBYTES, {3}, {1, 2, 3}},
          {PCD_CALL, {0}},           // takes 2, leaves 1
          {PCD_CALLFUNC, {2, 48}},   // takes 2, leaves 1
          {PCD_IFGOTO, {4}},
          {PCD_TERMINATE, {}},
      },
      {{"f", 2, true, false, 2}});
  EXPECT_TRUE(g.cfg.conflicts.empty());
  // PUSHBYTES leaves 3 values, CALL brings that to 2, CALLFUNC to 1, and IFGOTO takes the last, so
  // the block ends at 0.
  EXPECT_EQ(g.cfg.blocks[0].exit_depth, 0);
}

TEST(Cfg, ConflictsAreNotedAndTheGraphStillBuilt) {
  // Paths meet at 4 with depths 1 and 0; DROP at 5 underflows on the
  // first path's second visit... and a jump leads outside the body.
  const Graph g = Build({
      {PCD_PUSHSCRIPTVAR, {0}},
      {PCD_IFGOTO, {3}},    // 1
      {PCD_PUSHBYTE, {1}},  // 2: one more on this path
      {PCD_NOP, {}},        // 3: meets
      {PCD_DROP, {}},
      {PCD_DROP, {}},       // 5: underflow
      {PCD_GOTO, {-40}},    // 6: outside
      {500, {}},            // 7: unknown pcode, unreachable
  });
  std::vector<ConflictKind> kinds;
  for (const Conflict& c : g.cfg.conflicts) kinds.push_back(c.kind);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), ConflictKind::JumpOutside), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), ConflictKind::DepthMismatch), kinds.end());
  // Block 2 starts at instruction 3, which the jump reaches at depth 0 and the fall from block 1
  // at depth 1. Its two DROPs need 2 values, so the stack underflows whichever depth is kept.
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), ConflictKind::Underflow), kinds.end());
  ASSERT_EQ(g.cfg.blocks.size(), 4u);
  EXPECT_FALSE(g.cfg.blocks[3].reachable);
  EXPECT_FALSE(g.cfg.blocks[3].depth_known);

  const Graph computed = Build({{PCD_PUSHBYTE, {7}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}});
  ASSERT_EQ(computed.cfg.conflicts.size(), 1u);
  EXPECT_EQ(computed.cfg.conflicts[0].kind, ConflictKind::ComputedJump);
  EXPECT_EQ(computed.cfg.blocks[0].ending, BlockEnd::Computed);

  const Graph empty = Build({});
  EXPECT_TRUE(empty.cfg.blocks.empty());
}

TEST(Cfg, ComputedTargetsBecomeEdges) {
  Graph g;
  g.code = HandBody({{PCD_PUSHBYTE, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}});
  BodyContext body{&g.code, &g.module, 0, false, false};
  // The second argument gives targets by instruction number: the GOTOSTACK at 1 goes to the offset
  // of instruction 3, the RESTART. That leaves the TERMINATE at 2 with no edge into it.
  g.cfg = BuildCfg(body, {{1, HandOffset(g.code, 3)}});
  EXPECT_EQ(Edges(g.cfg), (V{"0>2:computed"}));
  EXPECT_TRUE(g.cfg.conflicts.empty());
  EXPECT_FALSE(g.cfg.blocks[1].reachable);
}

TEST(Cfg, ALongChainOfBlocksIsBuiltWithoutRecursion) {
  std::vector<Hand> hand;
  for (int i = 0; i < 200000; ++i) {
    hand.push_back({PCD_PUSHBYTE, {1}});
    // hand already holds this round's PUSHBYTE, so hand.size() is the number this IFGOTO will get,
    // and one more is the next instruction. Each round therefore makes one block, 200000 in all,
    // and the TERMINATE makes the last.
    hand.push_back({PCD_IFGOTO, {static_cast<int64_t>(hand.size()) + 1}});
  }
  hand.push_back({PCD_TERMINATE, {}});
  const Graph g = Build(hand);
  EXPECT_EQ(g.cfg.blocks.size(), 200001u);
  EXPECT_TRUE(g.cfg.conflicts.empty());
}

}  // namespace
}  // namespace acs
