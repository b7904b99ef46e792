#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Velk/Expr.h"
#include "Velk/Stmt.h"
#include "Velk/Token.h"

namespace velk {

// Recursive descent over the token list of one run, one token of lookahead.
// A syntax error is reported where it is found; the parser then skips to a
// likely statement boundary and goes on, so one run reports all it can.
class Parser {
 public:
  // Abandons the declaration being parsed; the report is already written.
  class ParseError {};

  // Nesting through parentheses, prefix operators, assignments, statements
  // and declarations beyond this many levels is reported, not followed.
  static constexpr int maxNesting = 10000;

  explicit Parser(const std::vector<Token>& tokens);

  // The top-level statements; a null entry stands for a failed declaration.
  std::vector<const Stmt*> parse();

 private:
  // Too deep to go on: unwinds the whole parse, not just one declaration.
  class TooDeep {};
  class Nesting;

  // Declarations and statements.
  const Stmt* declaration();
  const Stmt::Class* classDeclaration();
  const Stmt::Function* function(std::string_view kind);
  const Stmt* varDeclaration();
  const Stmt* statement();
  StmtList block();
  const Stmt* ifStatement();
  const Stmt* whileStatement();
  const Stmt* forStatement();
  const Stmt* printStatement();
  const Stmt* returnStatement();
  const Stmt* expressionStatement();

  // Expressions, lowest precedence first.
  const Expr& expression();
  const Expr& assignment();
  const Expr& orExpression();
  const Expr& andExpression();
  const Expr& equality();
  const Expr& comparison();
  const Expr& term();
  const Expr& factor();
  // One level of binary operators (Node is Binary or Logical) over the next.
  using Operand = const Expr& (Parser::*)();
  template <class Node>
  const Expr& leftAssociative(Operand operand, std::initializer_list<TokenType> operators);
  const Expr& unary();
  const Expr& call();
  const Expr& finishCall(const Expr& callee);
  const Expr& primary();

  // The token cursor.
  bool match(std::initializer_list<TokenType> types);
  bool check(TokenType type) const;
  const Token& advance();
  bool isAtEnd() const;
  const Token& peek() const;
  const Token& previous() const;
  const Token& consume(TokenType type, std::string_view message);
  ParseError error(const Token& token, std::string_view message);
  void synchronize();

  const std::vector<Token>& tokens;
  std::size_t current = 0;
  int nesting_ = 0;
  const std::size_t stackReserve_;
};

}  // namespace velk
