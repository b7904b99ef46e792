#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Velk/Environment.h"
#include "Velk/Expr.h"
#include "Velk/FrameStack.h"
#include "Velk/Heap.h"
#include "Velk/QuorCallable.h"
#include "Velk/Return.h"
#include "Velk/Stmt.h"
#include "Velk/VelkFunction.h"
#include "Velk/VelkInstance.h"

namespace velk {

class VelkClass;
class VelkFunction;

// Runs statement lists by walking their syntax trees. One interpreter exists
// for the process; every run uses it, so global definitions carry over.
//
// The table of resolved distances (`locals`) has its entries in the nodes
// themselves (see LocalsEntry): the resolver fills a variable use's,
// assignment's or `this` node's entry through resolve(), and a node whose
// entry stays empty is global.
class Interpreter final : public Stmt::Visitor<void>, public Expr::Visitor<Value> {
 public:
  // The built-in "clock": seconds since 1970-01-01 UTC, to the millisecond.
  class NativeClock final : public QuorCallable {
   public:
    NativeClock() : QuorCallable(ObjKind::NATIVE, true) {}
    std::string toString() const override { return "<native fn>"; }
    int arity() const override { return 0; }
    Value call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) override;
  };

  // Calls nested deeper than this end in "Stack overflow."
#ifdef QUORX_FUZZ
  static constexpr int maxCallDepth = 2000;
  // A fuzzing build stops an input after this many statements, so an
  // endless loop is a finished input rather than a timeout.
  static constexpr long fuzzStatementBudget = 200000;
#else
  static constexpr int maxCallDepth = 200000;
#endif

  Interpreter();
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs the statements in order; a run-time error skips the rest and is
  // reported through Quor::runtimeError.
  void interpret(const std::vector<const Stmt*>& statements);

  // The stack kept in hand at every call for the evaluation of the body,
  // which bounds how deeply a tree may nest (see Resolver).
  std::size_t stackReserve() const { return stackReserve_; }

  // Whether statements are running. In between, every value in use is
  // reachable from the globals, so a collection can start at any point.
  bool running() const { return running_; }

  // A literal, a variable found before, or a field of one, is read here
  // without the call of accept() that its operation would cost; the result
  // is the same. Anything else, or a miss, goes to the operation.
  [[gnu::always_inline]] Value evaluate(const Expr& expr) {
    if (expr.shape != Expr::Shape::OTHER) {
      Value value;
      if (expr.shape == Expr::Shape::FIELD) {
        const auto& get = static_cast<const Expr::Get&>(expr);
        if (readLeaf(get.object, value) && value.is(ObjKind::INSTANCE)) {
          auto* instance = static_cast<VelkInstance*>(value.asObject());
          if (Value* field = instance->field(get.symbol, get.fieldHint)) return *field;
        }
      } else if (readLeaf(expr, value)) {
        return value;
      }
    }
    return expr.accept(*this);
  }
  void execute(const Stmt& stmt) {
#ifdef QUORX_FUZZ
    spendFuzzBudget();
#endif
    stmt.accept(*this);
  }

  // Records the scope distance of a variable use, assignment or `this`, and
  // the variable's slot in the environment that holds it.
  void resolve(const Expr::Variable& expr, int distance, int slot) { record(expr.local, distance, slot); }
  void resolve(const Expr::Assign& expr, int distance, int slot) { record(expr.local, distance, slot); }
  void resolve(const Expr::This& expr, int distance, int slot) { record(expr.local, distance, slot); }

  // Runs statements with environment as the current one, which is put back
  // however they end (normally, by a return, or by a run-time error).
  void executeBlock(StmtList statements, Environment* next) {
    // The previous environment may be reachable from nowhere else.
    Rooted previous(heap, Value::object(environment));
    environment = next;
    struct Restore {
      Interpreter& interpreter;
      Environment* previous;
      ~Restore() { interpreter.environment = previous; }
    } restore{*this, static_cast<Environment*>(previous.get().asObject())};
    executeStatements(statements);
  }

  static bool isTruthy(Value value) {
    if (value.isNil()) return false;
    if (value.isBool()) return value.asBool();
    return true;
  }
  static bool isEqual(Value left, Value right);
  static std::string stringify(Value value);

  // The operations, one per kind of node.
  VELK_EXPR_KINDS(VELK_EXPR_VALUE_OVERRIDE)
  VELK_STMT_KINDS(VELK_STMT_OVERRIDE)

  Heap heap;
  FrameStack frames;
  GlobalEnvironment globals;
  Environment* environment;
  // Set by a return statement until its call takes the value.
  Return returning;

  // Interned names the runtime looks for.
  const Symbol* const initSymbol;

 private:
  static void record(LocalsEntry& entry, int distance, int slot) {
    entry.distance = distance;
    entry.slot = slot;
  }
  static void markRoots(Heap& heap, void* self);
  // Reads a literal, or a variable or `this` whose place is known.
  [[gnu::always_inline]] bool readLeaf(const Expr& expr, Value& value) {
    if (expr.shape == Expr::Shape::LITERAL) {
      value = static_cast<const Expr::Literal&>(expr).value;
      return true;
    }
    if (expr.shape == Expr::Shape::VARIABLE) {
      const auto& variable = static_cast<const Expr::Variable&>(expr);
      if (variable.local.found()) {
        value = environment->getAt(variable.local.hops, variable.local.slot);
        return true;
      }
      if (variable.global.owner == &globals) {
        value = *variable.global.cell;
        return true;
      }
      return false;
    }
    const auto& self = static_cast<const Expr::This&>(expr);
    if (!self.local.found()) return false;
    value = environment->getAt(self.local.hops, self.local.slot);
    return true;
  }

  Value lookUpVariable(const Token& name, const Symbol* symbol, const LocalsEntry& local);
  Value* globalCell(const Token& name, const Symbol* symbol, GlobalCache& cache);
  void define(const DeclarationSlot& declared, const Token& name, const Symbol* symbol, Value value);
  // The statements in order, until one of them returns.
  void executeStatements(StmtList statements) {
    for (const Stmt* statement : statements) {
      execute(*statement);
      if (returning.active) return;
    }
  }
  Value binary(const Token& op, Value left, Value right);
  Value binaryOnObject(const Expr::Binary& expr, Value left);
  Value concatenate(const Token& op, Value left, Value right);
  // The kinds of call; each ends in Call::run for a function's body.
  Value callMethod(const Expr::Call& expr);
  Value callValue(const Expr::Call& expr, Value callee);
  Value callAny(const Expr::Call& expr, Value callee);
  Value construct(const Expr::Call& expr, VelkClass* klass, VelkFunction* init);
  static void checkArity(const Expr::Call& expr, int arity, std::size_t count) {
    if (static_cast<std::size_t>(arity) != count) [[unlikely]]
      wrongArity(expr, arity, count);
  }
  [[noreturn]] static void wrongArity(const Expr::Call& expr, int arity, std::size_t count);
  friend class Call;

  NativeClock clock_;
  const std::size_t stackReserve_;
  int callDepth_ = 0;
  bool running_ = false;
#ifdef QUORX_FUZZ
  void spendFuzzBudget();
  long statementsExecuted_ = 0;
#endif
};

}  // namespace velk
