#pragma once

#include <span>

#include "Velk/Expr.h"
#include "Velk/NodeAnnotations.h"
#include "Velk/Symbol.h"
#include "Velk/Token.h"

namespace velk {

class Interpreter;

// Every kind of statement node, in visitor order. From this list come the
// nodes' declarations in Stmt, the operations of the visitor interface
// (visitBlockStmt, ...), the overrides that the interpreter, the resolver
// and the tests' tree printer declare, and the accept() definitions. A new
// kind needs its node class below and the body of each visitor's
// operation; the rest follows.
#define VELK_STMT_KINDS(X) X(Block) X(Class) X(Expression) X(Function) X(If) X(Print) X(Return) X(Var) X(While)

// The statement nodes; made by the parser in the syntax arena and, apart from
// the interpreter's entries kept inside them, never changed. A statement
// list holds a null entry where a declaration failed to parse.
class Stmt {
 public:
  template <class R>
  class Visitor;

#define VELK_DECLARE_NODE(Kind) class Kind;
  VELK_STMT_KINDS(VELK_DECLARE_NODE)
#undef VELK_DECLARE_NODE

  virtual void accept(Visitor<void>& visitor) const = 0;

 protected:
  Stmt() = default;
  ~Stmt() = default;
};

using StmtList = std::span<const Stmt* const>;

template <class R>
class Stmt::Visitor {
 public:
#define VELK_STMT_OPERATION(Kind) virtual R visit##Kind##Stmt(const Kind& stmt) = 0;
  VELK_STMT_KINDS(VELK_STMT_OPERATION)
#undef VELK_STMT_OPERATION

  // The interpreter when it is this visitor, else null. Statements run far
  // more often than anything else visits them, so accept() calls the
  // interpreter's operation directly when it can (see Interpreter.cpp).
  Interpreter* const interpreter;

 protected:
  Visitor() : interpreter(nullptr) {}
  explicit Visitor(Interpreter* self) : interpreter(self) {}
  ~Visitor() = default;
};

// What a visitor writes to declare all its operations as overrides:
// VELK_STMT_KINDS(VELK_STMT_OVERRIDE).
#define VELK_STMT_OVERRIDE(Kind) void visit##Kind##Stmt(const Stmt::Kind& stmt) override;

#define VELK_STMT_ACCEPT(Kind) void accept(Visitor<void>& visitor) const override;

class Stmt::Block final : public Stmt {
 public:
  explicit Block(StmtList statements) : statements(statements) {}
  VELK_STMT_ACCEPT(Block)

  const StmtList statements;
  mutable ScopeLayout scope;
};

class Stmt::Function final : public Stmt {
 public:
  Function(const Token& name, std::span<const Token* const> parameters, StmtList body);
  VELK_STMT_ACCEPT(Function)

  const Token& name;
  const std::span<const Token* const> parameters;
  const StmtList body;
  const Symbol* const symbol;
  mutable DeclarationSlot declared;
  mutable ScopeLayout scope;  // the call's environment: parameters, then the body's declarations
};

class Stmt::Class final : public Stmt {
 public:
  Class(const Token& name, const Expr::Variable* superclass, std::span<const Function* const> methods);
  VELK_STMT_ACCEPT(Class)

  const Token& name;
  const Expr::Variable* const superclass;  // null when there is none
  const std::span<const Function* const> methods;
  const Symbol* const symbol;
  mutable DeclarationSlot declared;
};

class Stmt::Expression final : public Stmt {
 public:
  explicit Expression(const Expr& expression) : expression(expression) {}
  VELK_STMT_ACCEPT(Expression)

  const Expr& expression;
};

class Stmt::If final : public Stmt {
 public:
  If(const Expr& condition, const Stmt& thenBranch, const Stmt* elseBranch)
      : condition(condition), thenBranch(thenBranch), elseBranch(elseBranch) {}
  VELK_STMT_ACCEPT(If)

  const Expr& condition;
  const Stmt& thenBranch;
  const Stmt* const elseBranch;  // null when there is no else
};

class Stmt::Print final : public Stmt {
 public:
  explicit Print(const Expr& expression) : expression(expression) {}
  VELK_STMT_ACCEPT(Print)

  const Expr& expression;
};

class Stmt::Return final : public Stmt {
 public:
  Return(const Token& keyword, const Expr* value) : keyword(keyword), value(value) {}
  VELK_STMT_ACCEPT(Return)

  const Token& keyword;
  const Expr* const value;  // null for a bare return
};

class Stmt::Var final : public Stmt {
 public:
  Var(const Token& name, const Expr* initializer);
  VELK_STMT_ACCEPT(Var)

  const Token& name;
  const Expr* const initializer;  // null when there is no initializer
  const Symbol* const symbol;
  mutable DeclarationSlot declared;
};

class Stmt::While final : public Stmt {
 public:
  While(const Expr& condition, const Stmt& body) : condition(condition), body(body) {}
  VELK_STMT_ACCEPT(While)

  const Expr& condition;
  const Stmt& body;
};

#undef VELK_STMT_ACCEPT

}  // namespace velk
