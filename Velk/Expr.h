#pragma once

#include <cstdint>
#include <span>

#include "Velk/NodeAnnotations.h"
#include "Velk/Symbol.h"
#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

class Interpreter;

// Every kind of expression node, in visitor order. From this list come the
// nodes' declarations in Expr, the operations of both visitor interfaces
// (visitAssignExpr, ...), the overrides that the interpreter, the resolver
// and the tests' tree printer declare, and the interpreter's accept()
// definitions. A new kind needs its node class below and the body of each
// visitor's operation; the rest follows.
#define VELK_EXPR_KINDS(X) \
  X(Assign) X(Binary) X(Call) X(Get) X(Grouping) X(Literal) X(Logical) X(Set) X(This) X(Unary) X(Variable)

// The expression nodes. Only the parser makes them, in the syntax arena;
// they never change afterwards (but for the mutable members, what the
// resolver and the interpreter note in them: see NodeAnnotations.h) and are
// compared by identity only. A child that may be absent is a pointer that
// may be null; every other child is present.
class Expr {
 public:
  template <class R>
  class Visitor;

#define VELK_DECLARE_NODE(Kind) class Kind;
  VELK_EXPR_KINDS(VELK_DECLARE_NODE)
#undef VELK_DECLARE_NODE

  // One accept per visitor result type: the interpreter's visitor yields a
  // value, the resolver's nothing.
  virtual Value accept(Visitor<Value>& visitor) const = 0;
  virtual void accept(Visitor<void>& visitor) const = 0;

  // Literals and variables are most of the operands evaluated, and the
  // interpreter reads them without a call when it knows which they are; the
  // same for a property read of a variable or `this` (FIELD) when it finds
  // a field. Reading a leaf (up to THIS) never allocates.
  enum class Shape : std::uint8_t { LITERAL, VARIABLE, THIS, FIELD, OTHER };
  const Shape shape;
  bool isLeaf() const { return shape <= Shape::THIS; }

 protected:
  explicit Expr(Shape shape = Shape::OTHER) : shape(shape) {}
  ~Expr() = default;
};

// One operation per kind, yielding R; both visitor interfaces below declare
// theirs with it.
#define VELK_EXPR_OPERATION(Kind) virtual R visit##Kind##Expr(const Kind& expr) = 0;

template <class R>
class Expr::Visitor {
 public:
  VELK_EXPR_KINDS(VELK_EXPR_OPERATION)

 protected:
  ~Visitor() = default;
};

// The visitor that yields values. Only the interpreter can be one (nothing
// else can construct it), so each node's accept() for it, defined with the
// interpreter, calls the interpreter's operation directly: evaluating a node
// costs the one virtual call of accept().
template <>
class Expr::Visitor<Value> {
  using R = Value;  // the name the operations' list uses

 public:
  VELK_EXPR_KINDS(VELK_EXPR_OPERATION)

 private:
  Visitor() = default;
  ~Visitor() = default;
  friend class Interpreter;
};

#undef VELK_EXPR_OPERATION

// What a visitor writes to declare all its operations as overrides:
// VELK_EXPR_KINDS(VELK_EXPR_VOID_OVERRIDE), or VELK_EXPR_VALUE_OVERRIDE for
// the interpreter.
#define VELK_EXPR_VOID_OVERRIDE(Kind) void visit##Kind##Expr(const Expr::Kind& expr) override;
#define VELK_EXPR_VALUE_OVERRIDE(Kind) Value visit##Kind##Expr(const Expr::Kind& expr) override;

#define VELK_EXPR_ACCEPT(Kind)                          \
  Value accept(Visitor<Value>& visitor) const override; \
  void accept(Visitor<void>& visitor) const override { visitor.visit##Kind##Expr(*this); }

class Expr::Assign final : public Expr {
 public:
  Assign(const Token& name, const Expr& value);
  VELK_EXPR_ACCEPT(Assign)

  const Token& name;
  const Expr& value;
  const Symbol* const symbol;  // the interned name
  mutable LocalsEntry local;
  mutable GlobalCache global;
};

class Expr::Binary final : public Expr {
 public:
  Binary(const Expr& left, const Token& op, const Expr& right) : left(left), op(op), right(right), opType(op.type) {}
  VELK_EXPR_ACCEPT(Binary)

  const Expr& left;
  const Token& op;  // the operator token
  const Expr& right;
  const TokenType opType;  // op.type, kept here to save a load per evaluation
};

class Expr::Call final : public Expr {
 public:
  Call(const Expr& callee, const Token& paren, std::span<const Expr* const> arguments);
  VELK_EXPR_ACCEPT(Call)

  const Expr& callee;
  const Token& paren;
  const std::span<const Expr* const> arguments;
  // The callee when it is a property read (`object.name(...)`), so a method
  // can be called without making its bound copy; null otherwise.
  const Get* const method;
};

class Expr::Get final : public Expr {
 public:
  Get(const Expr& object, const Token& name);
  VELK_EXPR_ACCEPT(Get)

  const Expr& object;
  const Token& name;
  const Symbol* const symbol;
  mutable std::uint32_t fieldHint = 0;  // where the field was last found
  mutable MethodCache methodCache;
};

class Expr::Grouping final : public Expr {
 public:
  explicit Grouping(const Expr& expression);
  VELK_EXPR_ACCEPT(Grouping)

  const Expr& expression;
  // The first expression inside that is not a grouping itself: groupings
  // only pass a value on, so any number of them costs one step.
  const Expr& innermost;
};

class Expr::Literal final : public Expr {
 public:
  // nil (the absent value), a boolean, a number, or a string that lives as
  // long as the program text.
  explicit Literal(Value value) : Expr(Shape::LITERAL), value(value) {}
  VELK_EXPR_ACCEPT(Literal)

  const Value value;
};

class Expr::Logical final : public Expr {
 public:
  Logical(const Expr& left, const Token& op, const Expr& right) : left(left), op(op), right(right) {}
  VELK_EXPR_ACCEPT(Logical)

  const Expr& left;
  const Token& op;
  const Expr& right;
};

class Expr::Set final : public Expr {
 public:
  Set(const Expr& object, const Token& name, const Expr& value);
  VELK_EXPR_ACCEPT(Set)

  const Expr& object;
  const Token& name;
  const Expr& value;
  const Symbol* const symbol;
  mutable std::uint32_t fieldHint = 0;
};

class Expr::This final : public Expr {
 public:
  explicit This(const Token& keyword);
  VELK_EXPR_ACCEPT(This)

  const Token& keyword;
  const Symbol* const symbol;
  mutable LocalsEntry local;
};

class Expr::Unary final : public Expr {
 public:
  Unary(const Token& op, const Expr& right) : op(op), right(right) {}
  VELK_EXPR_ACCEPT(Unary)

  const Token& op;
  const Expr& right;
};

class Expr::Variable final : public Expr {
 public:
  explicit Variable(const Token& name);
  VELK_EXPR_ACCEPT(Variable)

  const Token& name;
  const Symbol* const symbol;
  mutable LocalsEntry local;
  mutable GlobalCache global;
};

#undef VELK_EXPR_ACCEPT

}  // namespace velk
