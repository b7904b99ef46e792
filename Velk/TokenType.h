#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velk {

// The kinds of token, in their fixed order. From this list come the
// TokenType members, tokenTypeCount, name() and tokenTypeValues(); a new
// kind needs only its entry here (and whatever scans or parses it). The
// end-of-input member is spelled EOF_ because <cstdio> reserves EOF as a
// macro; a member's name leaves such a trailing underscore out ("EOF").
// The list keeps a line for each group of kinds.
// clang-format off
#define VELK_TOKEN_TYPES(X)                                                                                     \
  /* Single-character tokens. */                                                                                \
  X(LEFT_PAREN) X(RIGHT_PAREN) X(LEFT_BRACE) X(RIGHT_BRACE) X(COMMA) X(DOT) X(MINUS) X(PLUS) X(SEMICOLON)      \
  X(SLASH) X(STAR)                                                                                              \
  /* One- or two-character operators. */                                                                        \
  X(BANG) X(BANG_EQUAL) X(EQUAL) X(EQUAL_EQUAL) X(GREATER) X(GREATER_EQUAL) X(LESS) X(LESS_EQUAL)               \
  /* Names and literals. */                                                                                     \
  X(IDENTIFIER) X(STRING) X(NUMBER)                                                                             \
  /* Reserved words. */                                                                                         \
  X(AND) X(CLASS) X(ELSE) X(FALSE) X(FUN) X(FOR) X(IF) X(NIL) X(OR) X(PRINT) X(RETURN) X(SUPER) X(THIS) X(TRUE) \
  X(VAR) X(WHILE)                                                                                               \
  X(EOF_)
// clang-format on

#define VELK_TOKEN_MEMBER(Member) Member,
enum class TokenType : std::uint8_t { VELK_TOKEN_TYPES(VELK_TOKEN_MEMBER) };
#undef VELK_TOKEN_MEMBER

#define VELK_COUNT_TOKEN_TYPE(Member) +1
inline constexpr int tokenTypeCount = 0 VELK_TOKEN_TYPES(VELK_COUNT_TOKEN_TYPE);
#undef VELK_COUNT_TOKEN_TYPE

// The member's position in the order above.
constexpr int position(TokenType type) { return static_cast<int>(type); }

// The member's name exactly as written in the enumeration ("EOF" for EOF_).
std::string_view name(TokenType type);

// A fresh list of every member, in order.
std::vector<TokenType> tokenTypeValues();

}  // namespace velk
