#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velk {

// The kinds of token, in their fixed order. The end-of-input member is
// spelled EOF_ because <cstdio> reserves EOF as a macro; its name is "EOF".
enum class TokenType : std::uint8_t {
  // Single-character tokens.
  LEFT_PAREN, RIGHT_PAREN, LEFT_BRACE, RIGHT_BRACE, COMMA, DOT, MINUS, PLUS, SEMICOLON, SLASH, STAR,
  // One- or two-character operators.
  BANG, BANG_EQUAL, EQUAL, EQUAL_EQUAL, GREATER, GREATER_EQUAL, LESS, LESS_EQUAL,
  // Names and literals.
  IDENTIFIER, STRING, NUMBER,
  // Reserved words.
  AND, CLASS, ELSE, FALSE, FUN, FOR, IF, NIL, OR, PRINT, RETURN, SUPER, THIS, TRUE, VAR, WHILE,
  EOF_,
};

inline constexpr int tokenTypeCount = 39;

// The member's position in the order above.
constexpr int position(TokenType type) { return static_cast<int>(type); }

// The member's name exactly as written in the enumeration ("EOF" for EOF_).
std::string_view name(TokenType type);

// A fresh list of every member, in order.
std::vector<TokenType> tokenTypeValues();

}  // namespace velk
