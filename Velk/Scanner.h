#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Velk/Token.h"

namespace velk {

// Turns one source text into its token list, which always ends with EOF.
// The text is well-formed UTF-8; positions count bytes, while characters
// that belong to no token are reported once per UTF-16 code unit.
class Scanner {
 public:
  explicit Scanner(std::string_view sourceText);

  // Scans the whole text; call once. The list may be moved away afterwards.
  std::vector<Token>& scanTokens();

 private:
  bool isAtEnd() const { return cursor >= sourceText.size(); }
  char advance() { return sourceText[cursor++]; }
  bool match(char expected);
  char peek() const { return isAtEnd() ? '\0' : sourceText[cursor]; }
  char peekNext() const { return cursor + 1 >= sourceText.size() ? '\0' : sourceText[cursor + 1]; }
  void addToken(TokenType type, TokenLiteral literal = {});
  void scanToken();
  void string();
  void number();
  void identifier();
  void unexpectedCharacter(char lead);
  void newLine();

  const std::string_view sourceText;
  std::vector<Token> tokenList;
  std::size_t lexemeStart = 0;
  std::size_t cursor = 0;
  std::int32_t currentLine = 1;
};

}  // namespace velk
