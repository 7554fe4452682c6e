// The decompiler's inner pieces, shared by its files: the tree under
// construction, what each expression reads and does (so that a statement
// knows which waiting stack values it must evaluate first), and the result
// of the symbolic execution of each basic block.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decompile/cfg.h"
#include "decompile/code.h"
#include "decompile/tree.h"

namespace acs {

// What evaluating an expression touches. A value that the stack keeps while
// a statement runs is evaluated before that statement (into a temporary)
// when the statement could change what it reads, or when it has an effect
// of its own (a call, an assignment) that must keep its place.
struct Touch {
  bool effect = false;       // calls, assignments, increments: an event or a write
  bool reads_state = false;  // reads map, world or global variables or arrays, or script arrays
  int32_t reads_script = -1;  // the one script variable read; -2 for several
  int32_t reads_temp = -1;    // the one temporary read; -2 for several
  int32_t writes_script = -1;  // the one script variable an increment in it writes; -2 for several
  uint32_t depth = 1;         // nesting depth of the expression
  bool synthetic = false;     // made by the decompiler (a `!` of a condition), no instruction of its own
};

constexpr int32_t SEVERAL = -2;

// Pieces of text joined (GCC 12 warns of overlapping copies, wrongly, in
// chains of `"literal" + string`).
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part.data(), part.size());
  return text;
}

Touch Combine(const Touch& a, const Touch& b);

struct BlockCode;

// A graph of n nodes as one array of edge ends: node v's are
// to[begin[v] .. begin[v + 1]), in the order they were added.
struct Adjacency {
  std::vector<uint32_t> begin;
  std::vector<uint32_t> to;
};

// The arrays of the structurer's walks over a body's graph (its edges, the
// graphs made of them, the walks' own arrays), kept from body to body: each
// walk readies what it uses.
struct GraphRoom {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<std::pair<uint32_t, uint32_t>> links;
  Adjacency succ, pred, tree;
  std::vector<uint32_t> fill;
  std::vector<uint32_t> order;
  std::vector<uint32_t> number;
  std::vector<std::pair<uint32_t, uint32_t>> work;
  std::vector<uint8_t> seen;
};

struct StructureRoom;  // the structurer's arrays (decompile/structure.cpp)

// The tree being built. Offsets are recorded as (node, offset) pairs and
// gathered into ranges when the tree is finished, so that an instruction can
// be given to a node made before or after it.
struct Builder {
  BodyTree tree;
  std::vector<Touch> touches;  // parallel to tree.exprs
  std::vector<std::pair<NodeId, int64_t>> expr_offsets;
  std::vector<std::pair<NodeId, int64_t>> stmt_offsets;
  std::vector<std::pair<NodeId, NodeId>> offset_moves;  // (node taken out, node that takes its offsets)
  std::vector<uint32_t> offset_fill;  // FinishOffsets' working arrays
  std::vector<std::pair<NodeId, int64_t>> offset_sorted;
  int32_t next_temp = 0;  // the last temporary number handed out
  int32_t slot_temps = 0;  // temporaries 1 .. slot_temps carry stack slots across blocks
  std::vector<uint8_t> marks;  // a mark per stack value, for the one statement being made
  std::vector<BlockCode> block_room;  // the last run's blocks, kept for their arrays' room
  // RunBlocks' own arrays, kept for their room (each run readies them).
  std::vector<NodeId> stack_room;
  std::vector<NodeId> args_room;  // one call's arguments
  std::vector<std::vector<NodeId>> print_items_room;  // closed prints' arrays
  std::vector<std::vector<int64_t>> print_offsets_room;
  std::vector<uint32_t> heir_room, waits_room, ready_room;
  std::vector<uint8_t> done_room;
  std::vector<int32_t> print_entry_room, print_exit_room;
  GraphRoom graphs;
  std::shared_ptr<StructureRoom> structure;  // made by the first structurer
  // The declarations' walk of the finished tree.
  std::vector<uint8_t> seen_stmts, seen_exprs;
  std::vector<NodeId> stmt_work, expr_work;
  std::vector<int32_t> temp_work;
};

// Readies `b` for a body of this code: every field as a fresh builder has
// it, the arrays emptied but keeping the room a body before gave them, and
// for a body of common size room for the nodes it makes (about one
// expression and one offset per instruction), so that the tree's arrays
// grow once.
void StartBuilder(Builder& b, const BodyCode& code);

uint32_t AddText(Builder& b, std::string text);
NodeId AddExpr(Builder& b, Expr e, const NodeId* children, size_t count, const Touch& touch);
inline NodeId AddExpr(Builder& b, const Expr& e, const std::vector<NodeId>& children, const Touch& touch) {
  return AddExpr(b, e, children.data(), children.size(), touch);
}
inline NodeId AddExpr(Builder& b, const Expr& e, std::initializer_list<NodeId> children, const Touch& touch) {
  return AddExpr(b, e, children.begin(), children.size(), touch);
}
NodeId AddStmt(Builder& b, Stmt s);
Range AddStmtList(Builder& b, const std::vector<NodeId>& list);
void GiveExprOffset(Builder& b, NodeId e, int64_t offset);
void GiveStmtOffset(Builder& b, NodeId s, int64_t offset);
// Sorts the recorded offsets into the nodes' ranges.
void FinishOffsets(Builder& b);

NodeId ConstantExpr(Builder& b, int32_t value);
NodeId TempExpr(Builder& b, int32_t temp);
// The negation of a condition (only for conditions: `!!x` becomes x).
NodeId NotExpr(Builder& b, NodeId inner);
NodeId BinaryExpr(Builder& b, Operator op, NodeId left, NodeId right);
// `temp = value;` as a statement.
NodeId AssignTempStmt(Builder& b, int32_t temp, NodeId value);
NodeId SimpleStmt(Builder& b, StmtKind kind);
NodeId CommentStmt(Builder& b, const std::string& text);

// The symbolic execution of one block.
struct BlockCode {
  std::vector<NodeId> stmts;
  NodeId cond = NO_NODE;         // Branch: the value the jump tests: the True edge is taken when it is
                                 // non-zero; GOTOSTACK: the address
  NodeId switch_value = NO_NODE;  // Cases: the value the cases compare
  std::vector<NodeId> exit_stack;  // what a successor that takes this block's stack inherits
  std::vector<int64_t> loose;    // offsets of instructions that stand in the block's construct
  bool fallback = false;
  std::string reason;  // why it is a fallback
  bool inherits = false;  // entered with its only predecessor's stack
};

// What a builder and its blocks hold once the blocks are run, kept so that
// a body whose structuring fails goes on from there to the dispatcher
// without running its blocks again. The structurer changes nodes where they
// stand (a condition's negation) and adds others; the texts it only adds
// to, so of those the count is kept.
struct BuilderMark {
  BodyTree tree;  // every array but the texts
  size_t text_count = 0;
  std::vector<Touch> touches;
  std::vector<std::pair<NodeId, int64_t>> expr_offsets;
  std::vector<std::pair<NodeId, int64_t>> stmt_offsets;
  std::vector<std::pair<NodeId, NodeId>> offset_moves;
  int32_t next_temp = 0;
  int32_t slot_temps = 0;
  std::vector<uint8_t> marks;
  std::vector<BlockCode> blocks;
};
// Copies into `mark` (into the room its arrays kept from the last body).
void MarkBuilder(const Builder& b, const std::vector<BlockCode>& blocks, BuilderMark* mark);
// Puts the builder and the blocks back as they were marked.
void ReturnToMark(Builder& b, std::vector<BlockCode>* blocks, BuilderMark& mark);

struct SymbolicRun {
  const BodyContext& body;
  const Cfg& cfg;
  Builder& builder;
  bool dispatcher = false;  // keep every value in its slot temporary at block ends, switch values too
};

// Every block of the graph, in an order where a block that inherits its
// predecessor's stack comes after it. The blocks are made in the builder's
// block_room, which the caller may give them back to.
std::vector<BlockCode> RunBlocks(SymbolicRun& run);

// The plain instruction lines of a block, for Unreachable and Fallback nodes.
Range InstructionLines(Builder& b, const BodyContext& body, uint32_t first, uint32_t count);

}  // namespace acs
