#include "Velk/TokenType.h"

#include <array>

namespace velk {

namespace {

// A member's name: its spelling, less the trailing underscore of a word
// that a macro has taken.
constexpr std::string_view nameOf(std::string_view member) {
  return member.ends_with('_') ? member.substr(0, member.size() - 1) : member;
}

#define VELK_TOKEN_NAME(Member) nameOf(#Member),
constexpr std::array<std::string_view, tokenTypeCount> names = {VELK_TOKEN_TYPES(VELK_TOKEN_NAME)};
#undef VELK_TOKEN_NAME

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
