// The source printer: the statement tree as ACS text. The one part of the
// decompiler that writes text, into a string. Names (of the module's
// functions and variables, which hold whatever bytes the file gives) are
// written in their printed form, so that none can end or forge a line.
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "decompile/decompile.h"
#include "format/pcodes.h"
#include "textout/printablename.h"

namespace acs {
namespace {

// C's precedence, which ACS follows: higher binds tighter.
int Precedence(const BodyTree& tree, const Expr& e) {
  (void)tree;
  switch (e.kind) {
    case ExprKind::Assign: return 1;
    case ExprKind::Binary:
      switch (e.op) {
        case Operator::LogicalOr:
        case Operator::ShortOr: return 2;
        case Operator::LogicalAnd:
        case Operator::ShortAnd: return 3;
        case Operator::BitOr: return 4;
        case Operator::BitXor: return 5;
        case Operator::BitAnd: return 6;
        case Operator::Eq:
        case Operator::Ne: return 7;
        case Operator::Lt:
        case Operator::Gt:
        case Operator::Le:
        case Operator::Ge: return 8;
        case Operator::Shl:
        case Operator::Shr: return 9;
        case Operator::Add:
        case Operator::Sub: return 10;
        default: return 11;
      }
    case ExprKind::Unary: return 12;
    case ExprKind::IncDec: return e.postfix ? 13 : 12;
    default: return 14;
  }
}


void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// Whether a variable's name is one the decompiler makes ("arg2",
// "worldvar3", "localarray1": letters and digits that need no escape) rather
// than one the file gives (map variables and arrays).
bool MadeName(Scope scope) { return scope != Scope::Map && scope != Scope::MapArray; }

// A name, in its printed form (a made one is already).
void AppendName(std::string& out, const std::string& name, bool made) {
  if (made) {
    out += name;
  } else {
    AppendPrintableName(out, name);
  }
}

struct Printer {
  const BodyTree& tree;
  std::string out;
};

NodeId Child(const BodyTree& tree, const Expr& e, uint32_t k) { return tree.expr_children[e.children.begin + k]; }

void Expression(Printer& p, NodeId id, int context);

void Wrapped(Printer& p, NodeId id, int least) {
  const Expr& e = p.tree.exprs[id];
  if (Precedence(p.tree, e) < least) {
    p.out += '(';
    Expression(p, id, 0);
    p.out += ')';
  } else {
    Expression(p, id, least);
  }
}

void Arguments(Printer& p, Range r, const std::vector<NodeId>& pool) {
  for (uint32_t k = 0; k < r.count; ++k) {
    if (k > 0) p.out += ", ";
    Expression(p, pool[r.begin + k], 0);
  }
}

// A range of CreateTranslation: a:b=c:d, a:b=[r,g,b]:[r,g,b], a:b=%[r,g,b]:[r,g,b].
void RangeText(Printer& p, const Expr& e) {
  const uint32_t n = e.children.count;
  auto arg = [&](uint32_t k) {
    if (k < n) Expression(p, Child(p.tree, e, k), 0);
  };
  arg(0);
  p.out += ':';
  arg(1);
  p.out += '=';
  if (e.index == PCD_TRANSLATIONRANGE1) {
    arg(2);
    p.out += ':';
    arg(3);
    return;
  }
  if (e.index == PCD_TRANSLATIONRANGE3) p.out += '%';
  for (uint32_t group = 0; group < 2; ++group) {
    if (group > 0) p.out += ':';
    p.out += '[';
    for (uint32_t k = 0; k < 3; ++k) {
      if (k > 0) p.out += ',';
      arg(2 + 3 * group + k);
    }
    p.out += ']';
  }
}

void PrintItemText(Printer& p, const Expr& e) {
  if (e.index == PCD_TRANSLATIONRANGE1 || e.index == PCD_TRANSLATIONRANGE2 || e.index == PCD_TRANSLATIONRANGE3) {
    RangeText(p, e);
    return;
  }
  p.out += static_cast<char>(e.value);
  p.out += ':';
  if (e.children.count == 1) {
    Expression(p, Child(p.tree, e, 0), 0);
    return;
  }
  p.out += '(';
  Arguments(p, e.children, p.tree.expr_children);
  p.out += ')';
}

void ConstantText(Printer& p, const Expr& e) {
  switch (e.form) {
    case ConstantForm::Decimal: AppendNumber(p.out, e.value); return;
    case ConstantForm::Fixed: p.out += FixedText(e.value); return;
    case ConstantForm::String: AppendStringLiteral(p.out, TextOf(p.tree, e.name)); return;
    case ConstantForm::Named: AppendPrintableName(p.out, TextOf(p.tree, e.name)); return;
  }
}

void Expression(Printer& p, NodeId id, int context) {
  (void)context;
  const BodyTree& tree = p.tree;
  const Expr& e = tree.exprs[id];
  const int prec = Precedence(tree, e);
  switch (e.kind) {
    case ExprKind::Constant: ConstantText(p, e); return;
    case ExprKind::Variable:
      if (e.scope == Scope::Temp) {
        p.out += "tmp";
        AppendNumber(p.out, e.index);
      } else {
        AppendName(p.out, TextOf(tree, e.name), MadeName(e.scope));
      }
      return;
    case ExprKind::Element:
      AppendName(p.out, TextOf(tree, e.name), MadeName(e.scope));
      p.out += '[';
      Expression(p, Child(tree, e, 0), 0);
      p.out += ']';
      return;
    case ExprKind::Unary: {
      p.out += OperatorText(e.op);
      const size_t operand = p.out.size();
      Wrapped(p, Child(tree, e, 0), prec);
      // "- -5" and "--x" would read as other tokens.
      const bool clash = e.op == Operator::Negate && p.out.size() > operand &&
                         (p.out[operand] == '-' || p.out[operand] == '+');
      if (clash) {
        p.out.insert(operand, 1, '(');
        p.out += ')';
      }
      return;
    }
    case ExprKind::Binary: {
      Wrapped(p, Child(tree, e, 0), prec);
      p.out += ' ';
      p.out += OperatorText(e.op);
      p.out += ' ';
      // a && (b && c) is (a && b) && c: the joined conditions need no
      // parentheses to the right.
      const Expr& right = tree.exprs[Child(tree, e, 1)];
      const bool joined = (e.op == Operator::ShortAnd || e.op == Operator::ShortOr) && right.kind == ExprKind::Binary &&
                          right.op == e.op;
      Wrapped(p, Child(tree, e, 1), joined ? prec : prec + 1);
      return;
    }
    case ExprKind::Assign:
      Expression(p, Child(tree, e, 0), 0);
      p.out += ' ';
      p.out += OperatorText(e.op);
      p.out += "= ";
      Wrapped(p, Child(tree, e, 1), prec);
      return;
    case ExprKind::IncDec: {
      const char* op = e.op == Operator::Add ? "++" : "--";
      if (!e.postfix) p.out += op;
      Wrapped(p, Child(tree, e, 0), 13);
      if (e.postfix) p.out += op;
      return;
    }
    case ExprKind::CallFunction:
    case ExprKind::CallSpecial:
    case ExprKind::CallBuiltin:
    case ExprKind::CallFunc:
    case ExprKind::CallStack:
      AppendPrintableName(p.out, TextOf(tree, e.name));
      p.out += '(';
      Arguments(p, e.children, tree.expr_children);
      p.out += ')';
      return;
    case ExprKind::FunctionRef:
      p.out += "_func";
      p.out += std::to_string(static_cast<int64_t>(e.index) + 1);
      return;
    case ExprKind::PrintItem: PrintItemText(p, e); return;
    case ExprKind::StrParam:
      p.out += "StrParam(";
      for (uint32_t k = 0; k < e.children.count; ++k) {
        if (k > 0) p.out += ", ";
        Expression(p, Child(tree, e, k), 0);
      }
      p.out += ')';
      return;
  }
}

// Indentation stops deepening at a fixed depth, so that the text of a very
// deeply nested body stays in proportion to its code.
void Indent(Printer& p, int level) { p.out.append(2 * static_cast<size_t>(level < 40 ? level : 40), ' '); }

void Statements(Printer& p, Range r, int level);

// A line of pieces, each written where it goes (no line is built apart).
void Line(Printer& p, int level, std::initializer_list<std::string_view> pieces) {
  Indent(p, level);
  for (const std::string_view piece : pieces) p.out.append(piece.data(), piece.size());
  p.out += '\n';
}

// "HEAD EXPR TAIL" of a statement's head or tail: "while (c)", "} until (c);".
void Around(Printer& p, const char* head, NodeId expr, const char* tail) {
  p.out += head;
  Expression(p, expr, 0);
  p.out += tail;
}

// A block whose head line, up to the brace, `head` writes.
template <typename Head> void Block(Printer& p, Head&& head, Range body, int level) {
  Indent(p, level);
  head();
  p.out += " {\n";
  Statements(p, body, level + 1);
}

void CommentLines(Printer& p, const Stmt& s, int level) {
  Line(p, level, {"// ", TextOf(p.tree, s.text)});
  for (uint32_t k = 0; k < s.lines.count; ++k) Line(p, level, {"//   ", p.tree.texts[s.lines.begin + k]});
}

void IfStatement(Printer& p, const Stmt& s, int level) {
  const BodyTree& tree = p.tree;
  // An else that holds one `if` alone is written `else if`, however long
  // the chain, without recursion.
  Indent(p, level);
  const Stmt* cur = &s;
  for (;;) {
    Around(p, "if (", cur->expr, ") {\n");
    Statements(p, cur->body, level + 1);
    Indent(p, level);
    p.out += '}';
    if (cur->orelse.count == 0) break;
    p.out += " else ";
    const Stmt& inner = tree.stmts[tree.stmt_children[cur->orelse.begin]];
    if (cur->orelse.count == 1 && inner.kind == StmtKind::If) {
      cur = &inner;
      continue;
    }
    p.out += "{\n";
    Statements(p, cur->orelse, level + 1);
    Indent(p, level);
    p.out += '}';
    break;
  }
  p.out += '\n';
}

void PrintStatement(Printer& p, const Stmt& s, int level) {
  const BodyTree& tree = p.tree;
  Indent(p, level);
  AppendPrintableName(p.out, TextOf(tree, s.name));
  p.out += '(';
  for (uint32_t k = 0; k < s.items.count; ++k) {
    if (k > 0) p.out += ", ";
    Expression(p, tree.expr_children[s.items.begin + k], 0);
  }
  if (s.args.count > 0) {
    p.out += "; ";
    for (uint32_t k = 0; k < s.args.count; ++k) {
      if (k > 0) p.out += ", ";
      Expression(p, tree.expr_children[s.args.begin + k], 0);
    }
  }
  p.out += ");\n";
}

// An assignment, an increment or a call: what a value can do besides being a
// value.
bool HasEffect(ExprKind kind) {
  switch (kind) {
    case ExprKind::Assign:
    case ExprKind::IncDec:
    case ExprKind::CallFunction:
    case ExprKind::CallSpecial:
    case ExprKind::CallBuiltin:
    case ExprKind::CallFunc:
    case ExprKind::CallStack: return true;
    default: return false;
  }
}

// ACS writes an assignment, an increment or a call as a statement, and
// nothing else: a value that is only computed and dropped (a constant
// pushed and dropped, a variable left on the stack at the end) has no
// statement of its own. When nothing in it has an effect either, it is
// written as a comment that shows it.
bool UnusedValue(const BodyTree& tree, NodeId id) {
  // A strparam at the top is written as a statement too.
  if (HasEffect(tree.exprs[id].kind) || tree.exprs[id].kind == ExprKind::StrParam) return false;
  std::vector<NodeId> work{id};
  while (!work.empty()) {
    const Expr& e = tree.exprs[work.back()];
    work.pop_back();
    if (HasEffect(e.kind)) return false;
    for (uint32_t k = 0; k < e.children.count; ++k) work.push_back(Child(tree, e, k));
  }
  return true;
}

// ACS takes a value as a statement only when it is an assignment, an
// increment or a call. A dropped value that is none of these but holds one
// (`f(1) + 2`) is written as its effects, each a statement of its own in the
// order the code runs them (left operand first, arguments in order); the
// right side of `&&` and `||` runs only when the left side lets it, so an
// effect there is kept under an `if` on the left side.
void Effects(Printer& p, NodeId id, int level) {
  const BodyTree& tree = p.tree;
  const Expr& e = tree.exprs[id];
  if (HasEffect(e.kind)) {
    Indent(p, level);
    Around(p, "", id, ";\n");
    return;
  }
  const bool short_circuit = e.kind == ExprKind::Binary && (e.op == Operator::ShortAnd || e.op == Operator::ShortOr);
  if (short_circuit && !UnusedValue(tree, Child(tree, e, 1))) {
    Indent(p, level);
    const bool both = e.op == Operator::ShortAnd;
    Around(p, both ? "if (" : "if (!(", Child(tree, e, 0), both ? ") {\n" : ")) {\n");
    Effects(p, Child(tree, e, 1), level + 1);
    Line(p, level, {"}"});
    return;
  }
  for (uint32_t k = 0; k < e.children.count; ++k) {
    if (!UnusedValue(tree, Child(tree, e, k))) Effects(p, Child(tree, e, k), level);
  }
}

void Statement(Printer& p, NodeId id, int level) {
  const BodyTree& tree = p.tree;
  const Stmt& s = tree.stmts[id];
  const auto close = [&] { Line(p, level, {"}"}); };
  switch (s.kind) {
    case StmtKind::Block: Block(p, [] {}, s.body, level); close(); return;
    case StmtKind::Expression: {
      const ExprKind kind = tree.exprs[s.expr].kind;
      // The value's effects first, then what was dropped.
      const bool statement = HasEffect(kind) || kind == ExprKind::StrParam;
      if (!statement && !UnusedValue(tree, s.expr)) Effects(p, s.expr, level);
      Indent(p, level);
      Around(p, statement ? "" : "// skarvel: value not used: ", s.expr, statement ? ";\n" : "\n");
      return;
    }
    case StmtKind::If: IfStatement(p, s, level); return;
    case StmtKind::While: Block(p, [&] { Around(p, "while (", s.expr, ")"); }, s.body, level); close(); return;
    case StmtKind::Until: Block(p, [&] { Around(p, "until (", s.expr, ")"); }, s.body, level); close(); return;
    case StmtKind::DoWhile:
    case StmtKind::DoUntil:
      Block(p, [&] { p.out += "do"; }, s.body, level);
      Indent(p, level);
      Around(p, s.kind == StmtKind::DoWhile ? "} while (" : "} until (", s.expr, ");\n");
      return;
    case StmtKind::For: {
      const auto head = [&] {
        p.out += "for (";
        if (s.init != NO_NODE) Expression(p, s.init, 0);
        Around(p, "; ", s.expr, "; ");
        if (s.step != NO_NODE) Expression(p, s.step, 0);
        p.out += ')';
      };
      Block(p, head, s.body, level);
      close();
      return;
    }
    case StmtKind::Switch: Block(p, [&] { Around(p, "switch (", s.expr, ")"); }, s.body, level); close(); return;
    case StmtKind::Case:
      for (uint32_t k = 0; k < s.values.count; ++k) {
        Line(p, level, {"case ", std::to_string(tree.values[s.values.begin + k]), ":"});
      }
      if (s.is_default) Line(p, level, {"default:"});
      Statements(p, s.body, level + 1);
      return;
    case StmtKind::Break: Line(p, level, {"break;"}); return;
    case StmtKind::Continue: Line(p, level, {"continue;"}); return;
    case StmtKind::Restart: Line(p, level, {"restart;"}); return;
    case StmtKind::Terminate: Line(p, level, {"terminate;"}); return;
    case StmtKind::Suspend: Line(p, level, {"suspend;"}); return;
    case StmtKind::Return:
      Indent(p, level);
      if (s.expr == NO_NODE) {
        p.out += "return;\n";
      } else {
        Around(p, "return ", s.expr, ";\n");
      }
      return;
    case StmtKind::Print: PrintStatement(p, s, level); return;
    case StmtKind::Comment: Line(p, level, {"// ", TextOf(tree, s.text)}); return;
    case StmtKind::Unreachable:
    case StmtKind::Fallback: CommentLines(p, s, level); return;
    case StmtKind::UnwindCheck: Line(p, level, {"// ", TextOf(tree, s.text)}); return;
  }
}

void Statements(Printer& p, Range r, int level) {
  for (uint32_t k = 0; k < r.count; ++k) Statement(p, p.tree.stmt_children[r.begin + k], level);
}

}  // namespace

const char* OperatorText(Operator op) {
  switch (op) {
    case Operator::Add: return "+";
    case Operator::Sub: return "-";
    case Operator::Mul: return "*";
    case Operator::Div: return "/";
    case Operator::Mod: return "%";
    case Operator::Eq: return "==";
    case Operator::Ne: return "!=";
    case Operator::Lt: return "<";
    case Operator::Gt: return ">";
    case Operator::Le: return "<=";
    case Operator::Ge: return ">=";
    case Operator::LogicalAnd:
    case Operator::ShortAnd: return "&&";
    case Operator::LogicalOr:
    case Operator::ShortOr: return "||";
    case Operator::BitAnd: return "&";
    case Operator::BitOr: return "|";
    case Operator::BitXor: return "^";
    case Operator::Shl: return "<<";
    case Operator::Shr: return ">>";
    case Operator::Not: return "!";
    case Operator::Negate: return "-";
    case Operator::BitNot: return "~";
    case Operator::None: break;
  }
  return "";
}

void AppendScriptVariableName(std::string& text, int32_t index, int32_t param_count) {
  // The name is made in a buffer and appended once (a heading appends
  // hundreds).
  char name[32] = {'a', 'r', 'g'};
  int64_t number = static_cast<int64_t>(index) + 1;
  if (index >= param_count) {
    name[0] = 'v';
    name[1] = 'a';
    name[2] = 'r';
    number = static_cast<int64_t>(index) - param_count + 1;
  } else if (param_count == 1) {
    text.append(name, 3);
    return;
  }
  const char* end = std::to_chars(name + 3, name + sizeof name, number).ptr;
  text.append(name, static_cast<size_t>(end - name));
}

std::string ScriptVariableName(int32_t index, int32_t param_count) {
  std::string name;
  AppendScriptVariableName(name, index, param_count);
  return name;
}

std::string FixedText(int32_t value) {
  const int64_t v = value;
  const bool negative = v < 0;
  const int64_t a = negative ? -v : v;
  const int64_t whole = a >> 16;
  const int64_t frac = a & 0xFFFF;
  std::string text;
  if (negative) text += '-';
  text += std::to_string(whole);
  text += '.';
  // The fewest digits d whose value n / 10^k lies in [frac, frac + 1/2) in
  // 65536ths: what both a truncating and a rounding compiler read back.
  unsigned __int128 scale = 1;
  for (int k = 1; k <= 16; ++k) {
    scale *= 10;
    const unsigned __int128 f = static_cast<unsigned __int128>(frac);
    const unsigned __int128 n = (f * scale + 32768) / 65536;
    if (n * 65536 >= f * scale && 2 * n * 65536 < (2 * f + 1) * scale) {
      std::string digits;
      unsigned __int128 m = n;
      for (int d = 0; d < k; ++d) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
      }
      return text + digits;
    }
  }
  return text + "0";
}

namespace {

bool NeedsEscape(unsigned char u) { return u < 0x20 || u == 0x7f || u == '"' || u == '\\'; }

}  // namespace

void AppendStringLiteral(std::string& out, std::string_view text) {
  out += '"';
  for (size_t at = 0; at < text.size();) {
    // The run of characters that stand for themselves, at once.
    size_t end = at;
    while (end < text.size() && !NeedsEscape(static_cast<unsigned char>(text[end]))) ++end;
    out.append(text.data() + at, end - at);
    if (end == text.size()) break;
    const unsigned char u = static_cast<unsigned char>(text[end]);
    switch (u) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
      }
    }
    at = end + 1;
  }
  out += '"';
}

std::string StringLiteral(const std::string& text) {
  std::string out;
  AppendStringLiteral(out, text);
  return out;
}

void AppendBodySource(std::string& out, const BodyTree& tree, int indent) {
  Printer p{tree, std::move(out)};
  // Declarations: the body's variables beyond its parameters that the code
  // uses, then the temporaries.
  for (const int32_t v : tree.locals) {
    Indent(p, indent);
    p.out += "int ";
    AppendScriptVariableName(p.out, v, tree.param_count);
    p.out += ";\n";
  }
  for (int32_t v = 0; v < tree.temporary_count; ++v) {
    Line(p, indent, {"int tmp", std::to_string(static_cast<int64_t>(v) + 1), ";"});
  }
  if (tree.root != NO_NODE) Statements(p, tree.stmts[tree.root].body, indent);
  out = std::move(p.out);
}

std::string BodySource(const BodyTree& tree, int indent) {
  std::string out;
  AppendBodySource(out, tree, indent);
  return out;
}

}  // namespace acs
