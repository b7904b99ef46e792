/*
 * Gives token types their names and lists them all; both rely on the enumeration running from 0
 * without gaps, so that a member's value is its index in the array.
 */
#include "Velk/TokenType.h"

#include <array>

namespace velk {

namespace {

constexpr std::array<std::string_view, tokenTypeCount> names = {
    "LEFT_PAREN", "RIGHT_PAREN", "LEFT_BRACE", "RIGHT_BRACE", "COMMA", "DOT", "MINUS", "PLUS",
    "SEMICOLON", "SLASH", "STAR", "BANG", "BANG_EQUAL", "EQUAL", "EQUAL_EQUAL", "GREATER",
    "GREATER_EQUAL", "LESS", "LESS_EQUAL", "IDENTIFIER", "STRING", "NUMBER", "AND", "CLASS",
    "ELSE", "FALSE", "FUN", "FOR", "IF", "NIL", "OR", "PRINT", "RETURN", "SUPER", "THIS", "TRUE",
    "VAR", "WHILE", "EOF",
};

// Ties the count to the enumeration: EOF_ is last, at 38, so a member added before it without
// raising the count stops compilation.
static_assert(position(TokenType::EOF_) == tokenTypeCount - 1);

}  // namespace

std::string_view name(TokenType type) { return names[static_cast<std::size_t>(position(type))]; }

std::vector<TokenType> tokenTypeValues() {
  std::vector<TokenType> values;
  values.reserve(tokenTypeCount);
  for (int i = 0; i < tokenTypeCount; ++i) values.push_back(static_cast<TokenType>(i));
  return values;
}

}  // namespace velk
