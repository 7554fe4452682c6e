// The tree interpreter against the bytecode one on a body written both ways
// by hand: the right tree agrees on every seed, and each tree with one
// fault of the kind a decompiler makes (a wrong comparison, a lost else, a
// short-circuit taken for a plain &&, a compound assignment taken for a
// plain one) disagrees on some seed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/pcodes.h"
#include "tests/equivalence/bytecoderun.h"
#include "tests/equivalence/modulebodies.h"
#include "tests/equivalence/treerun.h"
#include "writer/encoder.h"
#include "writer/objwriter.h"
#include "tests/support/testbytes.h"

namespace acs {
namespace {

// Writing and slot lookup must use the same operand reading, so this wrapper fixes it to the one
// given to SlotOf below. The return value is what SlotOf needs to find an operand again.
size_t Emit(CodeWriter& code, int pcode, const std::vector<int64_t>& operands = {}) {
  return EmitInstruction(code, pcode, operands, READING_SKARVEL);
}

// script 1 (void)
// {
//     int local0 = 0;   (variable 0)
//     while (local0 < 3)
//     {
//         Door_Open(local0, 16);
//         if (mapvar1 && Random(0, 5))   (short-circuit)
//             maparray2[local0] += 5;
//         else
//             print(d:local0);
//         local0++;
//     }
// }
std::string HandModule() {
  // The order of the instructions fixes the order of the events, which the tree of HandTree must
  // reproduce exactly.
  CodeWriter code;
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_ASSIGNSCRIPTVAR, {0});
  // Taken before the loop test, so that the jump back at the end runs the test again. A backward
  // target is already known and needs no slot.
  const int top = Here(code);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PUSHNUMBER, {3});
  Emit(code, PCD_LT);
  // A forward target is not known yet: 0 is written and the slot kept until FillSlot puts the real
  // address in.
  const OperandSlot out = SlotOf(code, PCD_IFNOTGOTO, Emit(code, PCD_IFNOTGOTO, {0}), 0, READING_SKARVEL);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PUSHNUMBER, {16});
  Emit(code, PCD_LSPEC2, {11});
  Emit(code, PCD_PUSHMAPVAR, {1});
  // When mapvar1 is 0 this jump skips the call of Random, so the trace has no event for it. That
  // is the only thing that tells the short-circuit from a plain &&.
  const OperandSlot else1 = SlotOf(code, PCD_IFNOTGOTO, Emit(code, PCD_IFNOTGOTO, {0}), 0, READING_SKARVEL);
  Emit(code, PCD_PUSHNUMBER, {0});
  Emit(code, PCD_PUSHNUMBER, {5});
  Emit(code, PCD_RANDOM);
  const OperandSlot else2 = SlotOf(code, PCD_IFNOTGOTO, Emit(code, PCD_IFNOTGOTO, {0}), 0, READING_SKARVEL);
  // The subscript goes on the stack before the value to add; the array's number is the operand.
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PUSHNUMBER, {5});
  Emit(code, PCD_ADDMAPARRAY, {2});
  const OperandSlot join = SlotOf(code, PCD_GOTO, Emit(code, PCD_GOTO, {0}), 0, READING_SKARVEL);
  // Both failed tests lead to the same else, which starts just after the jump that ends the first
  // branch.
  FillSlot(code, else1, Here(code));
  FillSlot(code, else2, Here(code));
  Emit(code, PCD_BEGINPRINT);
  Emit(code, PCD_PUSHSCRIPTVAR, {0});
  Emit(code, PCD_PRINTNUMBER);
  Emit(code, PCD_ENDPRINT);
  FillSlot(code, join, Here(code));
  Emit(code, PCD_INCSCRIPTVAR, {0});
  Emit(code, PCD_GOTO, {top});
  FillSlot(code, out, Here(code));
  Emit(code, PCD_TERMINATE);
  // The last argument of the entry is the address of the body's first instruction, so nothing may
  // be emitted ahead of the first PUSHNUMBER.
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code.bytes);
}

// Nodes with the fields a test sets; the others as a default node has them.
struct ExprFields {
  // Designated initializers must follow the order of declaration, so moving a field here breaks
  // the calls that name it.
  ExprKind kind = ExprKind::Constant;
  Operator op = Operator::None;
  Scope scope = Scope::Script;
  int32_t value = 0;
  int32_t index = 0;
  bool postfix = false;
};

// The children stay unset here; TreeBuilder::Add fills them in, since only it knows where they
// land in the tree.
Expr MakeExpr(const ExprFields& f) {
  Expr e;
  e.kind = f.kind;
  e.op = f.op;
  e.scope = f.scope;
  e.value = f.value;
  e.index = f.index;
  e.postfix = f.postfix;
  return e;
}

Stmt MakeStmt(StmtKind kind, NodeId expr = NO_NODE, int32_t index = 0) {
  Stmt s;
  s.kind = kind;
  s.expr = expr;
  s.index = index;
  return s;
}

// A statement tree built a node at a time.
struct TreeBuilder {
  BodyTree tree;
  TreeBuilder() { tree.texts.emplace_back(); }

  // A node refers to its children by a start and a length in expr_children, so the start is read
  // before they are appended: with 4 entries there, two children give {4, 2}. The children must
  // have been added already, because their ids come from earlier calls.
  NodeId Add(Expr e, const std::vector<NodeId>& children = {}) {
    e.children = {static_cast<uint32_t>(tree.expr_children.size()), static_cast<uint32_t>(children.size())};
    tree.expr_children.insert(tree.expr_children.end(), children.begin(), children.end());
    tree.exprs.push_back(e);
    return static_cast<NodeId>(tree.exprs.size() - 1);
  }
  // The ids must be those of statements: they go into stmt_children, apart from the expressions'
  // list, and NodeId does not tell the two kinds apart.
  Range Statements(const std::vector<NodeId>& list) {
    const Range range{static_cast<uint32_t>(tree.stmt_children.size()), static_cast<uint32_t>(list.size())};
    tree.stmt_children.insert(tree.stmt_children.end(), list.begin(), list.end());
    return range;
  }
  NodeId Add(Stmt s) {
    tree.stmts.push_back(s);
    return static_cast<NodeId>(tree.stmts.size() - 1);
  }
  NodeId Constant(int32_t value) { return Add(MakeExpr({.kind = ExprKind::Constant, .value = value})); }
  // Each use gets a node of its own, so no node has two parents.
  NodeId Local0() { return Add(MakeExpr({.kind = ExprKind::Variable, .scope = Scope::Script, .index = 0})); }
  NodeId Binary(Operator op, NodeId left, NodeId right) {
    return Add(MakeExpr({.kind = ExprKind::Binary, .op = op}), {left, right});
  }
  NodeId Expression(NodeId expr) { return Add(MakeStmt(StmtKind::Expression, expr)); }
};

// The faults a tree may be built with.
struct Faults {
  // The defaults give the right tree, so a test case names just the field it spoils.
  Operator loop_test = Operator::Lt;
  Operator condition = Operator::ShortAnd;
  Operator compound = Operator::Add;
  bool drop_else = false;
};

// Expressions are added before the statements that hold them, and inner statements before outer
// ones. A Stmt is copied into the tree by Add, so its ranges must be set first.
BodyTree HandTree(const Faults& faults) {
  TreeBuilder b;
  const NodeId init = b.Expression(b.Add(MakeExpr({.kind = ExprKind::Assign}), {b.Local0(), b.Constant(0)}));
  const NodeId door = b.Expression(
      b.Add(MakeExpr({.kind = ExprKind::CallSpecial, .index = 11}), {b.Local0(), b.Constant(16)}));
  const NodeId random = b.Add(MakeExpr({.kind = ExprKind::CallBuiltin, .index = PCD_RANDOM}), {b.Constant(0), b.Constant(5)});
  const NodeId mapvar = b.Add(MakeExpr({.kind = ExprKind::Variable, .scope = Scope::Map, .index = 1}));
  // The array element is a single child of the compound assignment, so its subscript is written
  // once, as the code pushes it once.
  const NodeId element = b.Add(MakeExpr({.kind = ExprKind::Element, .scope = Scope::MapArray, .index = 2}), {b.Local0()});
  const NodeId add = b.Expression(
      b.Add(MakeExpr({.kind = ExprKind::Assign, .op = faults.compound}), {element, b.Constant(5)}));
  const NodeId item = b.Add(MakeExpr({.kind = ExprKind::PrintItem, .value = 'd', .index = PCD_PRINTNUMBER}), {b.Local0()});
  Stmt print = MakeStmt(StmtKind::Print, NO_NODE, PCD_ENDPRINT);
  // A print's items are expressions, so their range lies in expr_children even though a statement
  // owns it; Statements would put them in the wrong list.
  print.items = {static_cast<uint32_t>(b.tree.expr_children.size()), 1};
  b.tree.expr_children.push_back(item);
  const NodeId print_id = b.Add(print);
  Stmt if_stmt = MakeStmt(StmtKind::If, b.Binary(faults.condition, mapvar, random));
  if_stmt.body = b.Statements({add});
  // Without this range the print stays in the tree but nothing leads to it, so it does not run.
  if (!faults.drop_else) if_stmt.orelse = b.Statements({print_id});
  const NodeId if_id = b.Add(if_stmt);
  const NodeId step = b.Expression(b.Add(MakeExpr({.kind = ExprKind::IncDec, .op = Operator::Add, .postfix = true}), {b.Local0()}));
  Stmt loop = MakeStmt(StmtKind::While, b.Binary(faults.loop_test, b.Local0(), b.Constant(3)));
  loop.body = b.Statements({door, if_id, step});
  const NodeId loop_id = b.Add(loop);
  // The final TERMINATE has no node: reaching the end of a script counts as the same ending.
  Stmt root = MakeStmt(StmtKind::Block);
  root.body = b.Statements({init, loop_id});
  b.tree.root = b.Add(root);
  return b.tree;
}

// The first seed of 0 to 19 on which the tree and the code disagree, with
// what differs; "" when they agree on all.
std::string FirstDisagreement(const BodyTree& tree) {
  const LoadedModule module = LoadModuleBodies(HandModule());
  if (module.bodies.size() != 1) return "the module did not load";
  // The context points into the module, which must outlive every run below.
  const BodyContext context{&module.bodies[0].code, module.facts, 0, false, false};
  // One seed is not enough: the lost short-circuit shows only where mapvar1 starts at 0, the lost
  // else only where the condition fails on some turn.
  for (uint64_t seed = 0; seed < 20; seed++) {
    const std::string difference =
        CompareRuns(RunBytecode(*context.code, *module.facts, seed), RunTree(tree, context, seed));
    if (!difference.empty()) return "seed " + std::to_string(seed) + ": " + difference;
  }
  return "";
}

TEST(TreeRun, AgreesWithTheCodeItStandsFor) { EXPECT_EQ(FirstDisagreement(HandTree({})), ""); }

TEST(TreeRun, EveryFaultOfTheTreeShowsOnSomeSeed) {
  struct Case {
    const char* name;
    Faults faults;
  };
  // With <= the loop takes a fourth turn at local0 = 3 and adds a Door_Open. With = for +=, an
  // element that starts at 7 ends at 5 instead of 12, but one that starts at 0 ends at 5 either
  // way.
  const Case cases[] = {
      {"<= for <", {.loop_test = Operator::Le}},
      {"a plain && for the short-circuit", {.condition = Operator::LogicalAnd}},
      {"= for +=", {.compound = Operator::None}},
      {"the else lost", {.drop_else = true}},
  };
  for (const Case& c : cases) EXPECT_NE(FirstDisagreement(HandTree(c.faults)), "") << c.name;
}

}  // namespace
}  // namespace acs
