/*
 * Builds the syntax nodes that need more than stored references: names are interned once here, and
 * facts about child nodes are worked out ahead of evaluation. Children must therefore be complete
 * before their parent is made.
 */
#include "Velk/Expr.h"

#include "Velk/Arena.h"

namespace velk {

Expr::Assign::Assign(const Token& name, const Expr& value)
    : name(name), value(value), symbol(Arena::syntax().intern(name.lexeme)) {}

// The cast gives null for any other callee, including a property read in parentheses.
Expr::Call::Call(const Expr& callee, const Token& paren, std::span<const Expr* const> arguments)
    : callee(callee), paren(paren), arguments(arguments), method(dynamic_cast<const Get*>(&callee)) {}

// For ((a)), the inner grouping already refers to a, and the outer one copies that reference.
Expr::Grouping::Grouping(const Expr& expression)
    : expression(expression),
      innermost(dynamic_cast<const Grouping*>(&expression) ? static_cast<const Grouping&>(expression).innermost
                                                           : expression) {}

// So a.b is a FIELD, but a.b.c is OTHER, its object being a FIELD itself.
Expr::Get::Get(const Expr& object, const Token& name)
    : Expr(object.shape == Shape::VARIABLE || object.shape == Shape::THIS ? Shape::FIELD : Shape::OTHER),
      object(object),
      name(name),
      symbol(Arena::syntax().intern(name.lexeme)) {}

Expr::Set::Set(const Expr& object, const Token& name, const Expr& value)
    : object(object), name(name), value(value), symbol(Arena::syntax().intern(name.lexeme)) {}

Expr::This::This(const Token& keyword)
    : Expr(Shape::THIS), keyword(keyword), symbol(Arena::syntax().intern(keyword.lexeme)) {}

Expr::Variable::Variable(const Token& name)
    : Expr(Shape::VARIABLE), name(name), symbol(Arena::syntax().intern(name.lexeme)) {}

}  // namespace velk
