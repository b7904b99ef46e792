/*
 * Turns the token list into a syntax tree by recursive descent. parse() calls declaration() until
 * the end token; that picks a rule by the leading keyword, and the statement rules call
 * expression(), which descends one precedence level at a time to primary(). The rules share one
 * cursor, moved forward only by advance(), and build their nodes in the syntax arena. A reported
 * error either lets parsing go on, or is thrown as ParseError to the nearest declaration(), which
 * resynchronizes. TooDeep passes through to parse() and ends the work.
 */
#include "Velk/Parser.h"

#include <string>

#include "Velk/Arena.h"
#include "Velk/MachineStack.h"
#include "Velk/Quor.h"
#include "Velk/String.h"

namespace velk {

namespace {

template <class T, class... Args>
const T* make(Args&&... args) {
  return Arena::syntax().make<T>(std::forward<Args>(args)...);
}

// Nodes refer to their lists through spans, so a list gathered in a local vector has to be copied
// to the arena before the vector dies.
template <class T>
std::span<const T> keep(const std::vector<T>& items) {
  return Arena::syntax().copy(items);
}

// Shared by function() and finishCall(), which report an excess but keep parsing.
constexpr std::size_t maxArguments = 255;

// The value of a NUMBER or STRING token's literal.
Value literalValue(const Token& token) {
  TokenLiteral literal = token.literal();
  if (auto* number = std::get_if<double>(&literal)) return Value::number(*number);
  return Value::object(String::literal(std::get<std::string_view>(literal)));
}

// Stack the parser keeps in hand below each nesting level, so that a small
// stack ends in a report too.
constexpr std::size_t stackReserve = 256 * 1024;

}  // namespace

// One level of nesting for as long as it lives.
class Parser::Nesting {
 public:
  explicit Nesting(Parser& parser) : parser_(parser) {
    // The count goes up before the test, so level 10000 still passes and 10001 is reported. A
    // nested '{' costs two levels, one in declaration() and one in statement(); a parenthesis
    // costs one, in expression().
    if (++parser_.nesting_ > maxNesting || MachineStack::below(parser_.stackReserve_)) {
      parser_.error(parser_.peek(), "Too much nesting.");
      // Not a ParseError, so the handler in declaration() lets it pass.
      throw TooDeep{};
    }
  }
  ~Nesting() { --parser_.nesting_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  Parser& parser_;
};

// The list is held by reference and must end with an EOF_ token, the only thing that stops the
// cursor. It must also outlive the tree unchanged, since function nodes keep pointers to their
// parameter tokens.
Parser::Parser(const std::vector<Token>& tokens) : tokens(tokens), stackReserve_(MachineStack::reserve(stackReserve)) {}

std::vector<const Stmt*> Parser::parse() {
  std::vector<const Stmt*> statements;
  try {
    while (!isAtEnd()) statements.push_back(declaration());
  } catch (const TooDeep&) {
    // Statements parsed before the failure stay in the list. The error is already reported, so
    // Quor::runStages() returns before the resolver sees the null.
    statements.push_back(nullptr);
  }
  return statements;
}

// ---- Declarations and statements ----

const Stmt* Parser::declaration() {
  Nesting nesting(*this);
  try {
    // match() consumes the keyword, so each rule starts at the token after it.
    if (match({TokenType::CLASS})) return classDeclaration();
    if (match({TokenType::FUN})) return function("function");
    if (match({TokenType::VAR})) return varDeclaration();
    return statement();
  } catch (const ParseError&) {
    synchronize();
    return nullptr;
  }
}

const Stmt::Class* Parser::classDeclaration() {
  const Token& name = consume(TokenType::IDENTIFIER, "Expect class name.");
  const Expr::Variable* superclass = nullptr;
  if (match({TokenType::LESS})) {
    // "Except", not "Expect": the message is exact as users have it.
    consume(TokenType::IDENTIFIER, "Except superclass name.");
    superclass = make<Expr::Variable>(previous());
  }
  consume(TokenType::LEFT_BRACE, "Expect '{' before class body.");
  // Methods start with their name, without a keyword. A syntax error in a method's header leaves
  // this loop and abandons the whole class; one inside a declaration of its body is caught by
  // declaration() within block().
  std::vector<const Stmt::Function*> methods;
  while (!check(TokenType::RIGHT_BRACE) && !isAtEnd()) methods.push_back(function("method"));
  consume(TokenType::RIGHT_BRACE, "Expect '}' after class body.");
  return make<Stmt::Class>(name, superclass, keep(methods));
}

const Stmt::Function* Parser::function(std::string_view kind) {
  std::string kindText(kind);
  const Token& name = consume(TokenType::IDENTIFIER, "Expect " + kindText + " name.");
  consume(TokenType::LEFT_PAREN, "Expect '(' after " + kindText + " name.");
  std::vector<const Token*> parameters;
  if (!check(TokenType::RIGHT_PAREN)) {
    do {
      // Reported without a throw, because the cursor is still in step with the grammar. The 256th
      // parameter finds 255 in the list and gets the first report; each later one gets another.
      if (parameters.size() >= maxArguments) error(peek(), "Can't have more than 255 parameters.");
      parameters.push_back(&consume(TokenType::IDENTIFIER, "Expect parameter name."));
    } while (match({TokenType::COMMA}));
  }
  consume(TokenType::RIGHT_PAREN, "Expect ')' after parameters.");
  consume(TokenType::LEFT_BRACE, "Expect '{' before " + kindText + " body.");
  StmtList body = block();
  return make<Stmt::Function>(name, keep(parameters), body);
}

const Stmt* Parser::varDeclaration() {
  const Token& name = consume(TokenType::IDENTIFIER, "Expect variable name.");
  const Expr* initializer = nullptr;
  if (match({TokenType::EQUAL})) initializer = &expression();
  consume(TokenType::SEMICOLON, "Expect ';' after variable declaration.");
  return make<Stmt::Var>(name, initializer);
}

const Stmt* Parser::statement() {
  // Counted here as well as in declaration(), because branches and loop bodies call statement()
  // directly and could nest without passing through declaration().
  Nesting nesting(*this);
  if (match({TokenType::RETURN})) return returnStatement();
  if (match({TokenType::IF})) return ifStatement();
  if (match({TokenType::WHILE})) return whileStatement();
  if (match({TokenType::FOR})) return forStatement();
  if (match({TokenType::PRINT})) return printStatement();
  if (match({TokenType::LEFT_BRACE})) return make<Stmt::Block>(block());
  return expressionStatement();
}

// Expects '{' to be consumed already. At the end of input the loop stops and consume() reports the
// missing '}'. The list can hold nulls from failed declarations.
StmtList Parser::block() {
  std::vector<const Stmt*> statements;
  while (!check(TokenType::RIGHT_BRACE) && !isAtEnd()) statements.push_back(declaration());
  consume(TokenType::RIGHT_BRACE, "Expect '}' after block.");
  return keep(statements);
}

const Stmt* Parser::ifStatement() {
  consume(TokenType::LEFT_PAREN, "Expect '(' after 'if'.");
  const Expr& condition = expression();
  consume(TokenType::RIGHT_PAREN, "Expect ')' after if condition.");
  // statement() throws on failure where declaration() returns null, so its result can be
  // dereferenced. It does not accept declarations: "if (a) var b;" fails in primary() at 'var'.
  const Stmt& thenBranch = *statement();
  const Stmt* elseBranch = nullptr;
  // An inner if looks for 'else' before returning to the outer one, so in "if (a) if (b) x; else
  // y;" the else belongs to "if (b)".
  if (match({TokenType::ELSE})) elseBranch = statement();
  return make<Stmt::If>(condition, thenBranch, elseBranch);
}

const Stmt* Parser::whileStatement() {
  consume(TokenType::LEFT_PAREN, "Expect '(' after 'while'.");
  const Expr& condition = expression();
  consume(TokenType::RIGHT_PAREN, "Expect ')' after condition.");
  const Stmt& body = *statement();
  return make<Stmt::While>(condition, body);
}

// A for loop has no node of its own: it becomes a while loop, inside a block
// with its initializer when there is one. Nothing is made until the whole
// loop has parsed.
const Stmt* Parser::forStatement() {
  consume(TokenType::LEFT_PAREN, "Expect '(' after 'for'.");
  const Stmt* initializer = nullptr;
  // An empty initializer: match() has taken the semicolon. The other two branches consume theirs
  // inside the rule they call.
  if (match({TokenType::SEMICOLON})) {
  } else if (match({TokenType::VAR})) {
    initializer = varDeclaration();
  } else {
    initializer = expressionStatement();
  }
  const Expr* condition = nullptr;
  if (!check(TokenType::SEMICOLON)) condition = &expression();
  consume(TokenType::SEMICOLON, "Expect ';' after loop condition.");
  const Expr* increment = nullptr;
  if (!check(TokenType::RIGHT_PAREN)) increment = &expression();
  consume(TokenType::RIGHT_PAREN, "Expect ')' after for clauses.");
  const Stmt* body = statement();

  // "for (var i = 0; i < 3; i = i + 1) print i;" becomes { var i = 0; while (i < 3) { print i; i =
  // i + 1; } }.
  if (increment != nullptr) {
    body = make<Stmt::Block>(keep(std::vector<const Stmt*>{body, make<Stmt::Expression>(*increment)}));
  }
  // The while node takes its condition by reference, so an omitted one becomes the literal true.
  if (condition == nullptr) condition = make<Expr::Literal>(Value::boolean(true));
  const Stmt* loop = make<Stmt::While>(*condition, *body);
  if (initializer != nullptr) loop = make<Stmt::Block>(keep(std::vector<const Stmt*>{initializer, loop}));
  return loop;
}

const Stmt* Parser::printStatement() {
  const Expr& value = expression();
  consume(TokenType::SEMICOLON, "Expect ';' after value.");
  return make<Stmt::Print>(value);
}

const Stmt* Parser::returnStatement() {
  // Taken before expression() moves the cursor on.
  const Token& keyword = previous();
  const Expr* value = nullptr;
  if (!check(TokenType::SEMICOLON)) value = &expression();
  consume(TokenType::SEMICOLON, "Expect ';' after return value.");
  return make<Stmt::Return>(keyword, value);
}

const Stmt* Parser::expressionStatement() {
  const Expr& expr = expression();
  consume(TokenType::SEMICOLON, "Expect ';' after expression.");
  return make<Stmt::Expression>(expr);
}

// ---- Expressions ----

const Expr& Parser::expression() {
  Nesting nesting(*this);
  return assignment();
}

const Expr& Parser::assignment() {
  // One token of lookahead cannot tell "a.b = 1" from "a.b", so the left side is parsed as an
  // ordinary expression and judged only once '=' turns up.
  const Expr& target = orExpression();
  if (!match({TokenType::EQUAL})) return target;
  const Token& equals = previous();
  const Expr* value;
  {
    Nesting nesting(*this);
    // Recursion groups from the right: "a = b = 3" is a = (b = 3).
    value = &assignment();
  }
  // Only the last access becomes the write: in "a.b.c = 1", a.b stays a read and c is set on its
  // result.
  if (auto* get = dynamic_cast<const Expr::Get*>(&target)) return *make<Expr::Set>(get->object, get->name, *value);
  if (auto* variable = dynamic_cast<const Expr::Variable*>(&target)) return *make<Expr::Assign>(variable->name, *value);
  // "(a) = 1" ends here, since parentheses leave a Grouping node. The value is already parsed, so
  // no resynchronizing is needed and the report is not thrown.
  error(equals, "Invalid assignment target.");
  return target;
}

// Operands joined by any of the operators, grouped from the left: a - b - c
// is (a - b) - c. The chain is a loop, so the parser counts no nesting for
// it; the resolver bounds the depth of the tree it makes. Inlined into each
// level, where the operand rule is known, so that calling it is as direct as
// in a loop written for the level.
template <class Node>
[[gnu::always_inline]] inline const Expr& Parser::leftAssociative(Operand operand,
                                                                  std::initializer_list<TokenType> operators) {
  // The operand rule is the next tighter level, so it has taken all tighter operators before this
  // loop looks for its own.
  const Expr* expr = &(this->*operand)();
  while (match(operators)) {
    const Token& op = previous();
    const Expr& right = (this->*operand)();
    expr = make<Node>(*expr, op, right);
  }
  return *expr;
}

// The levels of binary operators, each a left-associative chain of the next.
const Expr& Parser::orExpression() { return leftAssociative<Expr::Logical>(&Parser::andExpression, {TokenType::OR}); }

const Expr& Parser::andExpression() { return leftAssociative<Expr::Logical>(&Parser::equality, {TokenType::AND}); }

const Expr& Parser::equality() {
  return leftAssociative<Expr::Binary>(&Parser::comparison, {TokenType::BANG_EQUAL, TokenType::EQUAL_EQUAL});
}

const Expr& Parser::comparison() {
  return leftAssociative<Expr::Binary>(
      &Parser::term, {TokenType::GREATER, TokenType::GREATER_EQUAL, TokenType::LESS, TokenType::LESS_EQUAL});
}

// For "1 + 2 * 3", factor() returns 1, then '+' matches, and the second factor() call takes all of
// "2 * 3".
const Expr& Parser::term() {
  return leftAssociative<Expr::Binary>(&Parser::factor, {TokenType::MINUS, TokenType::PLUS});
}

const Expr& Parser::factor() {
  return leftAssociative<Expr::Binary>(&Parser::unary, {TokenType::SLASH, TokenType::STAR});
}

// Prefix operators bind looser than calls and property access but tighter than '*': "-a.b * c" is
// (-(a.b)) * c.
const Expr& Parser::unary() {
  if (match({TokenType::BANG, TokenType::MINUS})) {
    const Token& op = previous();
    Nesting nesting(*this);
    const Expr& right = unary();
    return *make<Expr::Unary>(op, right);
  }
  return call();
}

const Expr& Parser::call() {
  // Each suffix wraps the expression so far: "a.b(1).c" grows from a to a.b, then the call, then
  // the property c of its result.
  const Expr* expr = &primary();
  for (;;) {
    if (match({TokenType::LEFT_PAREN})) {
      expr = &finishCall(*expr);
    } else if (match({TokenType::DOT})) {
      const Token& name = consume(TokenType::IDENTIFIER, "Expect property name after '.'.");
      expr = make<Expr::Get>(*expr, name);
    } else {
      break;
    }
  }
  return *expr;
}

const Expr& Parser::finishCall(const Expr& callee) {
  std::vector<const Expr*> arguments;
  if (!check(TokenType::RIGHT_PAREN)) {
    // A comma demands another argument, so "f(1,)" fails in primary() at ')'.
    do {
      if (arguments.size() >= maxArguments) error(peek(), "Can't have more than 255 arguments.");
      arguments.push_back(&expression());
    } while (match({TokenType::COMMA}));
  }
  const Token& paren = consume(TokenType::RIGHT_PAREN, "Expect ')' after arguments.");
  return *make<Expr::Call>(callee, paren, keep(arguments));
}

const Expr& Parser::primary() {
  if (match({TokenType::FALSE})) return *make<Expr::Literal>(Value::boolean(false));
  if (match({TokenType::TRUE})) return *make<Expr::Literal>(Value::boolean(true));
  if (match({TokenType::NIL})) return *make<Expr::Literal>(Value::nil());
  if (match({TokenType::THIS})) return *make<Expr::This>(previous());
  if (match({TokenType::NUMBER, TokenType::STRING})) return *make<Expr::Literal>(literalValue(previous()));
  if (match({TokenType::IDENTIFIER})) return *make<Expr::Variable>(previous());
  if (match({TokenType::LEFT_PAREN})) {
    const Expr& inner = expression();
    consume(TokenType::RIGHT_PAREN, "Expect ')' after expression.");
    return *make<Expr::Grouping>(inner);
  }
  // The offending token is not consumed; synchronize() steps over it.
  throw error(peek(), "Expect expression.");
}

// ---- The token cursor ----

bool Parser::match(std::initializer_list<TokenType> types) {
  // Consumes one token at most; after a true result, previous() is the token that matched.
  for (TokenType type : types) {
    if (check(type)) {
      advance();
      return true;
    }
  }
  return false;
}

bool Parser::check(TokenType type) const {
  // False at the end for any type, so even check(EOF_) is false; use isAtEnd() for that.
  if (isAtEnd()) return false;
  return peek().type == type;
}

const Token& Parser::advance() {
  // Stays on the end token, which keeps peek() within the list.
  if (!isAtEnd()) ++current;
  return previous();
}

bool Parser::isAtEnd() const { return peek().type == TokenType::EOF_; }

const Token& Parser::peek() const { return tokens[current]; }

// Valid only after at least one advance().
const Token& Parser::previous() const { return tokens[current - 1]; }

const Token& Parser::consume(TokenType type, std::string_view message) {
  if (check(type)) return advance();
  throw error(peek(), message);
}

// Returns the exception instead of throwing it, so the caller decides: "throw error(...)" abandons
// the declaration, a plain call continues. Either way Quor::error() sets staticErrorReported,
// which keeps the tree from being run.
Parser::ParseError Parser::error(const Token& token, std::string_view message) {
  Quor::error(token, message);
  return ParseError{};
}

void Parser::synchronize() {
  // This step guarantees progress. In "a; )" the parse fails at ')' with ';' just behind it;
  // without the step the loop would return at once and declaration() would fail there forever.
  advance();
  while (!isAtEnd()) {
    if (previous().type == TokenType::SEMICOLON) return;
    // Stops in front of the keyword, so that the next declaration() can dispatch on it.
    switch (peek().type) {
      case TokenType::CLASS:
      case TokenType::FUN:
      case TokenType::VAR:
      case TokenType::FOR:
      case TokenType::IF:
      case TokenType::WHILE:
      case TokenType::PRINT:
      case TokenType::RETURN: return;
      default: break;
    }
    advance();
  }
}

}  // namespace velk
