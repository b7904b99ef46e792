#pragma once

#include <unordered_map>
#include <vector>

#include "Velk/Expr.h"
#include "Velk/Interpreter.h"
#include "Velk/Stmt.h"

namespace velk {

// The static pass between parser and interpreter: binds every local
// variable use, assignment and `this` to the scope that declares it, tells
// the interpreter the distance (and the variable's slot), and reports the
// errors that need knowledge of scopes, functions and classes.
class Resolver final : public Expr::Visitor<void>, public Stmt::Visitor<void> {
 public:
  enum class FunctionType { NONE, FUNCTION, INITIALIZER, METHOD };
  enum class ClassType { NONE, CLASS };

  static std::vector<FunctionType> functionTypeValues() {
    return {FunctionType::NONE, FunctionType::FUNCTION, FunctionType::INITIALIZER, FunctionType::METHOD};
  }
  static std::vector<ClassType> classTypeValues() { return {ClassType::NONE, ClassType::CLASS}; }

  // Trees nested deeper than this (long chains of operators, calls or
  // property reads) are reported rather than followed; on a small stack,
  // trees deeper than what a call keeps in hand for evaluating its body.
  static constexpr int maxDepth = 20000;

  explicit Resolver(Interpreter& interpreter);

  // Resolves a run's statements; the entry point.
  void resolve(const std::vector<const Stmt*>& statements);

  void resolve(StmtList statements);
  void resolve(const Stmt& stmt);
  void resolve(const Expr& expr);

  // The operations, one per kind of node.
  VELK_EXPR_KINDS(VELK_EXPR_VOID_OVERRIDE)
  VELK_STMT_KINDS(VELK_STMT_OVERRIDE)

 private:
  // A name in a scope: whether its declaration is finished, and its slot.
  struct Binding {
    bool defined;
    int slot;
  };
  struct Scope {
    std::unordered_map<const Symbol*, Binding> names;
    int id;  // index into scopeRecords_
  };
  // What outlives a scope: its parent, how many variables it declared, and
  // what its environment's layout needs once every scope is known.
  struct ScopeRecord {
    int parent;
    int slotCount;
    ScopeLayout* layout;  // where the environment's layout is recorded, if anywhere
    bool block;
    const Token* firstName;  // the first name declared here
  };
  // A local declaration, whose slot moves if its scope shares another's
  // environment.
  struct Declaration {
    DeclarationSlot* slot;
    int scope;
  };
  // A recorded use, whose environment count is known only once all scopes
  // between it and its declaration have closed.
  struct Use {
    LocalsEntry* entry;
    int useScope;
    int declarationScope;
  };
  class TooDeep {};

  void beginScope(ScopeLayout* layout, bool block = false);
  void endScope();
  int declare(const Token& name, const Symbol* symbol);
  void declare(const Token& name, const Symbol* symbol, DeclarationSlot& declared);
  void define(const Symbol* symbol);
  template <class Node>
  void resolveLocal(const Node& node, const Token& name, const Symbol* symbol);
  void resolveFunction(const Stmt::Function& function, FunctionType type);
  void checkDepth(const Token& token);
  void captureScopes();
  void layOutEnvironments();

  Interpreter& interpreter;
  std::vector<Scope> scopes;
  FunctionType currentFunction = FunctionType::NONE;
  ClassType currentClass = ClassType::NONE;

  std::vector<ScopeRecord> scopeRecords_;
  std::vector<Use> uses_;
  std::vector<Declaration> declarations_;
  int depth_ = 0;
  const std::size_t stackReserve_;
  const int maxDepth_;
};

}  // namespace velk
