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

  // ---- Expressions ----

  void visitAssignExpr(const Expr::Assign& expr) override {
    out_ += "Assign(";
    token(expr.name);
    out_ += ", ";
    expression(expr.value);
    out_ += ")";
  }

  void visitBinaryExpr(const Expr::Binary& expr) override { infix("Binary", expr.left, expr.op, expr.right); }

  void visitCallExpr(const Expr::Call& expr) override {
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

  void visitGetExpr(const Expr::Get& expr) override {
    out_ += "Get(";
    expression(expr.object);
    out_ += ", ";
    token(expr.name);
    out_ += ")";
  }

  void visitGroupingExpr(const Expr::Grouping& expr) override {
    out_ += "Grouping(";
    expression(expr.expression);
    out_ += ")";
  }

  void visitLiteralExpr(const Expr::Literal& expr) override { out_ += value(expr.value); }

  void visitLogicalExpr(const Expr::Logical& expr) override { infix("Logical", expr.left, expr.op, expr.right); }

  void visitSetExpr(const Expr::Set& expr) override {
    out_ += "Set(";
    expression(expr.object);
    out_ += ", ";
    token(expr.name);
    out_ += ", ";
    expression(expr.value);
    out_ += ")";
  }

  void visitThisExpr(const Expr::This& expr) override {
    out_ += "This(";
    token(expr.keyword);
    out_ += ")";
  }

  void visitUnaryExpr(const Expr::Unary& expr) override {
    out_ += "Unary(";
    token(expr.op);
    out_ += " ";
    expression(expr.right);
    out_ += ")";
  }

  void visitVariableExpr(const Expr::Variable& expr) override { token(expr.name); }

  // ---- Statements ----

  void visitBlockStmt(const Stmt::Block& stmt) override {
    out_ += "Block";
    list(stmt.statements);
  }

  void visitClassStmt(const Stmt::Class& stmt) override {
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

  void visitExpressionStmt(const Stmt::Expression& stmt) override {
    out_ += "Expression(";
    expression(stmt.expression);
    out_ += ")";
  }

  void visitFunctionStmt(const Stmt::Function& stmt) override {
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

  void visitIfStmt(const Stmt::If& stmt) override {
    out_ += "If(";
    expression(stmt.condition);
    out_ += ", ";
    statement(&stmt.thenBranch);
    out_ += ", ";
    statement(stmt.elseBranch);
    out_ += ")";
  }

  void visitPrintStmt(const Stmt::Print& stmt) override {
    out_ += "Print(";
    expression(stmt.expression);
    out_ += ")";
  }

  void visitReturnStmt(const Stmt::Return& stmt) override {
    out_ += "Return(";
    token(stmt.keyword);
    out_ += ", ";
    optional(stmt.value);
    out_ += ")";
  }

  void visitVarStmt(const Stmt::Var& stmt) override {
    out_ += "Var(";
    token(stmt.name);
    out_ += ", ";
    optional(stmt.initializer);
    out_ += ")";
  }

  void visitWhileStmt(const Stmt::While& stmt) override {
    out_ += "While(";
    expression(stmt.condition);
    out_ += ", ";
    statement(&stmt.body);
    out_ += ")";
  }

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

}  // namespace velk::test
