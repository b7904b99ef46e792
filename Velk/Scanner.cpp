/*
 * Splits the source text into tokens in one forward pass over its bytes. The loop in scanTokens
 * marks where a lexeme starts, and scanToken consumes one character and chooses by it, handing
 * strings, numbers, words and stray characters to their own methods. These move the shared cursor
 * past the lexeme, so addToken can cut the text between the mark and the cursor. Errors go to Quor
 * and add no token, and scanning carries on after them.
 */
#include "Velk/Scanner.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Velk/NumberText.h"
#include "Velk/Quor.h"
#include "Velk/Utf8.h"
#include "Velk/WordTable.h"

namespace velk {

namespace {

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII only: the bytes of a multi-byte UTF-8 character fall outside these ranges, so such a
// character ends a word and is then reported as unexpected.
bool isIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isIdentifierChar(char c) { return isIdentifierStart(c) || isDecimalDigit(c); }

// The sixteen reserved words; any other word is a name.
constexpr WordTable reservedWords({
    {"and", TokenType::AND},
    {"class", TokenType::CLASS},
    {"else", TokenType::ELSE},
    {"false", TokenType::FALSE},
    {"for", TokenType::FOR},
    {"fun", TokenType::FUN},
    {"if", TokenType::IF},
    {"nil", TokenType::NIL},
    {"or", TokenType::OR},
    {"print", TokenType::PRINT},
    {"return", TokenType::RETURN},
    {"super", TokenType::SUPER},
    {"this", TokenType::THIS},
    {"true", TokenType::TRUE},
    {"var", TokenType::VAR},
    {"while", TokenType::WHILE},
});

}  // namespace

// Only a view is kept, so the caller's text must stay alive while scanning.
Scanner::Scanner(std::string_view sourceText) : sourceText(sourceText) {}

std::vector<Token>& Scanner::scanTokens() {
  // Ends because scanToken consumes at least one character each time.
  while (!isAtEnd()) {
    lexemeStart = cursor;
    scanToken();
  }
  tokenList.emplace_back(TokenType::EOF_, std::string_view{}, std::monostate{}, currentLine);
  return tokenList;
}

// Consumes the next character only if it is the expected one, so "!==" becomes BANG_EQUAL followed
// by EQUAL.
bool Scanner::match(char expected) {
  if (isAtEnd() || sourceText[cursor] != expected) return false;
  ++cursor;
  return true;
}

void Scanner::addToken(TokenType type, TokenLiteral literal) {
  tokenList.emplace_back(type, sourceText.substr(lexemeStart, cursor - lexemeStart), literal, currentLine);
}

void Scanner::newLine() {
  // More than two thousand million lines would overflow the counter; stay put.
  if (currentLine < std::numeric_limits<std::int32_t>::max()) ++currentLine;
}

void Scanner::scanToken() {
  char c = advance();
  switch (c) {
    case '(': addToken(TokenType::LEFT_PAREN); break;
    case ')': addToken(TokenType::RIGHT_PAREN); break;
    case '{': addToken(TokenType::LEFT_BRACE); break;
    case '}': addToken(TokenType::RIGHT_BRACE); break;
    case ',': addToken(TokenType::COMMA); break;
    case '.': addToken(TokenType::DOT); break;
    case '-': addToken(TokenType::MINUS); break;
    case '+': addToken(TokenType::PLUS); break;
    case ';': addToken(TokenType::SEMICOLON); break;
    case '*': addToken(TokenType::STAR); break;
    case '!': addToken(match('=') ? TokenType::BANG_EQUAL : TokenType::BANG); break;
    case '=': addToken(match('=') ? TokenType::EQUAL_EQUAL : TokenType::EQUAL); break;
    case '<': addToken(match('=') ? TokenType::LESS_EQUAL : TokenType::LESS); break;
    case '>': addToken(match('=') ? TokenType::GREATER_EQUAL : TokenType::GREATER); break;
    case '/':
      if (match('/')) {
        // A comment runs to the line feed, which is left for the next lexeme.
        const char* rest = sourceText.data() + cursor;
        const void* end = std::memchr(rest, '\n', sourceText.size() - cursor);
        // Without a line feed the comment runs to the end of the text. Stopping before the line
        // feed lets scanToken count that line.
        cursor = end ? static_cast<std::size_t>(static_cast<const char*>(end) - sourceText.data()) : sourceText.size();
      } else {
        addToken(TokenType::SLASH);
      }
      break;
    case ' ':
    case '\t':
    case '\r': break;
    case '\n': newLine(); break;
    case '"': string(); break;
    default:
      if (isDecimalDigit(c)) {
        number();
      } else if (isIdentifierStart(c)) {
        identifier();
      } else {
        unexpectedCharacter(c);
      }
      break;
  }
}

void Scanner::unexpectedCharacter(char lead) {
  // A character outside the Basic Multilingual Plane is two UTF-16 code
  // units, and so two reports.
  std::size_t length = utf8SequenceLength(static_cast<unsigned char>(lead));
  // Skips the whole character, so its continuation bytes are not reported again; the minimum keeps
  // the cursor within the text.
  cursor = std::min(lexemeStart + length, sourceText.size());
  int reports = length == 4 ? 2 : 1;
  for (int i = 0; i < reports; ++i) Quor::error(currentLine, "Unexpected character.");
}

void Scanner::string() {
  const char* text = sourceText.data();
  const void* close = std::memchr(text + cursor, '"', sourceText.size() - cursor);
  std::size_t end = close ? static_cast<std::size_t>(static_cast<const char*>(close) - text) : sourceText.size();
  for (std::size_t i = cursor; i < end; ++i) {
    if (text[i] == '\n') newLine();
  }
  cursor = end;
  if (isAtEnd()) {
    Quor::error(currentLine, "Unterminated string.");
    return;
  }
  advance();  // the closing quote
  // The literal leaves out both quotes: for "ab" starting at 10 the cursor is now 14, giving two
  // characters from 11.
  addToken(TokenType::STRING, sourceText.substr(lexemeStart + 1, cursor - lexemeStart - 2));
}

void Scanner::number() {
  while (isDecimalDigit(peek())) advance();
  // A dot belongs to the number only if a digit follows: "12.5" is one token, while "12.x" gives
  // NUMBER, DOT and a name.
  if (peek() == '.' && isDecimalDigit(peekNext())) {
    advance();
    while (isDecimalDigit(peek())) advance();
  }
  addToken(TokenType::NUMBER, parseNumber(sourceText.substr(lexemeStart, cursor - lexemeStart)));
}

void Scanner::identifier() {
  while (isIdentifierChar(peek())) advance();
  // The word is looked up only once it is complete, so "orchid" is a name and not OR with a rest.
  addToken(reservedWords.find(sourceText.substr(lexemeStart, cursor - lexemeStart)));
}

}  // namespace velk
