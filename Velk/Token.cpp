/*
 * Makes tokens and works out their literals on demand: a number is stored at construction, a
 * string's text is cut from the lexeme at each call of literal().
 */
#include "Velk/Token.h"

#include "Velk/NumberText.h"

namespace velk {

Token::Token(TokenType type, std::string_view lexeme, TokenLiteral literal, std::int32_t line)
    : type(type),
      lexeme(lexeme),
      line(line),
      number_(std::holds_alternative<double>(literal) ? std::get<double>(literal) : 0.0) {}

TokenLiteral Token::literal() const {
  switch (type) {
    case TokenType::NUMBER: return number_;
    // For "ab" with its quotes, 4 bytes, this gives the 2 bytes from offset 1, a view and not a
    // copy.
    case TokenType::STRING: return lexeme.substr(1, lexeme.size() - 2);
    default: return std::monostate{};
  }
}

std::string Token::toString() const {
  std::string text;
  text += name(type);
  text += ' ';
  text += lexeme;
  text += ' ';
  TokenLiteral value = literal();
  if (auto* number = std::get_if<double>(&value)) {
    text += numberText(*number);
  } else if (auto* string = std::get_if<std::string_view>(&value)) {
    text += *string;
  } else {
    text += "null";
  }
  return text;
}

}  // namespace velk
