// The facts of one body, in process: which pushed values are string
// indexes, and which targets are labels.
#include "analysis/instructions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "writer/objwriter.h"
#include "format/pcodes.h"

namespace acs {
namespace {

using acs::BodyFacts;
using acs::StringUse;

// A jump operand is an absolute file offset, so it depends on the sizes of the instructions before
// it: PUSHNUMBER with its operand takes 8 bytes, PRINTSTRING 4.
struct Op {
  int pcode;
  std::vector<int64_t> operands;
};

// A big-encoding body from file offset 8, each instruction's offset noted.
struct Body {
  std::string file;
  // Parallel to the ops given to Assemble; the case table test leaves it empty, since FactsOf
  // reads only `file`.
  std::vector<int64_t> offsets;
};

Body Assemble(const std::vector<Op>& ops) {
  CodeWriter code{false, std::string(8, '\0')};  // the header's room
  Body body;
  for (const Op& op : ops) {
    // Taken before the instruction is written, so it is where the instruction starts. The 8 filler
    // bytes count, which makes the first offset 8 and lets these offsets serve as jump targets.
    body.offsets.push_back(static_cast<int64_t>(code.bytes.size()));
    EmitWords(code, op.pcode, op.operands);
  }
  body.file = code.bytes;
  return body;
}

// The body ends by the end-of-body rule, or at `end` when one is given.
BodyFacts FactsOf(const Body& body, int64_t end = -1) {
  const ByteSource source = MemorySource(body.file.data(), body.file.size());
  Cursor code = OpenCursor(source);
  Cursor lookup = OpenCursor(source);
  acs::Module module;
  module.encoding = ENCODING_BIG;
  acs::ModuleReader reader = acs::OpenModuleReader(module, code, lookup);
  acs::BodyRef ref;
  ref.extent = {8, end};
  BodyFacts facts;
  // A failure is recorded without stopping, so the caller still gets `facts` and its own checks
  // run too.
  EXPECT_TRUE(acs::CollectBodyFacts(reader, ref, &facts));
  return facts;
}

// (instruction number, value) of every string use.
std::vector<std::pair<int, int>> UsesOf(const std::vector<Op>& ops) {
  const Body body = Assemble(ops);
  std::vector<std::pair<int, int>> uses;
  for (const StringUse& use : FactsOf(body).strings) {
    // Turns the use's file offset back into an instruction number, so the cases need not spell out
    // offsets. The search counts on use.offset being the start of one of the ops.
    int i = 0;
    while (body.offsets[static_cast<size_t>(i)] != use.offset) i++;
    // The value is a position among what the instruction pushes or carries, not the string index:
    // for PUSH2BYTES 2, 5 the pair {0, 0} means the 2.
    uses.push_back({i, use.value});
  }
  return uses;
}

using Uses = std::vector<std::pair<int, int>>;

// The expected pairs must stand in the order the uses are reported, since the vectors compare
// element by element. In the CALLFUNC 3, 39 case the string is the first of three arguments, so
// the 7 and the map variable are passed over to reach instruction 0. In the case with two ways,
// target 48 is the push of 4 and target 64 is the read of the local, which both stores reach.
TEST(BodyFacts, StringUsesFoundByWalkingBackOverPlainPushes) {
  const struct {
    const char* what;
    std::vector<Op> ops;
    Uses uses;
  } cases[] = {
      {"the top of the stack",
       {{PCD_PUSHNUMBER, {7}}, {PCD_PRINTSTRING, {}}, {PCD_TERMINATE, {}}},
       {{0, 0}}},
      {"below the amount, through TAGSTRING (one use for both takers)",
       {{PCD_PUSHNUMBER, {1}}, {PCD_TAGSTRING, {}}, {PCD_PUSHNUMBER, {1}}, {PCD_GIVEINVENTORY, {}},
        {PCD_TERMINATE, {}}},
       {{0, 0}}},
      {"the walk passes TAGSTRING: the item under a tagged value",
       {{PCD_PUSHNUMBER, {1}}, {PCD_PUSHNUMBER, {9}}, {PCD_TAGSTRING, {}}, {PCD_GIVEINVENTORY, {}},
        {PCD_TERMINATE, {}}},
       {{0, 0}, {1, 0}}},
      {"a variable push counts as one value",
       {{PCD_PUSHNUMBER, {4}}, {PCD_PUSHMAPVAR, {0}}, {PCD_PUSHNUMBER, {7}},
        {PCD_CALLFUNC, {3, 39}}, {PCD_TERMINATE, {}}},
       {{0, 0}}},
      {"the string is a variable: nothing to show",
       {{PCD_PUSHSCRIPTVAR, {0}}, {PCD_PRINTSTRING, {}}, {PCD_TERMINATE, {}}},
       {}},
      {"a computed value is no index",
       {{PCD_PUSHNUMBER, {2}}, {PCD_PUSHNUMBER, {3}}, {PCD_ADD, {}}, {PCD_PRINTSTRING, {}},
        {PCD_TERMINATE, {}}},
       {}},
      {"the first of two pushed bytes",
       {{PCD_PUSH2BYTES, {2, 5}}, {PCD_TAKEINVENTORY, {}}, {PCD_TERMINATE, {}}},
       {{0, 0}}},
      {"operands of DIRECT pcodes",
       {{PCD_SETFONTDIRECT, {3}}, {PCD_CHANGEFLOORDIRECT, {1, 2}}, {PCD_TERMINATE, {}}},
       {{0, 0}, {1, 1}}},
      {"CALLFUNC with no argument where the string would be",
       {{PCD_PUSHNUMBER, {4}}, {PCD_CALLFUNC, {0, 39}}, {PCD_TERMINATE, {}}},
       {}},
      {"a built-in function that takes no string",
       {{PCD_PUSHNUMBER, {4}}, {PCD_CALLFUNC, {1, 48}}, {PCD_TERMINATE, {}}},
       {}},
      {"two strings of one pcode",
       {{PCD_PUSHNUMBER, {1}}, {PCD_PUSHNUMBER, {2}}, {PCD_CHANGESKY, {}}, {PCD_TERMINATE, {}}},
       {{0, 0}, {1, 0}}},
      {"both arguments of a built-in function that takes two strings: SetCVarString(cvar, value)",
       {{PCD_PUSHNUMBER, {1}}, {PCD_PUSHNUMBER, {2}}, {PCD_CALLFUNC, {2, 57}}, {PCD_TERMINATE, {}}},
       {{0, 0}, {1, 0}}},
      // The look-back stops at the DUP; the value flow follows the copy
      // to the value it copies.
      {"a deep argument beyond a non-push: the value flow goes on",
       {{PCD_PUSHNUMBER, {5}}, {PCD_DUP, {}}, {PCD_PUSHNUMBER, {0}}, {PCD_PUSHNUMBER, {0}},
        {PCD_PUSHNUMBER, {0}}, {PCD_SPAWNSPOT, {}}, {PCD_TERMINATE, {}}},
       {{0, 0}}},
      {"a string kept in a local and printed: the flow finds the store, the later one only",
       {{PCD_PUSHNUMBER, {3}}, {PCD_ASSIGNSCRIPTVAR, {0}}, {PCD_PUSHNUMBER, {4}}, {PCD_ASSIGNSCRIPTVAR, {0}},
        {PCD_PUSHSCRIPTVAR, {0}}, {PCD_PRINTSTRING, {}}, {PCD_TERMINATE, {}}},
       {{2, 0}}},
      {"a local stored on two ways: both constants",
       {{PCD_PUSHMAPVAR, {0}}, {PCD_IFNOTGOTO, {48}}, {PCD_PUSHNUMBER, {3}}, {PCD_ASSIGNSCRIPTVAR, {0}},
        {PCD_GOTO, {64}}, {PCD_PUSHNUMBER, {4}}, {PCD_ASSIGNSCRIPTVAR, {0}}, {PCD_PUSHSCRIPTVAR, {0}},
        {PCD_PRINTSTRING, {}}, {PCD_TERMINATE, {}}},
       {{2, 0}, {5, 0}}},
      {"a map variable stored before a call: the call may store another",
       {{PCD_PUSHNUMBER, {3}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_PUSHNUMBER, {1}}, {PCD_DELAY, {}},
        {PCD_PUSHMAPVAR, {0}}, {PCD_PRINTSTRING, {}}, {PCD_TERMINATE, {}}},
       {}},
      {"a map variable stored just before: the stored constant",
       {{PCD_PUSHNUMBER, {3}}, {PCD_ASSIGNMAPVAR, {0}}, {PCD_PUSHMAPVAR, {0}}, {PCD_SETFONT, {}},
        {PCD_TERMINATE, {}}},
       {{0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(UsesOf(c.ops), c.uses) << c.what;
}

// The IFGOTO at 28 can reach PRINTSTRING at 16 without running the push at 8, so the pushed 1 is
// not certain to be the value printed.
TEST(BodyFacts, AJumpIntoTheCodeBetweenPushAndTakerDropsTheUse) {
  // 8: PUSHNUMBER 1; 16: PRINTSTRING (a loop comes back here); ...
  const std::vector<Op> ops = {{PCD_PUSHNUMBER, {1}}, {PCD_PRINTSTRING, {}},
                               {PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFGOTO, {16}}, {PCD_TERMINATE, {}}};
  EXPECT_EQ(UsesOf(ops), Uses{});
  // The same jump to the push itself leaves the push and its taker together.
  const std::vector<Op> to_push = {{PCD_PUSHNUMBER, {1}}, {PCD_PRINTSTRING, {}},
                                  {PCD_PUSHSCRIPTVAR, {0}}, {PCD_IFGOTO, {8}}, {PCD_TERMINATE, {}}};
  // Jumping to 8 runs the push again before each print, so the use is kept.
  EXPECT_EQ(UsesOf(to_push), (Uses{{0, 0}}));
}

TEST(BodyFacts, LabelsAreTheTargetsThatAreInstructionsNumberedByPosition) {
  // 8: IFNOTGOTO 36; 16: GOTO 12 (inside the first instruction); 24: NOP;
  // 28: GOTO 24 (back: L1); 36: TERMINATE (L2).
  const Body body = Assemble({{PCD_IFNOTGOTO, {36}}, {PCD_GOTO, {12}}, {PCD_NOP, {}},
                              {PCD_GOTO, {24}}, {PCD_TERMINATE, {}}});
  // The targets are written by hand for this layout, so another layout stops the test here instead
  // of giving misleading label results.
  ASSERT_EQ(body.offsets, (std::vector<int64_t>{8, 16, 24, 28, 36}));
  const BodyFacts facts = FactsOf(body);
  EXPECT_EQ(facts.labels.labels, (std::vector<int64_t>{24, 36}));
  // Numbers start at 1 and follow file order, not order of reference: the first instruction names
  // 36, yet 36 is label 2.
  EXPECT_EQ(acs::LabelNumber(facts.labels, 24), 1);
  EXPECT_EQ(acs::LabelNumber(facts.labels, 36), 2);
  // Zero means no label: 12 falls on the operand of the instruction at 8.
  EXPECT_EQ(acs::LabelNumber(facts.labels, 12), 0);
  // The end is one past the last instruction: TERMINATE at 36 takes 4 bytes.
  EXPECT_EQ(facts.labels.end, 40);
}

TEST(BodyFacts, CaseTableTargetsInsideTheBodyAreLabels) {
  // 8: PUSHNUMBER 5; 16: CASEGOTOSORTED, table at 20: 3 cases; 48: NOP;
  // 52: TERMINATE. Targets 52, 48 and one far away.
  CodeWriter code{false, std::string(8, '\0')};
  EmitWords(code, PCD_PUSHNUMBER, {5});
  EmitPcode(code, PCD_CASEGOTOSORTED);
  EmitAlign(code);
  // The count, then a value and a target for each case: 1 to 52, 2 to 48, 3 to 1000000. These
  // seven 4-byte words fill 20 to 48, which is why the NOP starts at 48.
  for (int64_t v : {3, 1, 52, 2, 48, 3, 1000000}) EmitInt(code, v);
  EmitWords(code, PCD_NOP, {});
  EmitWords(code, PCD_TERMINATE, {});
  const Body body{code.bytes, {}};
  const BodyFacts facts = FactsOf(body, static_cast<int64_t>(code.bytes.size()));
  // The labels come in offset order, not case order; 1000000 lies outside the body, 8 to 56, and
  // gives none.
  EXPECT_EQ(facts.labels.labels, (std::vector<int64_t>{48, 52}));
}

}  // namespace
}  // namespace acs
