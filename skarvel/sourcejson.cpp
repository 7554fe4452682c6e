#include "skarvel/sourcejson.h"

#include <cstring>
#include <string>
#include <vector>

#include "decompile/decompile.h"

namespace acs {
namespace {

// These strings are values in the JSON document, so changing one changes the output its readers
// match on. The switch has no default label, which lets a compiler that checks enum switches
// report a kind without a case; the empty string is reached only by a value outside the listed
// ones.
const char* StmtKindName(StmtKind kind) {
  switch (kind) {
    case StmtKind::Block: return "block";
    case StmtKind::Expression: return "expression";
    case StmtKind::If: return "if";
    case StmtKind::While: return "while";
    case StmtKind::Until: return "until";
    case StmtKind::DoWhile: return "dowhile";
    case StmtKind::DoUntil: return "dountil";
    case StmtKind::For: return "for";
    case StmtKind::Switch: return "switch";
    case StmtKind::Case: return "case";
    case StmtKind::Break: return "break";
    case StmtKind::Continue: return "continue";
    case StmtKind::Restart: return "restart";
    case StmtKind::Terminate: return "terminate";
    case StmtKind::Suspend: return "suspend";
    case StmtKind::Return: return "return";
    case StmtKind::Print: return "print";
    case StmtKind::Comment: return "comment";
    case StmtKind::Unreachable: return "unreachable";
    case StmtKind::Fallback: return "fallback";
    case StmtKind::UnwindCheck: return "unwindcheck";
  }
  return "";
}

const char* ExprKindName(ExprKind kind) {
  switch (kind) {
    case ExprKind::Constant: return "constant";
    case ExprKind::Variable: return "variable";
    case ExprKind::Element: return "element";
    case ExprKind::Unary: return "unary";
    case ExprKind::Binary: return "binary";
    case ExprKind::Assign: return "assign";
    case ExprKind::IncDec: return "incdec";
    case ExprKind::CallFunction: return "callfunction";
    case ExprKind::CallSpecial: return "callspecial";
    case ExprKind::CallBuiltin: return "callbuiltin";
    case ExprKind::CallFunc: return "callfunc";
    case ExprKind::CallStack: return "callstack";
    case ExprKind::FunctionRef: return "functionref";
    case ExprKind::PrintItem: return "printitem";
    case ExprKind::StrParam: return "strparam";
  }
  return "";
}

// The written word can differ from the enumerator: Temp becomes "temporary".
const char* ScopeName(Scope scope) {
  switch (scope) {
    case Scope::Script: return "script";
    case Scope::Map: return "map";
    case Scope::World: return "world";
    case Scope::Global: return "global";
    case Scope::ScriptArray: return "scriptarray";
    case Scope::MapArray: return "maparray";
    case Scope::WorldArray: return "worldarray";
    case Scope::GlobalArray: return "globalarray";
    case Scope::Temp: return "temporary";
  }
  return "";
}

const char* FormName(ConstantForm form) {
  switch (form) {
    case ConstantForm::Decimal: return "decimal";
    case ConstantForm::Fixed: return "fixed";
    case ConstantForm::String: return "string";
    case ConstantForm::Named: return "named";
  }
  return "";
}

// The length comes from the string itself, so a zero byte inside the text does not cut it short.
void JsonText(JsonWriter& json, const std::string& text) { JsonString(json, text.data(), text.size()); }
// For the fixed words of the tables above; strlen needs a non-null, terminated string.
void Name(JsonWriter& json, const char* text) { JsonString(json, text, std::strlen(text)); }

// Positions in the two arrays of the nodes the root reaches, in the order
// they are written: statements and expressions each numbered from 0.
struct Numbering {
  // Indexed by a node's id in the tree, giving its written position.
  std::vector<uint32_t> stmt, expr;  // NO_NODE: not written
  // The inverse of the vectors above, indexed by position: stmts[stmt[s]] == s for each numbered
  // statement s, and likewise for expressions.
  std::vector<NodeId> stmts, exprs;  // in order
};

// Numbers nodes breadth first, using the growing lists as their own work queues, so a deeply
// nested body needs no recursion. If the root is node 5 with the body {2, 3}, then stmts becomes
// {5, 2, 3} and stmt[5], stmt[2] and stmt[3] become 0, 1 and 2. Nodes the root does not reach keep
// NO_NODE and are not written.
Numbering Number(const BodyTree& tree) {
  Numbering n;
  n.stmt.assign(tree.stmts.size(), NO_NODE);
  n.expr.assign(tree.exprs.size(), NO_NODE);
  // An absent expression is skipped, since a statement may leave expr, init or step unset. A node
  // met again keeps its first number, so it is written once and the walk ends even if nodes are
  // shared.
  auto addexpr = [&](NodeId e) {
    if (e != NO_NODE && n.expr[e] == NO_NODE) {
      n.expr[e] = static_cast<uint32_t>(n.exprs.size());
      n.exprs.push_back(e);
    }
  };
  auto addstmt = [&](NodeId s) {
    if (n.stmt[s] == NO_NODE) {
      n.stmt[s] = static_cast<uint32_t>(n.stmts.size());
      n.stmts.push_back(s);
    }
  };
  // A tree without a root leaves both lists empty.
  if (tree.root == NO_NODE) return n;
  addstmt(tree.root);
  // Goes by index and reads the size anew each round because addstmt appends to the list being
  // walked, which would invalidate iterators. The reference s stays good, as it points into the
  // tree and not into the list.
  for (size_t k = 0; k < n.stmts.size(); ++k) {
    const Stmt& s = tree.stmts[n.stmts[k]];
    for (uint32_t i = 0; i < s.body.count; ++i) addstmt(tree.stmt_children[s.body.begin + i]);
    for (uint32_t i = 0; i < s.orelse.count; ++i) addstmt(tree.stmt_children[s.orelse.begin + i]);
  }
  // Runs after all statements are numbered and seeds the expression list with those that
  // statements hold directly; the loop below then adds their descendants.
  for (NodeId s : n.stmts) {
    const Stmt& st = tree.stmts[s];
    addexpr(st.expr);
    addexpr(st.init);
    addexpr(st.step);
    for (uint32_t i = 0; i < st.items.count; ++i) addexpr(tree.expr_children[st.items.begin + i]);
    for (uint32_t i = 0; i < st.args.count; ++i) addexpr(tree.expr_children[st.args.begin + i]);
  }
  for (size_t k = 0; k < n.exprs.size(); ++k) {
    const Expr& e = tree.exprs[n.exprs[k]];
    for (uint32_t i = 0; i < e.children.count; ++i) addexpr(tree.expr_children[e.children.begin + i]);
  }
  return n;
}

// A Range is a begin and a count into a pool shared by the whole tree, so begin 4 and count 2
// writes offsets[4] and offsets[5].
void Offsets(JsonWriter& json, const BodyTree& tree, Range r) {
  JsonKey(json, "offsets");
  JsonBeginArray(json);
  for (uint32_t i = 0; i < r.count; ++i) JsonInt(json, tree.offsets[r.begin + i]);
  JsonEndArray(json);
}

// Writes the expression's position, or null when there is none, so the key is present either way.
// The key is taken as an array reference so that JsonKey receives the array and not a decayed
// pointer.
template <size_t N>
void ExprRef(JsonWriter& json, const char (&key)[N], const Numbering& n, NodeId e) {
  JsonKey(json, key);
  if (e == NO_NODE) {
    JsonNull(json);
  } else {
    JsonInt(json, n.expr[e]);
  }
}

// Writes written positions, not node ids. The pool and the number vector must belong together:
// stmt_children with n.stmt, expr_children with n.expr. An empty range gives an empty array.
template <size_t N>
void List(JsonWriter& json, const char (&key)[N], const std::vector<NodeId>& pool, Range r,
          const std::vector<uint32_t>& number) {
  JsonKey(json, key);
  JsonBeginArray(json);
  for (uint32_t i = 0; i < r.count; ++i) JsonInt(json, number[pool[r.begin + i]]);
  JsonEndArray(json);
}

// Every statement has "kind" and "offsets"; the switch adds the members that its kind uses. A
// member that applies but is empty is still written, such as "else" as [] for an if without one.
void Statement(JsonWriter& json, const BodyTree& tree, const Numbering& n, const Stmt& s) {
  JsonBeginObject(json);
  JsonKey(json, "kind");
  Name(json, StmtKindName(s.kind));
  Offsets(json, tree, s.offsets);
  switch (s.kind) {
    case StmtKind::Block: List(json, "body", tree.stmt_children, s.body, n.stmt); break;
    case StmtKind::Expression: ExprRef(json, "expression", n, s.expr); break;
    case StmtKind::If:
      ExprRef(json, "condition", n, s.expr);
      List(json, "then", tree.stmt_children, s.body, n.stmt);
      List(json, "else", tree.stmt_children, s.orelse, n.stmt);
      break;
    case StmtKind::While:
    case StmtKind::Until:
    case StmtKind::DoWhile:
    case StmtKind::DoUntil:
      ExprRef(json, "condition", n, s.expr);
      List(json, "body", tree.stmt_children, s.body, n.stmt);
      break;
    case StmtKind::For:
      ExprRef(json, "init", n, s.init);
      ExprRef(json, "condition", n, s.expr);
      ExprRef(json, "step", n, s.step);
      List(json, "body", tree.stmt_children, s.body, n.stmt);
      break;
    case StmtKind::Switch:
      ExprRef(json, "value", n, s.expr);
      List(json, "cases", tree.stmt_children, s.body, n.stmt);
      break;
    case StmtKind::Case:
      JsonKey(json, "values");
      JsonBeginArray(json);
      // Case values are the numbers themselves, not positions in an array.
      for (uint32_t i = 0; i < s.values.count; ++i) JsonInt(json, tree.values[s.values.begin + i]);
      JsonEndArray(json);
      JsonKey(json, "default");
      JsonBool(json, s.is_default);
      List(json, "body", tree.stmt_children, s.body, n.stmt);
      break;
    case StmtKind::Return: ExprRef(json, "value", n, s.expr); break;
    case StmtKind::Print:
      JsonKey(json, "name");
      JsonText(json, TextOf(tree, s.name));
      JsonKey(json, "pcode");
      JsonInt(json, s.index);
      List(json, "items", tree.expr_children, s.items, n.expr);
      List(json, "arguments", tree.expr_children, s.args, n.expr);
      break;
    case StmtKind::Comment:
    case StmtKind::UnwindCheck:
      JsonKey(json, "text");
      JsonText(json, TextOf(tree, s.text));
      break;
    case StmtKind::Unreachable:
    case StmtKind::Fallback:
      JsonKey(json, "text");
      JsonText(json, TextOf(tree, s.text));
      JsonKey(json, "lines");
      JsonBeginArray(json);
      // The range indexes the texts pool directly, one entry per line, whereas the single text
      // above goes through TextOf.
      for (uint32_t i = 0; i < s.lines.count; ++i) JsonText(json, tree.texts[s.lines.begin + i]);
      JsonEndArray(json);
      break;
    // The remaining kinds, such as break and terminate, carry nothing beyond kind and offsets.
    default: break;
  }
  JsonEndObject(json);
}

void Expression(JsonWriter& json, const BodyTree& tree, const Numbering& n, const Expr& e) {
  JsonBeginObject(json);
  JsonKey(json, "kind");
  Name(json, ExprKindName(e.kind));
  Offsets(json, tree, e.offsets);
  switch (e.kind) {
    case ExprKind::Constant:
      JsonKey(json, "value");
      JsonInt(json, e.value);
      JsonKey(json, "form");
      Name(json, FormName(e.form));
      // The raw value is written for every form; only these two forms add a text, read from
      // e.name.
      if (e.form == ConstantForm::String || e.form == ConstantForm::Named) {
        JsonKey(json, "text");
        JsonText(json, TextOf(tree, e.name));
      }
      break;
    case ExprKind::Variable:
    case ExprKind::Element:
      JsonKey(json, "scope");
      Name(json, ScopeName(e.scope));
      JsonKey(json, "index");
      JsonInt(json, e.index);
      JsonKey(json, "name");
      // A temporary's name is built from its index, so index 3 gives "tmp3"; other scopes take
      // theirs from the tree.
      JsonText(json, e.scope == Scope::Temp ? "tmp" + std::to_string(e.index) : TextOf(tree, e.name));
      break;
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Assign:
    case ExprKind::IncDec:
      JsonKey(json, "operator");
      if (e.kind == ExprKind::Assign) {
        // Assign holds only the operator part, so one whose text is "+" is written "+=".
        JsonText(json, std::string(OperatorText(e.op)) + "=");
      } else if (e.kind == ExprKind::IncDec) {
        // Add means increment; any other operator here is written as a decrement.
        Name(json, e.op == Operator::Add ? "++" : "--");
      } else {
        Name(json, OperatorText(e.op));
      }
      if (e.kind == ExprKind::Binary) {
        JsonKey(json, "shortcircuit");
        JsonBool(json, e.op == Operator::ShortAnd || e.op == Operator::ShortOr);
      }
      if (e.kind == ExprKind::IncDec) {
        JsonKey(json, "postfix");
        JsonBool(json, e.postfix);
      }
      break;
    case ExprKind::CallFunction:
    case ExprKind::CallSpecial:
    case ExprKind::CallBuiltin:
    case ExprKind::CallFunc:
    case ExprKind::CallStack:
    case ExprKind::FunctionRef:
      JsonKey(json, "index");
      JsonInt(json, e.index);
      JsonKey(json, "name");
      JsonText(json, TextOf(tree, e.name));
      if (e.kind == ExprKind::CallSpecial) {
        JsonKey(json, "result");
        // For a special call the postfix field is reused as the "result" flag.
        JsonBool(json, e.postfix);
      }
      break;
    case ExprKind::PrintItem:
      JsonKey(json, "pcode");
      JsonInt(json, e.index);
      JsonKey(json, "cast");
      // The cast is a character code held in value, with 0 for no cast: 100 is written as the
      // one-character string "d" in ASCII.
      if (e.value != 0) {
        const char cast = static_cast<char>(e.value);
        JsonString(json, &cast, 1);
      } else {
        JsonNull(json);
      }
      break;
    case ExprKind::StrParam: break;
  }
  // Written for every kind, even without children, so operands and arguments are found under one
  // key.
  List(json, "children", tree.expr_children, e.children, n.expr);
  JsonEndObject(json);
}

}  // namespace

// The caller must have an object open, because the first thing written is a key.
void WriteSourceTree(JsonWriter& json, const BodyTree& tree) {
  const Numbering n = Number(tree);
  JsonKey(json, "source");
  JsonBeginObject(json);
  JsonKey(json, "root");
  // Number adds the root before any other statement, so its position is 0.
  JsonInt(json, 0);
  JsonKey(json, "locals");
  JsonBeginArray(json);
  for (const int32_t v : tree.locals) JsonText(json, ScriptVariableName(v, tree.param_count));
  JsonEndArray(json);
  JsonKey(json, "temporaries");
  JsonInt(json, tree.temporary_count);
  JsonKey(json, "dispatcher");
  // The count is reduced to a flag.
  JsonBool(json, tree.counts.dispatchers > 0);
  JsonKey(json, "statements");
  JsonBeginArray(json);
  // Walks n.stmts and not tree.stmts: array positions must match the numbers already used in
  // references, and unreached nodes must stay out.
  for (NodeId s : n.stmts) Statement(json, tree, n, tree.stmts[s]);
  JsonEndArray(json);
  JsonKey(json, "expressions");
  JsonBeginArray(json);
  for (NodeId e : n.exprs) Expression(json, tree, n, tree.exprs[e]);
  JsonEndArray(json);
  JsonEndObject(json);
}

}  // namespace acs
