#include "Velk/Resolver.h"

#include <algorithm>

#include "Velk/Arena.h"
#include "Velk/MachineStack.h"
#include "Velk/Quor.h"

namespace velk {

namespace {

// Stack kept in hand at every level of the walk.
constexpr std::size_t stackReserve = 256 * 1024;

// The most stack the interpreter needs to evaluate one level of a tree
// (some 200 bytes are measured; more under the sanitizers), which a call
// must keep in hand for the levels of its body.
#ifdef QUORX_SANITIZE
constexpr std::size_t evaluationPerLevel = 2048;
#else
constexpr std::size_t evaluationPerLevel = 512;
#endif

// One level of the walk for as long as it lives.
struct Level {
  explicit Level(int& depth) : depth(depth) { ++depth; }
  ~Level() { --depth; }
  int& depth;
};

}  // namespace

Resolver::Resolver(Interpreter& interpreter)
    : interpreter(interpreter),
      stackReserve_(MachineStack::reserve(stackReserve)),
      maxDepth_(static_cast<int>(std::min<std::size_t>(maxDepth, interpreter.stackReserve() / evaluationPerLevel))) {}

void Resolver::resolve(const std::vector<const Stmt*>& statements) {
  try {
    for (const Stmt* statement : statements) resolve(*statement);
  } catch (const TooDeep&) {
    return;  // reported; the run ends here
  }
  layOutEnvironments();
}

void Resolver::resolve(StmtList statements) {
  for (const Stmt* statement : statements) resolve(*statement);
}

void Resolver::resolve(const Stmt& stmt) {
  Level level(depth_);
  stmt.accept(*this);
}

void Resolver::resolve(const Expr& expr) {
  Level level(depth_);
  expr.accept(*this);
}

// Only nodes with a token check the depth, so the report can name one; the
// nodes without (groupings, blocks, bare statements) nest only as deeply as
// the parser allows.
void Resolver::checkDepth(const Token& token) {
  if (depth_ > maxDepth_ || MachineStack::below(stackReserve_)) {
    Quor::error(token, "Too much nesting.");
    throw TooDeep{};
  }
}

// ---- Scopes ----

void Resolver::beginScope(ScopeLayout* layout, bool block) {
  int parent = scopes.empty() ? -1 : scopes.back().id;
  int id = static_cast<int>(scopeRecords_.size());
  scopeRecords_.push_back({parent, 0, layout, block, nullptr});
  scopes.push_back({{}, id});
}

void Resolver::endScope() {
  Scope& scope = scopes.back();
  scopeRecords_[static_cast<std::size_t>(scope.id)].slotCount = static_cast<int>(scope.names.size());
  scopes.pop_back();
}

int Resolver::declare(const Token& name, const Symbol* symbol) {
  if (scopes.empty()) return -1;
  Scope& scope = scopes.back();
  auto found = scope.names.find(symbol);
  if (found != scope.names.end()) {
    Quor::error(name, "Already a variable with this name in this scope.");
    found->second.defined = false;
    return found->second.slot;
  }
  int slot = static_cast<int>(scope.names.size());
  scope.names.emplace(symbol, Binding{false, slot});
  ScopeRecord& record = scopeRecords_[static_cast<std::size_t>(scope.id)];
  if (record.firstName == nullptr) record.firstName = &name;
  return slot;
}

void Resolver::declare(const Token& name, const Symbol* symbol, DeclarationSlot& declared) {
  declared.slot = declare(name, symbol);
  if (declared.slot >= 0) declarations_.push_back({&declared, scopes.back().id});
}

void Resolver::define(const Symbol* symbol) {
  if (scopes.empty()) return;
  scopes.back().names[symbol].defined = true;
}

template <class Node>
void Resolver::resolveLocal(const Node& node, const Token&, const Symbol* symbol) {
  for (std::size_t i = scopes.size(); i-- > 0;) {
    auto found = scopes[i].names.find(symbol);
    if (found == scopes[i].names.end()) continue;
    interpreter.resolve(node, static_cast<int>(scopes.size() - 1 - i), found->second.slot);
    uses_.push_back({&node.local, scopes.back().id, scopes[i].id});
    return;
  }
}

void Resolver::resolveFunction(const Stmt::Function& function, FunctionType type) {
  FunctionType enclosingFunction = currentFunction;
  currentFunction = type;
  beginScope(&function.scope);
  for (const Token* parameter : function.parameters) {
    const Symbol* symbol = Arena::syntax().intern(parameter->lexeme);
    declare(*parameter, symbol);
    define(symbol);
  }
  resolve(function.body);
  endScope();
  currentFunction = enclosingFunction;
}

// A function or class declared here closes over the current environment,
// and so over every environment around it.
void Resolver::captureScopes() {
  for (Scope& scope : scopes) {
    ScopeLayout* layout = scopeRecords_[static_cast<std::size_t>(scope.id)].layout;
    if (layout != nullptr) layout->captured = true;
  }
}

// Lays out the environments once every scope is known. A block that
// nothing can capture (it declares no function or class) and that lies
// inside a function or another block gets no environment of its own: its
// variables take slots of the nearest enclosing scope that has one, after
// that scope's own, and sibling blocks share slots. Such a block's
// variables cannot outlive it or be seen outside it, so nothing can tell;
// entering it then costs nothing, and its uses follow fewer links.
//
// Scopes with no slots get no environment at run time, so each use then
// follows one enclosing link per scope with an environment between it and
// its declaration (the scope of the use itself included).
void Resolver::layOutEnvironments() {
  std::size_t count = scopeRecords_.size();
  std::vector<int> base(count, 0);  // the scope's first slot in its host
  std::vector<int> host(count);     // the scope whose environment it uses
  std::vector<int> size(count, 0);  // slots of the scope's own environment
  std::vector<const Token*> blame(count, nullptr);
  for (std::size_t id = 0; id < count; ++id) {
    const ScopeRecord& record = scopeRecords_[id];
    bool shares = record.block && record.parent >= 0 && !record.layout->captured;
    if (shares) {
      auto parent = static_cast<std::size_t>(record.parent);
      base[id] = base[parent] + scopeRecords_[parent].slotCount;
      host[id] = host[parent];
    } else {
      host[id] = static_cast<int>(id);
    }
    auto owner = static_cast<std::size_t>(host[id]);
    size[owner] = std::max(size[owner], base[id] + record.slotCount);
    if (blame[owner] == nullptr) blame[owner] = record.firstName;
  }
  std::vector<int> environmentsAbove(count);
  for (std::size_t id = 0; id < count; ++id) {
    const ScopeRecord& record = scopeRecords_[id];
    int own = host[id] == static_cast<int>(id) ? size[id] : 0;
    if (record.layout != nullptr) {
      record.layout->slotCount = own;
      record.layout->blame = blame[id];
    }
    int above = record.parent >= 0 ? environmentsAbove[static_cast<std::size_t>(record.parent)] : 0;
    environmentsAbove[id] = above + (own > 0 ? 1 : 0);
  }
  for (const Use& use : uses_) {
    auto declared = static_cast<std::size_t>(use.declarationScope);
    use.entry->hops = environmentsAbove[static_cast<std::size_t>(use.useScope)] - environmentsAbove[declared];
    use.entry->slot += base[declared];
  }
  for (const Declaration& declaration : declarations_) {
    declaration.slot->slot += base[static_cast<std::size_t>(declaration.scope)];
  }
}

// ---- Statements ----

void Resolver::visitBlockStmt(const Stmt::Block& stmt) {
  beginScope(&stmt.scope, true);
  resolve(stmt.statements);
  endScope();
}

void Resolver::visitClassStmt(const Stmt::Class& stmt) {
  checkDepth(stmt.name);
  captureScopes();
  ClassType enclosingClass = currentClass;
  currentClass = ClassType::CLASS;

  declare(stmt.name, stmt.symbol, stmt.declared);
  define(stmt.symbol);

  if (stmt.superclass != nullptr) {
    // The one message without a final period: exact as users have it.
    if (stmt.superclass->symbol == stmt.symbol) Quor::error(stmt.superclass->name, "A class can't inherit from itself");
    visitVariableExpr(*stmt.superclass);
  }

  beginScope(nullptr);
  const Symbol* self = Arena::syntax().intern("this");
  scopes.back().names.emplace(self, Binding{true, 0});
  for (const Stmt::Function* method : stmt.methods) {
    FunctionType type = method->symbol == interpreter.initSymbol ? FunctionType::INITIALIZER : FunctionType::METHOD;
    resolveFunction(*method, type);
  }
  endScope();

  currentClass = enclosingClass;
}

void Resolver::visitExpressionStmt(const Stmt::Expression& stmt) { resolve(stmt.expression); }

void Resolver::visitFunctionStmt(const Stmt::Function& stmt) {
  checkDepth(stmt.name);
  captureScopes();
  declare(stmt.name, stmt.symbol, stmt.declared);
  define(stmt.symbol);
  resolveFunction(stmt, FunctionType::FUNCTION);
}

void Resolver::visitIfStmt(const Stmt::If& stmt) {
  resolve(stmt.condition);
  resolve(stmt.thenBranch);
  if (stmt.elseBranch != nullptr) resolve(*stmt.elseBranch);
}

void Resolver::visitPrintStmt(const Stmt::Print& stmt) { resolve(stmt.expression); }

void Resolver::visitReturnStmt(const Stmt::Return& stmt) {
  checkDepth(stmt.keyword);
  if (currentFunction == FunctionType::NONE) Quor::error(stmt.keyword, "Can't return from top-level code.");
  if (stmt.value != nullptr) {
    if (currentFunction == FunctionType::INITIALIZER) {
      Quor::error(stmt.keyword, "Can't return a value from an initializer.");
    }
    resolve(*stmt.value);
  }
}

void Resolver::visitVarStmt(const Stmt::Var& stmt) {
  checkDepth(stmt.name);
  declare(stmt.name, stmt.symbol, stmt.declared);
  if (stmt.initializer != nullptr) resolve(*stmt.initializer);
  define(stmt.symbol);
}

void Resolver::visitWhileStmt(const Stmt::While& stmt) {
  resolve(stmt.condition);
  resolve(stmt.body);
}

// ---- Expressions ----

void Resolver::visitAssignExpr(const Expr::Assign& expr) {
  checkDepth(expr.name);
  resolve(expr.value);
  resolveLocal(expr, expr.name, expr.symbol);
}

void Resolver::visitBinaryExpr(const Expr::Binary& expr) {
  checkDepth(expr.op);
  resolve(expr.left);
  resolve(expr.right);
}

void Resolver::visitCallExpr(const Expr::Call& expr) {
  checkDepth(expr.paren);
  resolve(expr.callee);
  for (const Expr* argument : expr.arguments) resolve(*argument);
}

void Resolver::visitGetExpr(const Expr::Get& expr) {
  checkDepth(expr.name);
  resolve(expr.object);
}

void Resolver::visitGroupingExpr(const Expr::Grouping& expr) { resolve(expr.expression); }

void Resolver::visitLiteralExpr(const Expr::Literal&) {}

void Resolver::visitLogicalExpr(const Expr::Logical& expr) {
  checkDepth(expr.op);
  resolve(expr.left);
  resolve(expr.right);
}

void Resolver::visitSetExpr(const Expr::Set& expr) {
  checkDepth(expr.name);
  resolve(expr.value);
  resolve(expr.object);
}

void Resolver::visitThisExpr(const Expr::This& expr) {
  if (currentClass == ClassType::NONE) {
    Quor::error(expr.keyword, "Can't use 'this' outside of a class.");
    return;
  }
  resolveLocal(expr, expr.keyword, expr.symbol);
}

void Resolver::visitUnaryExpr(const Expr::Unary& expr) {
  checkDepth(expr.op);
  resolve(expr.right);
}

void Resolver::visitVariableExpr(const Expr::Variable& expr) {
  if (!scopes.empty()) {
    auto found = scopes.back().names.find(expr.symbol);
    if (found != scopes.back().names.end() && !found->second.defined) {
      Quor::error(expr.name, "Can't read local variable in its own initializer.");
    }
  }
  resolveLocal(expr, expr.name, expr.symbol);
}

}  // namespace velk
