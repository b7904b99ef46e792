#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "Velk/TokenType.h"

namespace velk {

// What a token carries besides its text: nothing, a number or a text.
using TokenLiteral = std::variant<std::monostate, double, std::string_view>;

// One lexeme of a source text. Tokens are made by the scanner only, never
// change, and live as long as the syntax tree that refers to them.
class Token {
 public:
  Token(TokenType type, std::string_view lexeme, TokenLiteral literal, std::int32_t line);

  // The literal: the number of a NUMBER token, the characters between the
  // quotes of a STRING token, nothing otherwise.
  TokenLiteral literal() const;

  // Debugging text: the kind's name, the lexeme and the literal's text.
  std::string toString() const;

  const TokenType type;
  const std::string_view lexeme;  // a view into the source text, which outlives the token
  const std::int32_t line;

 private:
  // A string literal is its lexeme without the quotes, so only a number is
  // stored; this keeps tokens small for very long scripts.
  const double number_;
};

}  // namespace velk
