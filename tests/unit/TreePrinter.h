#pragma once

// Writes a syntax tree as one line of text, so that a test compares a whole
// shape at once. A node is its kind followed by its fields in parentheses,
// separated by commas; a statement or token list is written in square
// brackets, and a block is its kind followed directly by its list
// (Block[Print(1)]). Binary, logical and unary nodes put the operator token
// where it stands in the source: Binary(Binary(1 - 2) - 3), Unary(- x).
// Variables and other tokens are written as their lexeme, literals as their
// value (a number in its shortest form, true, false, nil, a string between
// double quotes added here). An absent field or list entry is "absent".
// The paren token of a call is left out; tests check it on its own.

#include <charconv>
#include <span>
#include <string>
#include <vector>

#include "Velk/Expr.h"
#include "Velk/Stmt.h"
#include "Velk/String.h"

namespace velk::test {

class TreePrinter final : public Expr::Visitor<void>, public Stmt::Visitor<void> {
 public:
  static std::string print(const Expr& expr) {
    TreePrinter printer;
    expr.accept(static_cast<Expr::Visitor<void>&>(printer));
    return printer.out_;
  }

  static std::string print(const Stmt* stmt) {
    TreePrinter printer;
    printer.statement(stmt);
    return printer.out_;
  }

  static std::string print(std::span<const Stmt* const> statements) {
    TreePrinter printer;
    printer.list(statements);
    return printer.out_;
  }

  static std::string print(const std::vector<const Stmt*>& statements) {
    return print(std::span<const Stmt* const>(statements));
  }

  // The text of a literal value.
  static std::string value(Value value) {
    if (value.isNil()) return "nil";
    if (value.isBool()) return value.asBool() ? "true" : "false";
    if (value.isNumber()) {
      char buffer[64];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value.asNumber());
      return std::string(buffer, result.ptr);
    }
    if (value.is(ObjKind::STRING)) {
      return "\"" + std::string(static_cast<const String*>(value.asObject())->view()) + "\"";
    }
    return "<object>";
  }

  // The operations, one per kind of node, defined below the class.
  VELK_EXPR_KINDS(VELK_EXPR_VOID_OVERRIDE)
  VELK_STMT_KINDS(VELK_STMT_OVERRIDE)

 private:
  TreePrinter() = default;

  void expression(const Expr& expr) { expr.accept(static_cast<Expr::Visitor<void>&>(*this)); }

  void optional(const Expr* expr) {
    if (expr == nullptr) {
      out_ += "absent";
    } else {
      expression(*expr);
    }
  }

  void statement(const Stmt* stmt) {
    if (stmt == nullptr) {
      out_ += "absent";
    } else {
      stmt->accept(static_cast<Stmt::Visitor<void>&>(*this));
    }
  }

  void list(std::span<const Stmt* const> statements) {
    out_ += "[";
    for (std::size_t i = 0; i < statements.size(); ++i) {
      if (i > 0) out_ += ", ";
      statement(statements[i]);
    }
    out_ += "]";
  }

  void token(const Token& token) { out_ += token.lexeme; }

  void infix(const char* kind, const Expr& left, const Token& op, const Expr& right) {
    out_ += kind;
    out_ += "(";
    expression(left);
    out_ += " ";
    token(op);
    out_ += " ";
    expression(right);
    out_ += ")";
  }

  std::string out_;
};

// ---- Expressions ----

inline void TreePrinter::visitAssignExpr(const Expr::Assign& expr) {
  out_ += "Assign(";
  token(expr.name);
  out_ += ", ";
  expression(expr.value);
  out_ += ")";
}

inline void TreePrinter::visitBinaryExpr(const Expr::Binary& expr) { infix("Binary", expr.left, expr.op, expr.right); }

inline void TreePrinter::visitCallExpr(const Expr::Call& expr) {
  out_ += "Call(";
  expression(expr.callee);
  out_ += ", [";
  for (std::size_t i = 0; i < expr.arguments.size(); ++i) {
    if (i > 0) out_ += ", ";
    if (expr.arguments[i] == nullptr) {
      out_ += "absent";
    } else {
      expression(*expr.arguments[i]);
    }
  }
  out_ += "])";
}

inline void TreePrinter::visitGetExpr(const Expr::Get& expr) {
  out_ += "Get(";
  expression(expr.object);
  out_ += ", ";
  token(expr.name);
  out_ += ")";
}

inline void TreePrinter::visitGroupingExpr(const Expr::Grouping& expr) {
  out_ += "Grouping(";
  expression(expr.expression);
  out_ += ")";
}

inline void TreePrinter::visitLiteralExpr(const Expr::Literal& expr) { out_ += value(expr.value); }

inline void TreePrinter::visitLogicalExpr(const Expr::Logical& expr) {
  infix("Logical", expr.left, expr.op, expr.right);
}

inline void TreePrinter::visitSetExpr(const Expr::Set& expr) {
  out_ += "Set(";
  expression(expr.object);
  out_ += ", ";
  token(expr.name);
  out_ += ", ";
  expression(expr.value);
  out_ += ")";
}

inline void TreePrinter::visitThisExpr(const Expr::This& expr) {
  out_ += "This(";
  token(expr.keyword);
  out_ += ")";
}

inline void TreePrinter::visitUnaryExpr(const Expr::Unary& expr) {
  out_ += "Unary(";
  token(expr.op);
  out_ += " ";
  expression(expr.right);
  out_ += ")";
}

inline void TreePrinter::visitVariableExpr(const Expr::Variable& expr) { token(expr.name); }

// ---- Statements ----

inline void TreePrinter::visitBlockStmt(const Stmt::Block& stmt) {
  out_ += "Block";
  list(stmt.statements);
}

inline void TreePrinter::visitClassStmt(const Stmt::Class& stmt) {
  out_ += "Class(";
  token(stmt.name);
  out_ += ", ";
  optional(stmt.superclass);
  out_ += ", [";
  for (std::size_t i = 0; i < stmt.methods.size(); ++i) {
    if (i > 0) out_ += ", ";
    statement(stmt.methods[i]);
  }
  out_ += "])";
}

inline void TreePrinter::visitExpressionStmt(const Stmt::Expression& stmt) {
  out_ += "Expression(";
  expression(stmt.expression);
  out_ += ")";
}

inline void TreePrinter::visitFunctionStmt(const Stmt::Function& stmt) {
  out_ += "Function(";
  token(stmt.name);
  out_ += ", [";
  for (std::size_t i = 0; i < stmt.parameters.size(); ++i) {
    if (i > 0) out_ += ", ";
    token(*stmt.parameters[i]);
  }
  out_ += "], ";
  list(stmt.body);
  out_ += ")";
}

inline void TreePrinter::visitIfStmt(const Stmt::If& stmt) {
  out_ += "If(";
  expression(stmt.condition);
  out_ += ", ";
  statement(&stmt.thenBranch);
  out_ += ", ";
  statement(stmt.elseBranch);
  out_ += ")";
}

inline void TreePrinter::visitPrintStmt(const Stmt::Print& stmt) {
  out_ += "Print(";
  expression(stmt.expression);
  out_ += ")";
}

inline void TreePrinter::visitReturnStmt(const Stmt::Return& stmt) {
  out_ += "Return(";
  token(stmt.keyword);
  out_ += ", ";
  optional(stmt.value);
  out_ += ")";
}

inline void TreePrinter::visitVarStmt(const Stmt::Var& stmt) {
  out_ += "Var(";
  token(stmt.name);
  out_ += ", ";
  optional(stmt.initializer);
  out_ += ")";
}

inline void TreePrinter::visitWhileStmt(const Stmt::While& stmt) {
  out_ += "While(";
  expression(stmt.condition);
  out_ += ", ";
  statement(&stmt.body);
  out_ += ")";
}

}  // namespace velk::test
