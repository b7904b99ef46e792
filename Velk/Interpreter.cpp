#include "Velk/Interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "Velk/Arena.h"
#include "Velk/Call.h"
#include "Velk/Console.h"
#include "Velk/MachineStack.h"
#include "Velk/NumberText.h"
#include "Velk/Quor.h"
#include "Velk/RuntimeError.h"
#include "Velk/String.h"
#include "Velk/VelkClass.h"
#include "Velk/VelkFunction.h"
#include "Velk/VelkInstance.h"

namespace velk {

namespace {

// Stack kept in hand at every call for the evaluation that may follow
// before the next call: the resolver bounds how deeply one function body
// nests, and this covers that depth.
#ifdef QUORX_SANITIZE
constexpr std::size_t callStackReserve = std::size_t{96} << 20;
#else
constexpr std::size_t callStackReserve = std::size_t{16} << 20;
#endif

[[noreturn]] void numbersRequired(const Token& op) { throw RuntimeError(op, "Operands must be numbers."); }

// Blamed if the interpreter cannot even set up its globals.
const Token startupToken(TokenType::IDENTIFIER, "clock", std::monostate{}, 0);

}  // namespace

Interpreter::Interpreter()
    : Stmt::Visitor<void>(this),
      frames(heap),
      environment(&globals),
      initSymbol(Arena::syntax().intern("init")),
      // On the small stack of a tightly limited process, calls keep a
      // quarter of it in hand instead.
      stackReserve_(MachineStack::reserve(callStackReserve)) {
  heap.setRootMarker(markRoots, this);
  // Memory may run out even here; what the globals took goes back then, as
  // the destructor does not run.
  try {
    globals.define(heap, startupToken, Arena::syntax().intern("clock"), Value::object(&clock_));
  } catch (...) {
    heap.setRootMarker(nullptr, nullptr);
    globals.release(heap);
    throw;
  }
}

Interpreter::~Interpreter() {
  heap.setRootMarker(nullptr, nullptr);
  globals.release(heap);
}

void Interpreter::markRoots(Heap& heap, void* self) {
  auto* interpreter = static_cast<Interpreter*>(self);
  interpreter->globals.trace(heap);
  interpreter->frames.traceAll(heap);
  heap.mark(interpreter->environment);
}

void Interpreter::interpret(const std::vector<const Stmt*>& statements) {
  struct Running {
    bool& flag;
    explicit Running(bool& flag) : flag(flag) { flag = true; }
    ~Running() { flag = false; }
  } running(running_);
  try {
    for (const Stmt* statement : statements) execute(*statement);
  } catch (const RuntimeError& error) {
    returning = Return{};
    Quor::runtimeError(error);
  } catch (const std::bad_alloc&) {
    returning = Return{};  // the driver reports it; the next run starts clean
    throw;
  } catch (const OutputFailure&) {
    // Standard output is gone, so the driver ends the process; the unwinding
    // has put environments and depth back as for a run-time error, and this
    // leaves the interpreter consistent all the same.
    returning = Return{};
    throw;
  }
}

// ---- Dispatch ----

// The operations that accept() reaches are inlined into it, so that
// evaluating a node costs one call.
#define VELK_HOT [[gnu::always_inline]] inline

// The interpreter is the only value-yielding visitor (see Expr::Visitor<Value>),
// so accept() calls its operation without a second virtual call.
#define VELK_INTERPRETER_ACCEPT(Kind)                                                \
  Value Expr::Kind::accept(Visitor<Value>& visitor) const {                          \
    return static_cast<Interpreter&>(visitor).Interpreter::visit##Kind##Expr(*this); \
  }
VELK_EXPR_KINDS(VELK_INTERPRETER_ACCEPT)
#undef VELK_INTERPRETER_ACCEPT

#define VELK_STMT_ACCEPT(Kind)                                       \
  void Stmt::Kind::accept(Visitor<void>& visitor) const {            \
    if (Interpreter* interpreter = visitor.interpreter) [[likely]] { \
      return interpreter->Interpreter::visit##Kind##Stmt(*this);     \
    }                                                                \
    visitor.visit##Kind##Stmt(*this);                                \
  }
VELK_STMT_KINDS(VELK_STMT_ACCEPT)
#undef VELK_STMT_ACCEPT

// ---- Values ----

bool Interpreter::isEqual(Value left, Value right) {
  if (left.isNumber()) {
    if (!right.isNumber()) return false;
    double a = left.asNumber(), b = right.asNumber();
    // Bit patterns, with every NaN the same NaN: NaN equals NaN, 0 is not -0.
    if (std::isnan(a)) return std::isnan(b);
    return left.bits() == right.bits();
  }
  if (left.is(ObjKind::STRING)) {
    return right.is(ObjKind::STRING) &&
           static_cast<const String*>(left.asObject())->equals(*static_cast<const String*>(right.asObject()));
  }
  // nil, booleans, and objects by identity.
  return left.bits() == right.bits();
}

std::string Interpreter::stringify(Value value) {
  if (value.isNil()) return "nil";
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (value.isNumber()) {
    std::string text = numberText(value.asNumber());
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
  }
  Obj* object = value.asObject();
  switch (object->kind) {
    case ObjKind::STRING: return std::string(static_cast<String*>(object)->view());
    case ObjKind::INSTANCE: return static_cast<VelkInstance*>(object)->toString();
    case ObjKind::FUNCTION:
    case ObjKind::NATIVE:
    case ObjKind::CLASS: return static_cast<QuorCallable*>(object)->toString();
    case ObjKind::ENVIRONMENT: break;
  }
  return "";
}

// ---- Statements ----

VELK_HOT void Interpreter::visitBlockStmt(const Stmt::Block& stmt) {
  // A block that declares nothing needs no environment of its own.
  if (stmt.scope.slotCount == 0) {
    executeStatements(stmt.statements);
    return;
  }
  auto slotCount = static_cast<std::uint32_t>(stmt.scope.slotCount);
  if (stmt.scope.fitsInFrame()) {
    Frame frame(frames, environment, slotCount, *stmt.scope.blame);
    executeBlock(stmt.statements, frame.environment);
    return;
  }
  auto* scope = heap.makeSized<Environment>(*stmt.scope.blame, Environment::sizeFor(slotCount), environment, slotCount);
  executeBlock(stmt.statements, scope);
}

void Interpreter::visitClassStmt(const Stmt::Class& stmt) {
  VelkClass* superclass = nullptr;
  if (stmt.superclass != nullptr) {
    Value value = visitVariableExpr(*stmt.superclass);
    // "Super class must be class.": odd, and exact as users have it.
    if (!value.is(ObjKind::CLASS)) throw RuntimeError(stmt.superclass->name, "Super class must be class.");
    superclass = static_cast<VelkClass*>(static_cast<QuorCallable*>(value.asObject()));
  }
  // The superclass stays reachable through the variable it was read from,
  // which the class's own name cannot be.
  define(stmt.declared, stmt.name, stmt.symbol, Value::nil());

  auto* klass = heap.make<VelkClass>(stmt.name, stmt.name.lexeme, superclass, initSymbol);
  Rooted keepClass(heap, Value::object(klass));
  for (const Stmt::Function* method : stmt.methods) {
    bool isInitializer = method->symbol == initSymbol;
    auto* function = heap.make<VelkFunction>(method->name, *method, environment, isInitializer);
    klass->methods.set(heap, method->name, method->symbol, Value::object(function));
  }

  if (stmt.declared.slot >= 0) {
    environment->define(stmt.declared.slot, Value::object(klass));
  } else {
    globals.assign(stmt.name, stmt.symbol, Value::object(klass));
  }
}

VELK_HOT void Interpreter::visitExpressionStmt(const Stmt::Expression& stmt) { evaluate(stmt.expression); }

void Interpreter::visitFunctionStmt(const Stmt::Function& stmt) {
  auto* function = heap.make<VelkFunction>(stmt.name, stmt, environment, false);
  define(stmt.declared, stmt.name, stmt.symbol, Value::object(function));
}

VELK_HOT void Interpreter::visitIfStmt(const Stmt::If& stmt) {
  if (isTruthy(evaluate(stmt.condition))) {
    execute(stmt.thenBranch);
  } else if (stmt.elseBranch != nullptr) {
    execute(*stmt.elseBranch);
  }
}

VELK_HOT void Interpreter::visitPrintStmt(const Stmt::Print& stmt) {
  Value value = evaluate(stmt.expression);
  // A string is written from where it lies: it may be very long.
  if (value.is(ObjKind::STRING)) {
    Console::outLine(static_cast<String*>(value.asObject())->view());
  } else {
    Console::outLine(stringify(value));
  }
}

VELK_HOT void Interpreter::visitReturnStmt(const Stmt::Return& stmt) {
  Value value = stmt.value != nullptr ? evaluate(*stmt.value) : Value::nil();
  returning.value = value;
  returning.active = true;
}

VELK_HOT void Interpreter::visitVarStmt(const Stmt::Var& stmt) {
  Value value = stmt.initializer != nullptr ? evaluate(*stmt.initializer) : Value::nil();
  define(stmt.declared, stmt.name, stmt.symbol, value);
}

VELK_HOT void Interpreter::visitWhileStmt(const Stmt::While& stmt) {
  while (isTruthy(evaluate(stmt.condition))) {
    execute(stmt.body);
    if (returning.active) return;
  }
}

void Interpreter::define(const DeclarationSlot& declared, const Token& name, const Symbol* symbol, Value value) {
  if (declared.slot >= 0) {
    environment->define(declared.slot, value);
  } else {
    globals.define(heap, name, symbol, value);
  }
}

// ---- Expressions ----

Value Interpreter::lookUpVariable(const Token& name, const Symbol* symbol, const LocalsEntry& local) {
  if (local.found()) return environment->getAt(local.hops, local.slot);
  return globals.get(name, symbol);
}

// A global's cell, found by name the first time and kept by the node.
Value* Interpreter::globalCell(const Token& name, const Symbol* symbol, GlobalCache& cache) {
  if (cache.owner == &globals) return cache.cell;
  Value* cell = globals.cell(name, symbol);
  cache = {&globals, cell};
  return cell;
}

VELK_HOT Value Interpreter::visitAssignExpr(const Expr::Assign& expr) {
  Value value = evaluate(expr.value);
  if (expr.local.found()) {
    environment->assignAt(expr.local.hops, expr.local.slot, value);
  } else {
    *globalCell(expr.name, expr.symbol, expr.global) = value;
  }
  return value;
}

Value Interpreter::concatenate(const Token& op, Value left, Value right) {
  Rooted keepLeft(heap, left);
  Rooted keepRight(heap, right);
  std::string_view a = static_cast<String*>(left.asObject())->view();
  std::string_view b = static_cast<String*>(right.asObject())->view();
  if (a.size() > std::numeric_limits<std::size_t>::max() / 2 - sizeof(String) ||
      b.size() > std::numeric_limits<std::size_t>::max() / 2 - sizeof(String)) {
    throw RuntimeError(op, "Out of memory.");
  }
  std::size_t length = a.size() + b.size();
  void* storage = heap.allocateObject(String::sizeFor(length), op);
  String* joined = String::construct(storage, length);
  std::memcpy(joined->mutableChars(), a.data(), a.size());
  std::memcpy(joined->mutableChars() + a.size(), b.data(), b.size());
  heap.link(joined);
  return Value::object(joined);
}

VELK_HOT Value Interpreter::visitBinaryExpr(const Expr::Binary& expr) {
  Value a = evaluate(expr.left);
  if (!a.isNumber()) [[unlikely]]
    return binaryOnObject(expr, a);
  // A number needs no rooting while the right operand is evaluated.
  Value b = evaluate(expr.right);
  if (!b.isNumber()) [[unlikely]]
    return binary(expr.op, a, b);
  double x = a.asNumber(), y = b.asNumber();
  switch (expr.opType) {
    case TokenType::MINUS: return Value::number(x - y);
    case TokenType::SLASH: return Value::number(x / y);
    case TokenType::STAR: return Value::number(x * y);
    case TokenType::PLUS: return Value::number(x + y);
    case TokenType::GREATER: return Value::boolean(x > y);
    case TokenType::GREATER_EQUAL: return Value::boolean(x >= y);
    case TokenType::LESS: return Value::boolean(x < y);
    case TokenType::LESS_EQUAL: return Value::boolean(x <= y);
    default: return binary(expr.op, a, b);
  }
}

// The left operand is not a number, so it is kept alive while the right one
// is evaluated, unless that is a literal or a variable, whose reading makes
// nothing. Out of line, to keep the rooting off the numeric path.
[[gnu::noinline]] Value Interpreter::binaryOnObject(const Expr::Binary& expr, Value a) {
  if (expr.right.isLeaf()) return binary(expr.op, a, evaluate(expr.right));
  Rooted left(heap, a);
  Value b = evaluate(expr.right);
  return binary(expr.op, left.get(), b);
}

// Every operator on any operands, after both have been evaluated.
Value Interpreter::binary(const Token& op, Value a, Value b) {
  switch (op.type) {
    case TokenType::MINUS:
      if (!a.isNumber() || !b.isNumber()) numbersRequired(op);
      return Value::number(a.asNumber() - b.asNumber());
    case TokenType::SLASH:
      if (!a.isNumber() || !b.isNumber()) numbersRequired(op);
      return Value::number(a.asNumber() / b.asNumber());
    case TokenType::STAR:
      if (!a.isNumber() || !b.isNumber()) numbersRequired(op);
      return Value::number(a.asNumber() * b.asNumber());
    case TokenType::PLUS:
      if (a.isNumber() && b.isNumber()) return Value::number(a.asNumber() + b.asNumber());
      if (a.is(ObjKind::STRING) && b.is(ObjKind::STRING)) return concatenate(op, a, b);
      throw RuntimeError(op, "Operands must be two numbers or two strings.");
    case TokenType::GREATER:
      if (!a.isNumber() || !b.isNumber()) numbersRequired(op);
      return Value::boolean(a.asNumber() > b.asNumber());
    case TokenType::GREATER_EQUAL:
      if (!a.isNumber() || !b.isNumber()) numbersRequired(op);
      return Value::boolean(a.asNumber() >= b.asNumber());
    case TokenType::LESS:
      if (!a.isNumber() || !b.isNumber()) numbersRequired(op);
      return Value::boolean(a.asNumber() < b.asNumber());
    case TokenType::LESS_EQUAL:
      if (!a.isNumber() || !b.isNumber()) numbersRequired(op);
      return Value::boolean(a.asNumber() <= b.asNumber());
    case TokenType::BANG_EQUAL: return Value::boolean(!isEqual(a, b));
    case TokenType::EQUAL_EQUAL: return Value::boolean(isEqual(a, b));
    default: break;
  }
  return Value::nil();  // the parser makes no other binary operator
}

VELK_HOT Value Interpreter::visitCallExpr(const Expr::Call& expr) {
  if (expr.method != nullptr) return callMethod(expr);
  return callValue(expr, evaluate(expr.callee));
}

[[noreturn]] void Interpreter::wrongArity(const Expr::Call& expr, int arity, std::size_t count) {
  throw RuntimeError(expr.paren,
                     "Expected " + std::to_string(arity) + " arguments but got " + std::to_string(count) + ".");
}

// The callee is evaluated; now the arguments, then the checks, then the call.
// A function, or a class whose initializer, takes this many arguments and
// has an environment that can be a frame gets them evaluated straight into
// its frame: the checks after the arguments cannot fail but for the depth.
Value Interpreter::callValue(const Expr::Call& expr, Value calleeValue) {
  if (calleeValue.is(ObjKind::FUNCTION)) {
    auto* function = static_cast<VelkFunction*>(static_cast<QuorCallable*>(calleeValue.asObject()));
    if (function->takesArgumentsInFrame(expr.arguments.size())) {
      return Call::run(*this, *function, expr.paren, Call::NoThis{}, Call::FromExpressions{expr});
    }
  } else if (calleeValue.is(ObjKind::CLASS)) {
    auto* klass = static_cast<VelkClass*>(static_cast<QuorCallable*>(calleeValue.asObject()));
    VelkFunction* init = klass->initializer();
    if (init != nullptr && init->takesArgumentsInFrame(expr.arguments.size())) return construct(expr, klass, init);
  }
  return callAny(expr, calleeValue);
}

// As for a function: the instance is made once the arguments are evaluated.
// The class (and through it the initializer) may be held by nothing else.
[[gnu::noinline]] Value Interpreter::construct(const Expr::Call& expr, VelkClass* klass, VelkFunction* init) {
  Rooted keepClass(heap, Value::object(klass));
  return Call::run(*this, *init, expr.paren, Call::ThisNew{klass}, Call::FromExpressions{expr});
}

// Every other call, kept out of line so the common ones stay small.
[[gnu::noinline]] Value Interpreter::callAny(const Expr::Call& expr, Value calleeValue) {
  Rooted callee(heap, calleeValue);
  RootedValues arguments(heap);
  for (const Expr* argument : expr.arguments) arguments.push(evaluate(*argument), expr.paren);

  QuorCallable* callable = QuorCallable::from(callee.get());
  if (callable == nullptr) throw RuntimeError(expr.paren, "Can only call functions and classes.");
  checkArity(expr, callable->arity(), arguments.size());
  if (callable->kind == ObjKind::FUNCTION) {
    // The common case, called without the virtual dispatch so that it inlines.
    return static_cast<VelkFunction*>(callable)->VelkFunction::call(*this, arguments.span(), expr.paren);
  }
  // A class runs its initializer through Call::run, which counts the level.
  Call::checkDepth(*this, expr.paren);
  return callable->call(*this, arguments.span(), expr.paren);
}

// `object.name(arguments)`: when the property is a method, it is called
// without making the bound copy that a plain property read would make. The
// order of evaluation and of the checks is that of any call.
Value Interpreter::callMethod(const Expr::Call& expr) {
  const Expr::Get& get = *expr.method;
  Value object = evaluate(get.object);
  if (!object.is(ObjKind::INSTANCE)) throw RuntimeError(get.name, "Only instances have properties.");
  auto* instance = static_cast<VelkInstance*>(object.asObject());
  if (Value* field = instance->field(get.symbol, get.fieldHint)) return callValue(expr, *field);
  VelkFunction* method = instance->klass->findMethod(get.symbol, get.methodCache);
  if (method == nullptr) throw RuntimeError(get.name, "Undefined property '" + std::string(get.name.lexeme) + "'.");

  if (method->takesArgumentsInFrame(expr.arguments.size())) {
    // The frame binding `this` keeps the instance, and through its class
    // the method, alive.
    return Call::run(*this, *method, expr.paren, Call::ThisInstance{object}, Call::FromExpressions{expr});
  }
  Rooted keepInstance(heap, object);
  RootedValues arguments(heap);
  for (const Expr* argument : expr.arguments) arguments.push(evaluate(*argument), expr.paren);
  checkArity(expr, method->arity(), arguments.size());
  return method->callBound(*this, instance, arguments.span(), expr.paren);
}

VELK_HOT Value Interpreter::visitGetExpr(const Expr::Get& expr) {
  Value object = evaluate(expr.object);
  if (!object.is(ObjKind::INSTANCE)) [[unlikely]]
    throw RuntimeError(expr.name, "Only instances have properties.");
  auto* instance = static_cast<VelkInstance*>(object.asObject());
  if (Value* field = instance->field(expr.symbol, expr.fieldHint)) [[likely]]
    return *field;
  return instance->get(*this, expr);
}

VELK_HOT Value Interpreter::visitGroupingExpr(const Expr::Grouping& expr) { return evaluate(expr.innermost); }

VELK_HOT Value Interpreter::visitLiteralExpr(const Expr::Literal& expr) { return expr.value; }

VELK_HOT Value Interpreter::visitLogicalExpr(const Expr::Logical& expr) {
  Value left = evaluate(expr.left);
  if (expr.op.type == TokenType::OR) {
    if (isTruthy(left)) return left;
  } else if (!isTruthy(left)) {
    return left;
  }
  return evaluate(expr.right);
}

VELK_HOT Value Interpreter::visitSetExpr(const Expr::Set& expr) {
  Rooted object(heap, evaluate(expr.object));
  if (!object.get().is(ObjKind::INSTANCE)) [[unlikely]]
    throw RuntimeError(expr.name, "Only instances have fields.");
  Value value = evaluate(expr.value);
  auto* instance = static_cast<VelkInstance*>(object.get().asObject());
  // The field is looked for only now: evaluating the value may have added fields.
  if (Value* field = instance->field(expr.symbol, expr.fieldHint)) [[likely]] {
    *field = value;
  } else {
    instance->set(*this, expr.name, expr.symbol, value, expr.fieldHint);
  }
  return value;
}

VELK_HOT Value Interpreter::visitThisExpr(const Expr::This& expr) {
  return lookUpVariable(expr.keyword, expr.symbol, expr.local);
}

VELK_HOT Value Interpreter::visitUnaryExpr(const Expr::Unary& expr) {
  Value right = evaluate(expr.right);
  if (expr.op.type == TokenType::BANG) return Value::boolean(!isTruthy(right));
  if (!right.isNumber()) numbersRequired(expr.op);
  return Value::number(-right.asNumber());
}

VELK_HOT Value Interpreter::visitVariableExpr(const Expr::Variable& expr) {
  if (expr.local.found()) return environment->getAt(expr.local.hops, expr.local.slot);
  return *globalCell(expr.name, expr.symbol, expr.global);
}

#ifdef QUORX_FUZZ
void Interpreter::spendFuzzBudget() {
  if (++statementsExecuted_ > fuzzStatementBudget) throw RuntimeError(startupToken, "Work limit reached.");
}
#endif

// ---- The native clock ----

Value Interpreter::NativeClock::call(Interpreter&, std::span<const Value>, const Token&) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t milliseconds = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return Value::number(static_cast<double>(milliseconds) / 1000.0);
}

}  // namespace velk
