// The decompiler in process, on bodies written by hand: each construct the
// compilers write comes back as the statement it was, every instruction
// stands in exactly one node of the tree, and code no statement expresses
// becomes a dispatcher, an unreachable block or a fallback, never a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <string>

#include "decompile/decompile.h"
#include "tests/decompile/handcode.h"

namespace acs {
namespace {

// Every offset of the nodes the root reaches, statements and expressions.
std::multiset<int64_t> TreeOffsets(const BodyTree& tree) {
  std::multiset<int64_t> out;
  // Work lists take the place of recursion, since the trees checked here can nest very deep, as
  // with the 3000 nested tests further down. The statement list is emptied first because it feeds
  // the expression list, which adds nothing back to the statements.
  std::vector<NodeId> stmts{tree.root};
  std::vector<NodeId> exprs;
  auto add = [&](Range r) {
    for (uint32_t k = 0; k < r.count; ++k) out.insert(tree.offsets[r.begin + k]);
  };
  while (!stmts.empty()) {
    const Stmt& s = tree.stmts[stmts.back()];
    stmts.pop_back();
    add(s.offsets);
    // These three are single nodes and may be NO_NODE. The bodies and item lists below are ranges
    // into the child arrays instead, where an empty range needs no test of its own.
    for (NodeId e : {s.expr, s.init, s.step}) {
      if (e != NO_NODE) exprs.push_back(e);
    }
    for (Range r : {s.body, s.orelse}) {
      for (uint32_t k = 0; k < r.count; ++k) stmts.push_back(tree.stmt_children[r.begin + k]);
    }
    for (Range r : {s.items, s.args}) {
      for (uint32_t k = 0; k < r.count; ++k) exprs.push_back(tree.expr_children[r.begin + k]);
    }
  }
  while (!exprs.empty()) {
    const Expr& e = tree.exprs[exprs.back()];
    exprs.pop_back();
    add(e.offsets);
    for (uint32_t k = 0; k < e.children.count; ++k) exprs.push_back(tree.expr_children[e.children.begin + k]);
  }
  return out;
}

struct Result {
  std::string source;
  BodyTree tree;
};

// The defaults describe a script with no parameters, no functions to call and no strings. The
// cases fill this by position, so {1} means one parameter, and a change in the order of the fields
// would change what the cases say.
struct BodySetup {
  int32_t params = 0;
  bool is_function = false;
  std::vector<FunctionFacts> functions = {};
  std::vector<std::string> strings = {};             // the string table
  // The second number is not the index in the string table: {7, 0} in the print case marks the
  // PUSHBYTE of 1 at instruction 7, which prints as string 1.
  std::vector<std::pair<size_t, int32_t>> uses = {};  // (instruction number, value) that are strings
  bool dispatch = false;
};

Result Decompile(const std::vector<Hand>& hand, const BodySetup& setup = {}) {
  BodyCode code = HandBody(hand);
  // The setup names instructions by number while the code marks its strings by offset, so each
  // number is looked up here. The sort below then puts the marks in order of offset, whatever
  // order the setup lists them in.
  for (const auto& u : setup.uses) code.strings.emplace_back(code.instructions[u.first].offset, u.second);
  std::sort(code.strings.begin(), code.strings.end());
  ModuleFacts module;
  module.functions = setup.functions;
  const std::vector<std::string> strings = setup.strings;
  module.string_text = [strings](int32_t index, std::string* text) {
    // A negative index is refused first, because the cast to size_t would turn it into a huge
    // number. Either refusal leaves the text as it was.
    if (index < 0 || static_cast<size_t>(index) >= strings.size()) return false;
    *text = strings[static_cast<size_t>(index)];
    return true;
  };
  BodyContext body{&code, &module, setup.params, setup.is_function, setup.is_function};
  DecompileOptions options;
  options.dispatch_always = setup.dispatch;
  Result r{"", DecompileBody(body, options)};
  r.source = BodySource(r.tree, 0);
  std::multiset<int64_t> all;
  for (const CodeInstruction& inst : code.instructions) all.insert(inst.offset);
  EXPECT_EQ(TreeOffsets(r.tree), all) << r.source;
  return r;
}

struct Case {
  const char* name;
  std::vector<Hand> code;
  const char* source;
  BodySetup setup = {};
};

// The forms the compilers write, as their corpus shows them.
TEST(Decompile, ConstructsComeBackAsWritten) {
  // Jump operands name instructions by their number in the list. In the first case IFNOTGOTO at 3
  // goes to 8 when arg < 0 is false; the true side runs 4 to 7, and its GOTO 10 passes over the
  // else at 8 and 9, so both sides join at the TERMINATE. Names follow the parameter count: with
  // one parameter, variable 0 is arg and variable 1 is var1; with two they are arg1 and arg2; with
  // none, variable 0 is var1. Map variable 0 is mapvar1.
  const std::vector<Case> cases = {
      {"if else",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {0}}, {PCD_LT, {}}, {PCD_IFNOTGOTO, {8}},
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_UNARYMINUS, {}}, {PCD_ASSIGNSCRIPTVAR, {1}}, {PCD_GOTO, {10}},
        {PCD_PUSHBYTE, {1}}, {PCD_ASSIGNSCRIPTVAR, {1}}, {PCD_TERMINATE, {}}},
       "int var1;\nif (arg < 0) {\n  var1 = -arg;\n} else {\n  var1 = 1;\n}\nterminate;\n",
       {1}},
      {"while with x-- in the test",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_DECSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {0}}, {PCD_GT, {}},
        {PCD_IFNOTGOTO, {9}}, {PCD_PUSHSCRIPTVAR, {1}}, {PCD_PUSHBYTE, {2}}, {PCD_MULTIPLY, {}}, {PCD_GOTO, {0}},
        {PCD_TERMINATE, {}}},
       nullptr},
      {"for with continue and break",
       {{PCD_PUSHBYTE, {0}}, {PCD_ASSIGNSCRIPTVAR, {0}},                              // 0 i = 0
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {10}}, {PCD_LT, {}}, {PCD_IFGOTO, {9}},  // 2 test
        {PCD_GOTO, {18}},                                                              // 6
        {PCD_INCSCRIPTVAR, {0}}, {PCD_GOTO, {2}},                                      // 7 step
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {3}}, {PCD_EQ, {}}, {PCD_IFGOTO, {7}},  // 9 continue
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {1}}, {PCD_DELAY, {}}, {PCD_IFGOTO, {18}},  // 13 break
        {PCD_GOTO, {7}},                                                               // 17
        {PCD_TERMINATE, {}}},                                                          // 18
       "for (arg = 0; arg < 10; arg++) {\n  if (arg == 3) {\n    continue;\n  }\n  Delay(1);\n"
       "  if (arg) {\n    break;\n  }\n}\nterminate;\n",
       {1}},
      {"do while",
       {{PCD_INCSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {5}}, {PCD_LT, {}}, {PCD_IFGOTO, {0}},
        {PCD_RESTART, {}}},
       "int var1;\ndo {\n  var1++;\n} while (var1 < 5);\nrestart;\n"},
      // Every way out of the loop ends the body: the one laid out after it
      // is the place after the loop, the terminate in it stays inside.
      {"a loop whose ways out all end the body",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {3}}, {PCD_TERMINATE, {}},                 // 0
        {PCD_INCSCRIPTVAR, {1}}, {PCD_PUSHSCRIPTVAR, {1}}, {PCD_PUSHBYTE, {5}}, {PCD_LT, {}},  // 3
        {PCD_IFGOTO, {0}}, {PCD_RESTART, {}}},                                              // 7
       "int var1;\ndo {\n  if (arg) {\n    terminate;\n  }\n  var1++;\n} while (var1 < 5);\nrestart;\n",
       {1}},
      {"switch of a CASEGOTO chain with a default",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_GOTO, {9}},
        {PCD_PUSHBYTE, {1}}, {PCD_ASSIGNSCRIPTVAR, {1}}, {PCD_GOTO, {14}},  // 2 case 1
        {PCD_PUSHBYTE, {2}}, {PCD_ASSIGNSCRIPTVAR, {1}},                     // 5 case 2, 3: falls
        {PCD_SUSPEND, {}}, {PCD_GOTO, {14}},                                 // 7 default
        {PCD_CASEGOTO, {1, 2}}, {PCD_CASEGOTO, {2, 5}}, {PCD_CASEGOTO, {3, 5}},  // 9
        {PCD_DROP, {}}, {PCD_GOTO, {7}},                                         // 12
        {PCD_TERMINATE, {}}},                                                    // 14
       "int var1;\nswitch (arg) {\n  case 1:\n    var1 = 1;\n    break;\n  case 2:\n  case 3:\n    var1 = 2;\n"
       "  default:\n    suspend;\n}\nterminate;\n",
       {1}},
      // No match falls past the table: the code there is after the switch.
      {"switch of a sorted table; the cases that end the script need no break",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_GOTO, {3}},
        {PCD_RESTART, {}},
        {PCD_CASEGOTOSORTED, {}, {4, 2, 9, 5}}, {PCD_DROP, {}},
        {PCD_TERMINATE, {}}},
       "int var1;\nswitch (var1) {\n  case 4:\n    restart;\n  case 9:\n    break;\n}\nterminate;\n"},
      // The switch's end, a case's break and the loop's exit are one place
      // once the jumps that only join are passed over: the break after the
      // switch stays, and the case that continues the loop stays continue.
      {"a switch in a loop, then break",
       {{PCD_PUSHBYTE, {1}}, {PCD_ASSIGNSCRIPTVAR, {1}},                                              // 0
        {PCD_PUSHSCRIPTVAR, {1}}, {PCD_DECSCRIPTVAR, {1}}, {PCD_PUSHBYTE, {0}}, {PCD_GT, {}},
        {PCD_IFNOTGOTO, {20}},                                                                        // 2 while
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_GOTO, {14}},                                                   // 7 switch
        {PCD_GOTO, {19}},                                                                             // 9 case 3
        {PCD_GOTO, {2}},                                                                              // 10 case 6
        {PCD_PUSHBYTE, {5}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_GOTO, {19}},                               // 11 case 8
        {PCD_CASEGOTO, {3, 9}}, {PCD_CASEGOTO, {6, 10}}, {PCD_CASEGOTO, {8, 11}}, {PCD_DROP, {}},
        {PCD_GOTO, {19}},                                                                             // 14
        {PCD_GOTO, {20}},                                                                             // 19 break
        {PCD_TERMINATE, {}}},                                                                         // 20
       "int var1;\nvar1 = 1;\nwhile (var1-- > 0) {\n  switch (arg) {\n    case 6:\n      continue;\n"
       "    case 8:\n      mapvar1 = 5;\n    case 3:\n      break;\n  }\n  break;\n}\nterminate;\n",
       {1}},
      {"a switch at the end of a case",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_GOTO, {14}},                           // 0 outer switch
        {PCD_PUSHSCRIPTVAR, {1}}, {PCD_GOTO, {7}},                            // 2 case 1: inner switch
        {PCD_PUSHBYTE, {1}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_GOTO, {10}},       // 4 inner case 1
        {PCD_CASEGOTO, {1, 4}}, {PCD_DROP, {}}, {PCD_GOTO, {10}},             // 7
        {PCD_GOTO, {18}},                                                     // 10 the outer case's break
        {PCD_PUSHBYTE, {2}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_GOTO, {18}},       // 11 case 2
        {PCD_CASEGOTO, {1, 2}}, {PCD_CASEGOTO, {2, 11}}, {PCD_DROP, {}}, {PCD_GOTO, {18}},  // 14
        {PCD_TERMINATE, {}}},                                                 // 18
       "int var1;\nswitch (arg) {\n  case 1:\n    switch (var1) {\n      case 1:\n        mapvar1 = 1;\n"
       "    }\n    break;\n  case 2:\n    mapvar1 = 2;\n}\nterminate;\n",
       {1}},
      {"short circuit && from two jumps",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {6}}, {PCD_PUSHSCRIPTVAR, {1}}, {PCD_IFNOTGOTO, {6}},
        {PCD_PUSHBYTE, {1}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_TERMINATE, {}}},
       "if (arg1 && arg2) {\n  mapvar1 = 1;\n}\nterminate;\n",
       {2}},
      {"print and hudmessage, strings and fixed point",
       {{PCD_BEGINPRINT, {}}, {PCD_PUSHBYTE, {0}}, {PCD_PRINTSTRING, {}}, {PCD_PUSHSCRIPTVAR, {0}},
        {PCD_PRINTNUMBER, {}}, {PCD_ENDPRINT, {}},
        {PCD_BEGINPRINT, {}}, {PCD_PUSHBYTE, {1}}, {PCD_PRINTSTRING, {}}, {PCD_MOREHUDMESSAGE, {}},
        {PCD_PUSHBYTE, {0}}, {PCD_PUSHBYTE, {1}}, {PCD_PUSHBYTE, {5}}, {PCD_PUSHNUMBER, {32768}},
        {PCD_PUSHNUMBER, {-16384}}, {PCD_PUSHNUMBER, {196608}}, {PCD_ENDHUDMESSAGE, {}},
        {PCD_PUSHNUMBER, {98304}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_FIXEDMUL, {}}, {PCD_ASSIGNSCRIPTVAR, {0}},
        {PCD_TERMINATE, {}}},
       "int var1;\nPrint(s:\"You have \", d:var1);\nHudMessage(s:\"a \\\"b\\\"\\n\"; HUDMSG_PLAIN, 1, CR_GOLD, 0.5, -0.25, 3.0);\n"
       "var1 = FixedMul(1.5, var1);\nterminate;\n",
       {0, false, {}, {"You have ", "a \"b\"\n"}, {{1, 0}, {7, 0}}}},
      // Control flow and statements inside a print: the items before them
      // are evaluated first, in the code's order, and the print stays one.
      {"a short-circuit value inside a print",
       {{PCD_BEGINPRINT, {}}, {PCD_PUSHBYTE, {0}}, {PCD_PRINTSTRING, {}},             // 0
        {PCD_PUSHBYTE, {1}}, {PCD_CALL, {0}}, {PCD_PRINTNUMBER, {}},                   // 3 d:f(1)
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {12}},                               // 6 x:(arg1 && arg2)
        {PCD_PUSHSCRIPTVAR, {1}}, {PCD_IFNOTGOTO, {12}},
        {PCD_PUSHBYTE, {1}}, {PCD_GOTO, {13}},                                         // 10
        {PCD_PUSHBYTE, {0}},                                                           // 12
        {PCD_PRINTHEX, {}}, {PCD_ENDPRINT, {}}, {PCD_TERMINATE, {}}},                  // 13
       "int tmp1;\ntmp1 = f(1);\nPrint(s:\"v=\", d:tmp1, x:arg1 && arg2);\nterminate;\n",
       {2, false, {{"f", 1, true, false, 1}}, {"v="}, {{1, 0}}}},
      // A step between the halves of && or || goes into the right half,
      // and a value made by jumps is written where it is used.
      {"a step in the right side of || in a test",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFGOTO, {5}},                                // 0 arg ||
        {PCD_DECSCRIPTVAR, {1}}, {PCD_PUSHSCRIPTVAR, {1}}, {PCD_IFNOTGOTO, {7}},     // 2 --var1
        {PCD_PUSHBYTE, {1}}, {PCD_ASSIGNMAPVAR, {0}},                                // 5
        {PCD_TERMINATE, {}}},                                                        // 7
       "int var1;\nif (arg || --var1) {\n  mapvar1 = 1;\n}\nterminate;\n",
       {1}},
      {"a value of && with a step, assigned",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {7}},                             // 0 arg &&
        {PCD_INCSCRIPTVAR, {2}}, {PCD_PUSHSCRIPTVAR, {2}}, {PCD_IFNOTGOTO, {7}},     // 2 ++var2
        {PCD_PUSHBYTE, {1}}, {PCD_GOTO, {8}},                                        // 5
        {PCD_PUSHBYTE, {0}},                                                         // 7
        {PCD_ASSIGNSCRIPTVAR, {1}}, {PCD_TERMINATE, {}}},                            // 8
       "int var1;\nint var2;\nvar1 = arg && ++var2;\nterminate;\n",
       {1}},
      {"a value of && tested as the right side of ||",
       {{PCD_PUSHMAPVAR, {0}}, {PCD_IFGOTO, {10}},                                   // 0 mapvar1 ||
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {8}},                             // 2 (arg &&
        {PCD_PUSHMAPVAR, {1}}, {PCD_IFNOTGOTO, {8}},                                // 4  mapvar2)
        {PCD_PUSHBYTE, {1}}, {PCD_GOTO, {9}},                                        // 6
        {PCD_PUSHBYTE, {0}},                                                         // 8
        {PCD_IFNOTGOTO, {12}},                                                       // 9
        {PCD_PUSHBYTE, {3}}, {PCD_ASSIGNMAPVAR, {0}},                                // 10
        {PCD_TERMINATE, {}}},                                                        // 12
       "if (mapvar1 || arg && mapvar2) {\n  mapvar1 = 3;\n}\nterminate;\n",
       {1}},
      {"a value of || added to a call's value that waits on the stack",
       {{PCD_PUSHBYTE, {1}}, {PCD_CALL, {0}},                                        // 0 f(1) +
        {PCD_PUSHMAPVAR, {0}}, {PCD_IFGOTO, {8}},                                    // 2 (mapvar1 ||
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFGOTO, {8}},                                 // 4  arg)
        {PCD_PUSHBYTE, {0}}, {PCD_GOTO, {9}},                                        // 6
        {PCD_PUSHBYTE, {1}},                                                         // 8
        {PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {1}}, {PCD_TERMINATE, {}}},                // 9
       "int tmp1;\nint tmp2;\ntmp2 = f(1);\ntmp1 = tmp2;\nmapvar2 = tmp1 + (mapvar1 || arg);\nterminate;\n",
       {1, false, {{"f", 1, true, false, 1}}}},
      {"an increment inside a print",
       {{PCD_BEGINPRINT, {}}, {PCD_PUSHBYTE, {1}}, {PCD_CALL, {0}}, {PCD_PRINTNUMBER, {}},  // d:f(1)
        {PCD_PUSHMAPVAR, {0}}, {PCD_PRINTNUMBER, {}},                                       // d:mapvar1
        {PCD_INCSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PRINTNUMBER, {}},           // d:++arg
        {PCD_ENDLOG, {}}, {PCD_TERMINATE, {}}},
       "int tmp1;\ntmp1 = f(1);\narg++;\nLog(d:tmp1, d:mapvar1, d:arg);\nterminate;\n",
       {1, false, {{"f", 1, true, false, 1}}}},
      {"calls by name, a special with direct arguments, a result dropped",
       {{PCD_PUSHBYTE, {4}}, {PCD_CALL, {0}}, {PCD_DROP, {}}, {PCD_LSPEC2DIRECT, {11, 1, 16}},
        {PCD_PUSHBYTE, {2}}, {PCD_CALLFUNC, {1, 48}}, {PCD_RETURNVAL, {}}},
       "Clamp(4);\nDoor_Open(1, 16);\nreturn Sqrt(2);\n",
       {0, true, {{"Clamp", 1, true, false, 1}}}},
      // ACS has no statement for a value that is only computed: shown in a
      // comment; one that does something stays a statement.
      {"a constant pushed and dropped",
       {{PCD_PUSHBYTE, {5}}, {PCD_DROP, {}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {1}}, {PCD_ADD, {}},
        {PCD_DROP, {}}, {PCD_PUSHBYTE, {1}}, {PCD_CALL, {0}}, {PCD_PUSHBYTE, {2}}, {PCD_ADD, {}}, {PCD_DROP, {}},
        {PCD_TERMINATE, {}}},
       "// skarvel: value not used: 5\n// skarvel: value not used: arg + 1\nf(1);\n"
       "// skarvel: value not used: f(1) + 2\nterminate;\n",
       {1, false, {{"f", 1, true, false, 1}}}},
      // A dropped value that is no statement but holds effects: the effects
      // stay, in the code's order, and the rest is the comment.
      {"effects inside a dropped value, in order",
       {{PCD_PUSHBYTE, {1}}, {PCD_CALL, {0}}, {PCD_PUSHBYTE, {2}}, {PCD_CALL, {0}}, {PCD_MULTIPLY, {}},  // f(1) * f(2)
        {PCD_UNARYMINUS, {}}, {PCD_DROP, {}},
        {PCD_PUSHBYTE, {3}}, {PCD_PUSHBYTE, {4}}, {PCD_CALL, {0}}, {PCD_PUSHMAPARRAY, {0}}, {PCD_ADD, {}},  // 3 + a[f(4)]
        {PCD_DROP, {}},
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_INCSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_LT, {}},  // arg < ++arg
        {PCD_DROP, {}}, {PCD_TERMINATE, {}}},
       "f(1);\nf(2);\n// skarvel: value not used: -(f(1) * f(2))\nf(4);\n"
       "// skarvel: value not used: 3 + maparray1[f(4)]\narg++;\n// skarvel: value not used: arg++ < arg\nterminate;\n",
       {1, false, {{"f", 1, true, false, 1}}}},
      {"a value across blocks goes through a temporary",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {4}}, {PCD_PUSHBYTE, {7}}, {PCD_GOTO, {5}},
        {PCD_PUSHBYTE, {9}}, {PCD_ASSIGNSCRIPTVAR, {1}}, {PCD_TERMINATE, {}}},
       "int var1;\nint tmp1;\nif (arg) {\n  tmp1 = 7;\n} else {\n  tmp1 = 9;\n}\nvar1 = tmp1;\nterminate;\n",
       {1}},
      {"a call's value waits while a statement runs",
       {{PCD_PUSHBYTE, {1}}, {PCD_CALL, {0}}, {PCD_PUSHBYTE, {5}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_ASSIGNSCRIPTVAR, {0}},
        {PCD_TERMINATE, {}}},
       "int var1;\nint tmp1;\ntmp1 = f(1);\nmapvar1 = 5;\nvar1 = tmp1;\nterminate;\n",
       {0, false, {{"f", 1, true, false, 1}}}},
  };
  // The expected text is compared whole, so declarations, indentation and the order of the cases
  // all count. In the switch inside a loop, cases 3 and 8 both end in a jump to 19. Case 8 is
  // therefore written just above case 3 and falls into its break, although the code of case 3
  // stands first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Decompile(c.code, c.setup);
    // A null source, as in the while case that leaves a product on the stack, skips only the text;
    // the offsets and the counts are still checked.
    if (c.source != nullptr) {
      EXPECT_EQ(r.source, c.source);
    }
    // The counts are checked apart from the text because a dispatcher or a fallback also keeps
    // every instruction and would pass the offset check, and a case with a null source has no text
    // to show it.
    EXPECT_EQ(r.tree.counts.dispatchers, 0) << r.source;
    EXPECT_EQ(r.tree.counts.fallbacks, 0) << r.source;
  }
}

// The structurer makes && and || of conditions only, but a dropped one is
// written soundly too: its right side runs only when the left lets it.
TEST(Decompile, DroppedShortCircuitKeepsItsRightSideConditional) {
  BodyTree tree;
  tree.texts = {"", "arg", "f", "g"};
  // Adds a node and returns its id, with its children as one unbroken run in expr_children. Nested
  // calls are evaluated before the outer one runs, so an inner node has already put its own
  // children in: f2 holds place 0, and dropped_and takes places 1 and 2 for arg and f(2).
  auto expr = [&](Expr e, std::initializer_list<NodeId> children) {
    e.children = {static_cast<uint32_t>(tree.expr_children.size()), static_cast<uint32_t>(children.size())};
    tree.expr_children.insert(tree.expr_children.end(), children);
    tree.exprs.push_back(e);
    return static_cast<NodeId>(tree.exprs.size() - 1);
  };
  Expr variable;
  variable.kind = ExprKind::Variable;
  variable.name = 1;
  Expr two;
  two.value = 2;
  Expr call;
  call.kind = ExprKind::CallFunction;
  call.name = 2;
  Expr g = call;
  g.name = 3;
  Expr both;
  both.kind = ExprKind::Binary;
  both.op = Operator::ShortAnd;
  Expr either = both;
  either.op = Operator::ShortOr;
  const NodeId f2 = expr(call, {expr(two, {})});
  const NodeId dropped_and = expr(both, {expr(variable, {}), f2});
  const NodeId dropped_or = expr(either, {expr(g, {}), f2});
  const NodeId quiet_or = expr(either, {expr(g, {}), expr(variable, {})});
  for (const NodeId value : {dropped_and, dropped_or, quiet_or}) {
    Stmt statement;
    statement.kind = StmtKind::Expression;
    statement.expr = value;
    tree.stmts.push_back(statement);
  }
  // The three statements took ids 0 to 2 in the loop, so the root becomes number 3, and its body
  // is the three entries of stmt_children that start at 0.
  Stmt root;
  root.body = {0, 3};
  tree.stmts.push_back(root);
  tree.stmt_children = {0, 1, 2};
  tree.root = 3;
  // With && the right side runs when arg is true, so its call goes under if (arg). With || it runs
  // when the left is false, so the test is negated, and g() runs once, inside that test. In the
  // last value the right side is a plain variable with no effect, so g() stands alone and no if is
  // written.
  EXPECT_EQ(BodySource(tree, 0),
            "if (arg) {\n  f(2);\n}\n// skarvel: value not used: arg && f(2)\n"
            "if (!(g())) {\n  f(2);\n}\n// skarvel: value not used: g() || f(2)\n"
            "g();\n// skarvel: value not used: g() || arg\n");
}

// The variable is pushed before DECSCRIPTVAR runs, so the test sees the old value and the text is
// arg-- and not --arg. Variable 0 is the one parameter, so variables 1 and 2 come out as var1 and
// var2. The NOP leaves no text, yet the offset check still wants it in some node.
TEST(Decompile, WhileWithPostfixInTheTest) {
  const Result r = Decompile({{PCD_PUSHSCRIPTVAR, {0}}, {PCD_DECSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {0}}, {PCD_GT, {}},
                              {PCD_IFNOTGOTO, {9}}, {PCD_PUSHSCRIPTVAR, {1}}, {PCD_MULSCRIPTVAR, {2}}, {PCD_NOP, {}},
                              {PCD_GOTO, {0}}, {PCD_TERMINATE, {}}},
                             {1});
  EXPECT_EQ(r.source, "int var1;\nint var2;\nwhile (arg-- > 0) {\n  var2 *= var1;\n}\nterminate;\n");
}

// Flow no nesting expresses: a jump into the middle of a loop. The
// dispatcher runs the blocks by their offsets.
TEST(Decompile, IrreducibleFlowBecomesADispatcher) {
  // The loop covers 2 to 7 and has two ways in: the fall from 1 to 2 and the jump from 1 to 4.
  // With no single head there is no one place where a while or a do could start.
  const std::vector<Hand> code = {
      {PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFGOTO, {4}},  // into the loop's second half
      {PCD_PUSHBYTE, {1}}, {PCD_ASSIGNSCRIPTVAR, {1}},   // 2 loop start
      {PCD_PUSHBYTE, {2}}, {PCD_ASSIGNSCRIPTVAR, {1}},   // 4
      {PCD_PUSHSCRIPTVAR, {1}}, {PCD_IFGOTO, {2}},        // 6 back
      {PCD_TERMINATE, {}}};
  const Result r = Decompile(code, {1});
  EXPECT_EQ(r.tree.counts.dispatchers, 1);
  EXPECT_NE(r.source.find("// skarvel: dispatcher: irreducible flow"), std::string::npos) << r.source;
  // The case numbers are the offsets of the blocks. The code starts at 100, so the entry block is
  // case 100, and the loop goes on until tmp1 becomes -1, which is no block's offset.
  EXPECT_NE(r.source.find("while (tmp1 != -1) {\n  switch (tmp1) {\n    case 100:"), std::string::npos) << r.source;
  EXPECT_EQ(r.source.find("goto"), std::string::npos);
  // Any body, forced through the dispatcher, keeps every instruction once.
  BodySetup always;
  always.dispatch = true;
  always.params = 1;
  EXPECT_EQ(Decompile(code, always).tree.counts.dispatchers, 1);
}

TEST(Decompile, UnreachableAndFallbackBlocksAreCommentedInstructions) {
  ModuleFacts module;
  // One byte for the pcode and four for each operand put the instructions at 100, 105, 106, 107,
  // 108 and 113. The push gives one value and the first DROP takes it, so the second finds none.
  // The GOTO at the end leads out of the last block, not into it, so that block stays unreachable.
  const Result r = Decompile({{PCD_PUSHBYTE, {1}}, {PCD_DROP, {}}, {PCD_DROP, {}},  // underflow
                              {PCD_TERMINATE, {}},
                              {PCD_PUSHBYTE, {2}}, {PCD_GOTO, {0}}});  // after the terminate: nothing reaches it
  EXPECT_EQ(r.tree.counts.fallbacks, 1);
  EXPECT_EQ(r.tree.counts.unreachable, 1);
  // The second number of a range is the first offset after it: the TERMINATE at 107 still belongs
  // to the fallback, while 108 opens the unreachable block. The comment mark on the next line
  // shows that the instructions follow as comments.
  EXPECT_NE(r.source.find("// skarvel: fallback: the stack underflows, 100 to 108\n//   "), std::string::npos) << r.source;
  EXPECT_NE(r.source.find("// skarvel: unreachable: 108 to 118\n//   "), std::string::npos) << r.source;
  const Result unknown = Decompile({{PCD_PUSHBYTE, {1}}, {470, {}}, {PCD_TERMINATE, {}}});
  EXPECT_NE(unknown.source.find("// skarvel: fallback: unknown pcode 470"), std::string::npos) << unknown.source;
  EXPECT_TRUE(Decompile({}).source.empty());
}

// A GOTOSTACK whose address is pushed just before it is a jump there.
TEST(Decompile, ComputedJumpToAPushedAddress) {
  // The target's offset is needed inside the very code that decides it, so a first layout with 0
  // in the operand supplies it. Both layouts agree because PUSHNUMBER takes the same room whatever
  // its value: the instructions stand at 100, 105, 106 and, for the RESTART, 107.
  BodyCode probe = HandBody({{PCD_PUSHNUMBER, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}});
  const int64_t target = probe.instructions[3].offset;
  const Result r = Decompile({{PCD_PUSHNUMBER, {target}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}});
  EXPECT_EQ(r.tree.counts.gotostack_resolved, 1);
  EXPECT_EQ(r.tree.counts.fallbacks, 0);
  EXPECT_NE(r.source.find("restart;"), std::string::npos) << r.source;
  // The variable is neither a parameter nor stored anywhere in this body, so nothing here gives
  // the jump an address.
  const Result unknown = Decompile({{PCD_PUSHSCRIPTVAR, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}});
  EXPECT_EQ(unknown.tree.counts.gotostack_unknown, 1);
  EXPECT_EQ(unknown.tree.counts.fallbacks, 1);
  EXPECT_NE(unknown.source.find("// skarvel: fallback: a computed jump with no known address"), std::string::npos);
}

// The code of `hand` with the operands that name instructions by number
// (instruction, operand, the instruction it names) given those
// instructions' offsets: the addresses that computed jumps take.
std::vector<Hand> WithAddresses(std::vector<Hand> hand, const std::vector<std::array<size_t, 3>>& addresses) {
  // The layout is taken once, with the operands as they were given. It holds for the finished code
  // only as long as filling in an operand does not change the size of its instruction.
  const BodyCode probe = HandBody(hand);
  for (const auto& [at, operand, named] : addresses) {
    // A number past the last instruction stands for the end of the body. In the first jump below,
    // {0, 0, 7} puts the offset of instruction 7, which is 123, into operand 0 of instruction 0.
    hand[at].operands[operand] = named < probe.instructions.size() ? HandOffset(probe, named) : probe.end;
  }
  return hand;
}

// Addresses carried to a GOTOSTACK through the stack, variables and arrays
// are its edges, and the code is structured as any other; where another
// value can reach the jump, it stays a fallback.
TEST(Decompile, ComputedJumpsThroughTheDataFlow) {
  struct Jump {
    const char* name;
    std::vector<Hand> code;
    std::vector<std::array<size_t, 3>> addresses;
    // This is also the expected count, so a case must hold exactly one GOTOSTACK: the checks work
    // out the unknown jumps and the fallbacks as 1 - resolved.
    int64_t resolved;  // 0: left unknown
    const char* source;  // a part of the source that shows the jump's edges
    int32_t params = 0;
  };
  // In the second case the two ways store 141 and 142, the offsets of the TERMINATE and the
  // RESTART, in one variable, so the jump becomes a switch on it. The cases left unknown let in
  // something other than a known address: a store at an unknown index, a starting value, a
  // parameter, a map value after a Delay, arithmetic even when it adds 0, or a constant such as 7.
  // The local in the first case keeps its address across the same Delay.
  const std::vector<Jump> jumps = {
      {"through a local",
       {{PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTVAR, {0}}, {PCD_PUSHBYTE, {5}}, {PCD_DELAY, {}},
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{0, 0, 7}}, 1, "var1 = 123;\nDelay(5);\nrestart;\n"},
      {"one of two, chosen by the address",
       {{PCD_PUSHSCRIPTVAR, {1}}, {PCD_IFNOTGOTO, {5}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTVAR, {0}},
        {PCD_GOTO, {7}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}},
        {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{2, 0, 9}, {5, 0, 10}}, 1,
       "if (arg2) {\n  arg1 = 141;\n} else {\n  arg1 = 142;\n}\nswitch (arg1) {\n  case 141:\n    terminate;\n"
       "  case 142:\n    restart;\n}\n", 2},
      // Array elements by their constant index: the last store to that
      // index is the value; stores to other constant indexes leave it.
      {"through a script array element",
       {{PCD_PUSHBYTE, {2}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {2}},
        {PCD_PUSHSCRIPTARRAY, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{1, 0, 7}}, 1, "localarray1[2] = 127;\nrestart;\n"},
      {"an element stored twice, another index and an increment of it between",
       {{PCD_PUSHBYTE, {2}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {2}},
        {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {3}}, {PCD_INCSCRIPTARRAY, {0}},
        {PCD_PUSHBYTE, {3}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {2}},
        {PCD_PUSHSCRIPTARRAY, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{1, 0, 14}, {4, 0, 15}, {9, 0, 14}}, 1, "localarray1[2] = 167;\nlocalarray1[3]++;\nlocalarray1[3] = 166;\nrestart;\n"},
      {"an element's index carried through a local",
       {{PCD_PUSHBYTE, {4}}, {PCD_ASSIGNSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PUSHNUMBER, {0}},
        {PCD_ASSIGNMAPARRAY, {1}}, {PCD_PUSHBYTE, {4}}, {PCD_PUSHMAPARRAY, {1}}, {PCD_GOTOSTACK, {}},
        {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{3, 0, 9}}, 1, "maparray2[var1] = 137;\nrestart;\n"},
      {"a store to an index the flow does not know may be the one read",
       {{PCD_PUSHBYTE, {2}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHSCRIPTVAR, {0}},
        {PCD_PUSHSCRIPTVAR, {1}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {2}}, {PCD_PUSHSCRIPTARRAY, {0}},
        {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{1, 0, 10}}, 0, "", 2},
      {"an element never stored: its starting value",
       {{PCD_PUSHBYTE, {3}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {2}},
        {PCD_PUSHSCRIPTARRAY, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{1, 0, 7}}, 0, ""},
      {"a map array element stored before a delay",
       {{PCD_PUSHBYTE, {2}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNMAPARRAY, {0}}, {PCD_PUSHBYTE, {5}},
        {PCD_DELAY, {}}, {PCD_PUSHBYTE, {2}}, {PCD_PUSHMAPARRAY, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}},
        {PCD_RESTART, {}}},
       {{1, 0, 9}}, 0, ""},
      {"a script array element added to: no plain store",
       {{PCD_PUSHBYTE, {2}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {2}},
        {PCD_PUSHBYTE, {0}}, {PCD_ADDSCRIPTARRAY, {0}}, {PCD_PUSHBYTE, {2}}, {PCD_PUSHSCRIPTARRAY, {0}},
        {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{1, 0, 10}}, 0, ""},
      {"a map variable stored with no call between",
       {{PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNMAPVAR, {3}}, {PCD_PUSHMAPVAR, {3}}, {PCD_GOTOSTACK, {}},
        {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{0, 0, 5}}, 1, "mapvar4 = 117;\nrestart;\n"},
      {"a map variable stored before a delay: other code may change it",
       {{PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNMAPVAR, {3}}, {PCD_PUSHBYTE, {5}}, {PCD_DELAY, {}},
        {PCD_PUSHMAPVAR, {3}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{0, 0, 7}}, 0, ""},
      {"a parameter: from outside the body",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}}, {}, 0, "", 1},
      {"a local stored on one way only: its starting value on the other",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {4}}, {PCD_PUSHNUMBER, {0}}, {PCD_ASSIGNSCRIPTVAR, {1}},
        {PCD_PUSHSCRIPTVAR, {1}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}, {PCD_RESTART, {}}},
       {{2, 0, 7}}, 0, "", 1},
      {"an address worked out by arithmetic",
       {{PCD_PUSHNUMBER, {0}}, {PCD_PUSHBYTE, {0}}, {PCD_ADD, {}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}},
        {PCD_RESTART, {}}},
       {{0, 0, 5}}, 0, ""},
      {"a constant that is no instruction's offset",
       {{PCD_PUSHNUMBER, {7}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}}, {}, 0, ""},
  };
  for (const Jump& j : jumps) {
    BodySetup setup;
    setup.params = j.params;
    const Result r = Decompile(WithAddresses(j.code, j.addresses), setup);
    EXPECT_EQ(r.tree.counts.gotostack_resolved, j.resolved) << j.name << "\n" << r.source;
    EXPECT_EQ(r.tree.counts.gotostack_unknown, 1 - j.resolved) << j.name << "\n" << r.source;
    EXPECT_EQ(r.tree.counts.fallbacks, 1 - j.resolved) << j.name << "\n" << r.source;
    // An unknown jump has no source to look for, so the same search wants the reason given for the
    // fallback instead.
    EXPECT_NE(r.source.find(j.resolved != 0 ? j.source : "// skarvel: fallback: a computed jump with no known address"),
              std::string::npos)
        << j.name << "\n" << r.source;
  }
}

// One compiler's far-jump unwind check after a call (decompile/cfg.h): the
// exact shape is one statement, the code after it goes on as ordinary code,
// and every near miss of the shape stays a computed jump no one knows.
TEST(Decompile, FarJumpUnwindChecks) {
  // `mapvar1 = 5 + f(3);` with the check between the call and the add; the
  // unwind path `tail` follows the CASEGOTO, which goes on at `go_on`.
  auto body = [](std::vector<Hand> before, std::vector<Hand> check, std::vector<Hand> tail) {
    // The 5 is pushed first and waits under the call's value through the whole check, until the
    // ADD at go_on uses it. The recognised text has to keep it there, as in mapvar1 = 5 + tmp1.
    std::vector<Hand> code = {{PCD_PUSHNUMBER, {5}}, {PCD_PUSHBYTE, {3}}};
    code.insert(code.end(), before.begin(), before.end());
    code.insert(code.end(), check.begin(), check.end());
    // This is the number of the first instruction after the unwind path. code.size() is the place
    // the CASEGOTO itself will take, so with call, test and element it is 5 + 4 + 1 = 10, the ADD.
    // It has to be worked out before the CASEGOTO is added.
    const int64_t go_on = static_cast<int64_t>(code.size() + tail.size() + 1);
    // A flag of 0 matches, is taken off the stack, and the code goes on. Another value falls into
    // the unwind path with the flag still on the stack, which is why element begins with a DROP.
    code.push_back({PCD_CASEGOTO, {0, go_on}});
    code.insert(code.end(), tail.begin(), tail.end());
    code.insert(code.end(), {{PCD_ADD, {}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_TERMINATE, {}}});
    return code;
  };
  const std::vector<Hand> call = {{PCD_CALL, {0}}};
  const std::vector<Hand> test = {{PCD_PUSHNUMBER, {1}}, {PCD_PUSHGLOBALARRAY, {0}}};
  const std::vector<Hand> element = {{PCD_DROP, {}}, {PCD_PUSHNUMBER, {2}}, {PCD_PUSHGLOBALARRAY, {0}},
                                     {PCD_GOTOSTACK, {}}};
  struct Check {
    const char* name;
    std::vector<Hand> code;
    bool recognised;
    const char* source;  // a part of it, when recognised
  };
  // In the first case the check starts at 115, after the CALL at 110, and ends before the ADD at
  // 146; its CASEGOTO fills 125 to 133, one byte and two operands of four. The CALLDISCARD case is
  // written out in full because body ends in an ADD, which would have no call result to add. The
  // refused cases each change a single argument of body, so each one tests one part of the shape.
  const std::vector<Check> checks = {
      {"the address in an element, the flag dropped", body(call, test, element), true,
       "tmp1 = f(3);\n// skarvel: far-jump unwind check, 115 to 146: a far jump unwinds when "
       "globalarray1[1] is not 0 after the call; it goes to the address in globalarray1[2] and leaves the "
       "values pushed before the call on the stack\nmapvar1 = 5 + tmp1;\nterminate;\n"},
      {"the address in a map variable, the flag kept",
       body(call, test, {{PCD_PUSHMAPVAR, {4}}, {PCD_GOTOSTACK, {}}}), true, "goes to the address in mapvar5 and"},
      {"after CALLDISCARD, the address in a local",
       {{PCD_PUSHBYTE, {3}}, {PCD_CALLDISCARD, {0}}, {PCD_PUSHNUMBER, {1}}, {PCD_PUSHGLOBALARRAY, {0}},
        {PCD_CASEGOTO, {0, 8}}, {PCD_DROP, {}}, {PCD_PUSHSCRIPTVAR, {1}}, {PCD_GOTOSTACK, {}}, {PCD_TERMINATE, {}}},
       true, "f(3);\n// skarvel: far-jump unwind check, 110 to 136: a far jump unwinds when globalarray1[1] is "
       "not 0 after the call; it goes to the address in arg2 and"},
      {"no call before it", body({{PCD_PUSHBYTE, {0}}}, test, element), false, ""},
      {"element 2 tested", body(call, {{PCD_PUSHNUMBER, {2}}, {PCD_PUSHGLOBALARRAY, {0}}}, element), false, ""},
      {"global array 1 tested", body(call, {{PCD_PUSHNUMBER, {1}}, {PCD_PUSHGLOBALARRAY, {1}}}, element), false, ""},
      {"the index pushed by PUSHBYTE", body(call, {{PCD_PUSHBYTE, {1}}, {PCD_PUSHGLOBALARRAY, {0}}}, element), false,
       ""},
      {"a call in the unwind path",
       body(call, test, {{PCD_DROP, {}}, {PCD_PUSHBYTE, {2}}, {PCD_CALL, {0}}, {PCD_GOTOSTACK, {}}}), false, ""},
      {"an address worked out",
       body(call, test, {{PCD_PUSHMAPVAR, {4}}, {PCD_PUSHBYTE, {4}}, {PCD_ADD, {}}, {PCD_GOTOSTACK, {}}}), false,
       ""},
  };
  BodySetup setup;
  setup.functions = {{"f", 1, true, false, 1}};
  // Two parameters make variable 1 arg2, the name wanted in the CALLDISCARD case. f takes one
  // value, so the CALL uses up the 3 and leaves the 5 below it.
  setup.params = 2;
  for (const Check& c : checks) {
    const Result r = Decompile(c.code, setup);
    EXPECT_EQ(r.tree.counts.gotostack_recognised, c.recognised ? 1 : 0) << c.name << "\n" << r.source;
    EXPECT_EQ(r.tree.counts.gotostack_unknown, c.recognised ? 0 : 1) << c.name << "\n" << r.source;
    // A check that is not recognised leaves a GOTOSTACK with no known address, and its block
    // becomes the single fallback. The code around it must still be structured without a
    // dispatcher.
    EXPECT_EQ(r.tree.counts.fallbacks, c.recognised ? 0 : 1) << c.name << "\n" << r.source;
    EXPECT_EQ(r.tree.counts.dispatchers, 0) << c.name << "\n" << r.source;
    if (c.recognised) {
      EXPECT_NE(r.source.find(c.source), std::string::npos) << c.name << "\n" << r.source;
    }
  }
  // A jump into the test or into the path: something else runs that code.
  std::vector<Hand> entered = body(call, test, element);
  // Two more instructions in front move everything along by two. IFGOTO 6 then lands on the
  // PUSHGLOBALARRAY that was number 4, in the middle of the test and past the push of its index.
  entered.insert(entered.begin(), {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFGOTO, {6}}});
  for (Hand& h : entered) {
    // Targets are instruction numbers, so the CASEGOTO's has to follow the shift, from 10 to 12;
    // left alone it would go on inside the unwind path. The new IFGOTO is already written with the
    // shifted numbers.
    if (h.pcode == PCD_CASEGOTO) h.operands[1] += 2;
  }
  const Result into_test = Decompile(entered, setup);
  EXPECT_EQ(into_test.tree.counts.gotostack_recognised, 0) << into_test.source;
  entered[1].operands[0] = 8;  // the DROP of the path
  const Result into_path = Decompile(entered, setup);
  EXPECT_EQ(into_path.tree.counts.gotostack_recognised, 0) << into_path.source;
}

TEST(Decompile, FixedAndStringText) {
  // A value is the number times 65536, and the text must read back to the same value when the
  // product is truncated. 0.10001 gives 6554.25 and so 6554; 0.00002 gives 1.31 and so 1, where
  // 0.00001 would give 0. INT32_MIN matters because its positive counterpart does not fit in 32
  // bits.
  const std::vector<std::pair<int32_t, const char*>> fixed = {
      {65536, "1.0"}, {98304, "1.5"}, {-16384, "-0.25"}, {0, "0.0"}, {1, "0.00002"},
      {6554, "0.10001"},  // 0.1 would read back as 6553 where the compiler truncates
      {6553, "0.099991"}, {INT32_MIN, "-32768.0"}, {INT32_MAX, "32767.999985"}};
  for (const auto& [value, text] : fixed) EXPECT_EQ(FixedText(value), text) << value;
  // The quote, the backslash, the newline and the tab get their short escapes, while the control
  // byte 1 is written as a hex escape of two digits.
  EXPECT_EQ(StringLiteral("a\"\\\n\t\x01z"), "\"a\\\"\\\\\\n\\t\\x01z\"");
}

// Deep nesting and long bodies: no recursion without bound, no blow-up.
TEST(Decompile, DeepNestingAndLongBodiesStayBounded) {
  std::vector<Hand> code;
  const int depth = 3000;
  for (int i = 0; i < depth; ++i) {
    code.push_back({PCD_PUSHSCRIPTVAR, {0}});
    // The first test jumps to 12000, the TERMINATE, and the last to 6002, just past the first pair
    // at 6000. Each test ends two instructions before the one around it, which gives 3000 properly
    // nested ifs.
    code.push_back({PCD_IFNOTGOTO, {4 * depth - 2 * i}});  // all to the matching end
  }
  for (int i = 0; i < depth; ++i) {
    // An increment between one end and the next keeps the levels apart. If the tests shared one
    // end they could be joined by &&, as in the short circuit case above.
    code.push_back({PCD_INCSCRIPTVAR, {1}});
    code.push_back({PCD_NOP, {}});
  }
  code.push_back({PCD_TERMINATE, {}});
  const auto start = std::chrono::steady_clock::now();
  const Result r = Decompile(code, {1});
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
  EXPECT_EQ(r.source.find("goto"), std::string::npos);
  // A long expression is cut into temporaries.
  std::vector<Hand> sum;
  // All 5000 values lie on the stack before the first ADD, which joins the last two, so the
  // additions nest to the right 4999 deep.
  for (int i = 0; i < 5000; ++i) sum.push_back({PCD_PUSHBYTE, {i % 7}});
  for (int i = 1; i < 5000; ++i) sum.push_back({PCD_ADD, {}});
  sum.push_back({PCD_ASSIGNSCRIPTVAR, {0}});
  const Result s = Decompile(sum);
  // A count above zero shows that the expression was cut; how many pieces it makes is left open.
  EXPECT_GT(s.tree.temporary_count, 0);
  // One print of many short-circuit items: the print stays open across
  // four blocks per item, and carrying it on costs no more for that.
  std::vector<Hand> print{{PCD_BEGINPRINT, {}}};
  for (int i = 0; i < 30000; ++i) {
    // The first item starts at 1, after the BEGINPRINT. Both tests go to at + 6 when false, where
    // 0 is pushed; when both are true, 1 is pushed and the GOTO leads to the PRINTNUMBER at at +
    // 7. The number has to be read before the insert makes the list longer.
    const int64_t at = static_cast<int64_t>(print.size());
    print.insert(print.end(), {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFNOTGOTO, {at + 6}}, {PCD_PUSHSCRIPTVAR, {1}},
                               {PCD_IFNOTGOTO, {at + 6}}, {PCD_PUSHBYTE, {1}}, {PCD_GOTO, {at + 7}},
                               {PCD_PUSHBYTE, {0}}, {PCD_PRINTNUMBER, {}}});
  }
  print.insert(print.end(), {{PCD_ENDPRINT, {}}, {PCD_TERMINATE, {}}});
  const auto print_start = std::chrono::steady_clock::now();
  Decompile(print, {2});
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - print_start).count(), 20.0);
}

}  // namespace
}  // namespace acs
