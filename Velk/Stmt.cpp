/*
 * Builds the three declaring statements; each constructor interns its name's lexeme through the
 * syntax arena, so that code working with the node can compare Symbol pointers instead of text.
 */
#include "Velk/Stmt.h"

#include "Velk/Arena.h"

namespace velk {

Stmt::Function::Function(const Token& name, std::span<const Token* const> parameters, StmtList body)
    : name(name), parameters(parameters), body(body), symbol(Arena::syntax().intern(name.lexeme)) {}

Stmt::Class::Class(const Token& name, const Expr::Variable* superclass, std::span<const Function* const> methods)
    : name(name), superclass(superclass), methods(methods), symbol(Arena::syntax().intern(name.lexeme)) {}

Stmt::Var::Var(const Token& name, const Expr* initializer)
    : name(name), initializer(initializer), symbol(Arena::syntax().intern(name.lexeme)) {}

}  // namespace velk
