// The statement and expression tree of one decompiled body: what
// `skarvel --source` prints and `--source --json` writes, and what a tree
// interpreter runs.
//
// The tree is flat: every statement and expression lives in one vector of
// the body's BodyTree and refers to its children by index, so that a body
// of a million instructions, however deeply nested, is freed without
// recursion and walked with an explicit stack. Lists (children, case values,
// instruction offsets, text lines) are ranges of the tree's shared pools.
//
// Every instruction of the body stands in exactly one node's `offsets`: a
// constant is its PUSH, an operator its pcode, an `if` its conditional jump,
// a `while` its test's jump and the jump back, an unreachable or fallback
// block every instruction it shows. Instructions that leave no trace in
// the source (a GOTO that only joins, a DROP of a call statement's result,
// BEGINPRINT) stand in the statement they belong to.
//
// Evaluation order is the stack machine's: the children of an expression
// are evaluated first to last (the value pushed first is the first child).
// A statement's expressions are evaluated when the statement runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acs {

using NodeId = uint32_t;
constexpr NodeId NO_NODE = UINT32_MAX;

// A run of a pool: pool[begin .. begin + count).
struct Range {
  uint32_t begin = 0;
  uint32_t count = 0;
};

// Where a variable or array lives. Script variables are the body's own
// (parameters first: variable i < param_count is parameter i); temporaries
// are the decompiler's (tmpN, declared at the top of the body).
enum class Scope : uint8_t {
  Script,       // script or function variable (PUSHSCRIPTVAR ...)
  Map,          // map variable (PUSHMAPVAR ...)
  World,        // world variable
  Global,       // global variable
  ScriptArray,  // array of the body (PUSHSCRIPTARRAY ...)
  MapArray,
  WorldArray,
  GlobalArray,
  Temp,  // tmpN: a value the stack carried where no expression fits
};

enum class Operator : uint8_t {
  None,
  // Binary, both sides always evaluated (the pcodes):
  Add, Sub, Mul, Div, Mod,
  Eq, Ne, Lt, Gt, Le, Ge,
  LogicalAnd,  // ANDLOGICAL: 1 when both are non-zero; both sides are evaluated
  LogicalOr,   // ORLOGICAL
  BitAnd, BitOr, BitXor, Shl, Shr,
  // Short-circuit, rebuilt from jumps: the right side runs only when the
  // left side does not decide. Printed && and ||; the value is 0 or 1.
  ShortAnd, ShortOr,
  // Unary:
  Not,     // !  (NEGATELOGICAL)
  Negate,  // -  (UNARYMINUS)
  BitNot,  // ~  (NEGATEBINARY)
};

// How a constant is written; the value is the same int32 whatever the form.
enum class ConstantForm : uint8_t {
  Decimal,  // 42
  Fixed,    // 1.5: a 16.16 fixed-point value that flows into a fixed operation or f:
  String,   // "text": a string-table index whose text the module holds (`text`)
  Named,    // a name of a known constant (HUDMSG_PLAIN, CR_GOLD): `text`
};

enum class ExprKind : uint8_t {
  Constant,  // value; form; text for String and Named
  Variable,  // scope, index; name
  Element,   // scope (an array scope), index = the array; name; children: [subscript]
  Unary,     // op; children: [operand]
  Binary,    // op; children: [left, right]
  // An assignment used as a value or as a statement: op None for `=`, else
  // the operator of the compound form (`+=`); children: [target, value]
  // where target is a Variable or Element node. Its value is the value
  // stored.
  Assign,
  // ++ and --: op Add or Sub; prefix or not (`postfix`); children: [target].
  // The value is the one before (postfix) or after (prefix) the change.
  IncDec,
  // Calls. children: the arguments in source order (first pushed first).
  CallFunction,  // a module function: index = function number; name; value = 1 when it
                 // returns a value
  CallSpecial,   // a line special: index = special number; name ("" when none is known);
                 // postfix = true for LSPEC5RESULT (used as a value)
  CallBuiltin,   // a built-in with a pcode of its own: index = the pcode; name
  CallFunc,      // a built-in through CALLFUNC: index = its function index; name
  CallStack,     // CALLSTACK: children: the arguments, then the function reference
  FunctionRef,   // PUSHFUNCTION: index = function number; name
  // A print item: index = its pcode (PRINTSTRING, PRINTNUMBER ...), cast
  // letter in `value`; children: its value, or for the array forms the
  // array number and offset (2) or array, start, size (4)... as pushed.
  // Also a range of CreateTranslation (index TRANSLATIONRANGE1..3, value
  // 0): its arguments as pushed.
  PrintItem,
  StrParam,  // strparam(items): children are PrintItem nodes; SAVESTRING
};

struct Expr {
  ExprKind kind = ExprKind::Constant;
  Operator op = Operator::None;
  Scope scope = Scope::Script;
  ConstantForm form = ConstantForm::Decimal;
  bool postfix = false;
  int32_t value = 0;
  int32_t index = 0;
  uint32_t name = 0;  // into BodyTree::texts: a variable's, function's or constant's name; 0: ""
  Range children;     // into BodyTree::expr_children
  Range offsets;      // into BodyTree::offsets
};

enum class StmtKind : uint8_t {
  Block,      // body: statements
  Expression, // expr: a call, an assignment, an increment, evaluated for its effect
  If,         // expr: the condition; body: then; orelse: else (count 0: none)
  While,      // expr: condition; body. `while (c) s`
  Until,      // expr; body. `until (c) s`: runs while c is zero
  DoWhile,    // body; expr. `do s while (c);`
  DoUntil,    // body; expr. `do s until (c);`
  For,        // init (an expression or NO_NODE), expr (the condition), step, body
  Switch,     // expr: the value; body: Case statements in source order
  Case,       // values: the case values (int32, into BodyTree::values), is_default; body: statements
              // (falling through to the next case when the last does not leave)
  Break,
  Continue,
  Restart,
  Terminate,
  Suspend,
  Return,     // expr: the value, or NO_NODE
  // A print or hudmessage statement: index = its closing pcode (ENDPRINT,
  // ENDPRINTBOLD, ENDLOG, ENDHUDMESSAGE, ENDHUDMESSAGEBOLD); name = its
  // ACS name; items: PrintItem expressions (in `items`), then for the
  // hudmessages the arguments after the `;` (in `args`). CreateTranslation
  // is one too (index ENDTRANSLATION): items are the translation number (an
  // expression) and then its ranges (PrintItem nodes).
  Print,
  // A comment line of its own: `// skarvel: ...` (text). Runs as nothing.
  // The dispatcher, unwind and other notes are Comments before the code they
  // describe.
  Comment,
  // Code that no path reaches, printed as commented instructions: text
  // (the reason line), lines (the instruction lines). Runs as nothing.
  Unreachable,
  // Code the decompiler could not express (an unknown pcode, a stack
  // conflict, a computed jump with no known address): text (the reason),
  // lines (the instructions). Running it is outside the tree's meaning.
  Fallback,
  // The far-jump unwind test of one compiler after a call (see the
  // manual): text holds its description; runs as nothing when no far jump
  // is unwinding.
  UnwindCheck,
};

struct Stmt {
  StmtKind kind = StmtKind::Block;
  bool is_default = false;  // Case
  int32_t index = 0;       // Print: the closing pcode
  NodeId expr = NO_NODE;   // condition or value (see StmtKind)
  NodeId init = NO_NODE;   // For: the initial expression
  NodeId step = NO_NODE;   // For: the step expression
  uint32_t name = 0;       // Print: its name; into BodyTree::texts
  uint32_t text = 0;       // Comment, Unreachable, Fallback, UnwindCheck: the note
  Range body;              // statements, into BodyTree::stmt_children
  Range orelse;            // If: the else statements
  Range values;            // Case: into BodyTree::values
  Range items;             // Print: PrintItem expressions, into BodyTree::expr_children
  Range args;              // Print (hudmessage): the arguments after the `;`
  Range lines;             // Unreachable, Fallback: into BodyTree::texts
  Range offsets;           // into BodyTree::offsets
};

// Counts for reports and tests.
struct TreeCounts {
  int64_t dispatchers = 0;   // dispatcher loops
  int64_t unreachable = 0;   // unreachable blocks
  int64_t fallbacks = 0;     // fallback blocks
  int64_t temporaries = 0;   // tmpN declared
  int64_t gotostack_resolved = 0;    // GOTOSTACKs whose addresses were found
  int64_t gotostack_recognised = 0;  // GOTOSTACKs of the far-jump unwind path
  int64_t gotostack_unknown = 0;     // the others (each in a fallback)
};

struct BodyTree {
  std::vector<Stmt> stmts;
  std::vector<Expr> exprs;
  std::vector<NodeId> stmt_children;
  std::vector<NodeId> expr_children;
  std::vector<int32_t> values;
  std::vector<int64_t> offsets;
  std::vector<std::string> texts;  // texts[0] is ""
  NodeId root = NO_NODE;           // a Block
  // Declarations at the top of the body: script variables beyond the
  // parameters that the code uses (`int localN;`, N = the variable number),
  // and the temporaries tmp1 .. tmpN (Scope::Temp, index N).
  int32_t param_count = 0;     // script variables 0 .. param_count - 1 are the parameters
  int32_t local_count = 0;     // script variables 0 .. local_count - 1 are used or declared
  // The script variables beyond the parameters that the tree uses, ascending:
  // the ones declared (a hostile file may name variable 200000000 alone).
  std::vector<int32_t> locals;
  int32_t temporary_count = 0;
  // Script arrays the code uses, by number, with their largest known size.
  std::vector<int32_t> script_arrays;
  TreeCounts counts;
};

// The pieces of a tree, for readers of it.
inline const std::string& TextOf(const BodyTree& tree, uint32_t text) { return tree.texts[text]; }

}  // namespace acs
