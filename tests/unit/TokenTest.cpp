// Tokens and token kinds: the fixed order and names of the kinds, the four
// fields of a token, and the debugging text of every kind of literal.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Velk/Token.h"
#include "Velk/TokenType.h"

namespace velk {
namespace {

using namespace std::string_view_literals;

// Checks the kind functions against a table written out by hand, then builds tokens directly from
// chosen arguments and reads back their fields and their text. A row's index in the table is the
// expected position, so adding, removing or moving a kind means changing the table, the counts of
// 39 and the spot checks together. Strings that lexemes are cut from are declared ahead of the
// tokens, so they outlive them. The tests share no variables and can run in any order.
TEST(TokenType, NamesAndPositionsInOrder) {
  const std::string_view names[] = {
      "LEFT_PAREN",    "RIGHT_PAREN", "LEFT_BRACE", "RIGHT_BRACE", "COMMA",      "DOT",    "MINUS",       "PLUS",
      "SEMICOLON",     "SLASH",       "STAR",       "BANG",        "BANG_EQUAL", "EQUAL",  "EQUAL_EQUAL", "GREATER",
      "GREATER_EQUAL", "LESS",        "LESS_EQUAL", "IDENTIFIER",  "STRING",     "NUMBER", "AND",         "CLASS",
      "ELSE",          "FALSE",       "FUN",        "FOR",         "IF",         "NIL",    "OR",          "PRINT",
      "RETURN",        "SUPER",       "THIS",       "TRUE",        "VAR",        "WHILE",  "EOF",
  };
  ASSERT_EQ(tokenTypeCount, 39);
  std::vector<TokenType> values = tokenTypeValues();
  // Must stop the test on failure: the loop below indexes values up to 38, and a shorter list
  // would be read past its end.
  ASSERT_EQ(values.size(), 39u);
  for (int i = 0; i < 39; ++i) {
    EXPECT_EQ(position(values[i]), i) << names[i];
    EXPECT_EQ(name(values[i]), names[i]) << "at position " << i;
  }
  // Spot checks through the enumerators themselves, so a list that is
  // merely consistent with itself cannot pass.
  EXPECT_EQ(name(TokenType::LEFT_PAREN), "LEFT_PAREN");
  EXPECT_EQ(position(TokenType::IDENTIFIER), 19);
  EXPECT_EQ(position(TokenType::AND), 22);
  EXPECT_EQ(name(TokenType::SUPER), "SUPER");
  EXPECT_EQ(position(TokenType::WHILE), 37);
  // The enumerator ends in an underscore because EOF is a macro of the C library; the name it
  // reports has none.
  EXPECT_EQ(name(TokenType::EOF_), "EOF");
  EXPECT_EQ(position(TokenType::EOF_), 38);
}

// Overwrites the first entry and drops the last of one list, then asks for another, which must
// still have both ends in place.
TEST(TokenType, ValuesIsAFreshListEachTime) {
  std::vector<TokenType> first = tokenTypeValues();
  first[0] = TokenType::EOF_;
  first.pop_back();
  std::vector<TokenType> second = tokenTypeValues();
  ASSERT_EQ(second.size(), 39u);
  EXPECT_EQ(second.front(), TokenType::LEFT_PAREN);
  EXPECT_EQ(second.back(), TokenType::EOF_);
}

TEST(Token, KeepsItsFields) {
  const std::string source = "x\n\"a\nb\" 12.50";
  // Offsets into source: x is 0, the opening quote 2, the closing quote 6, and the number starts
  // at 8.
  Token name(TokenType::IDENTIFIER, std::string_view(source).substr(0, 1), std::monostate{}, 1);
  EXPECT_EQ(name.type, TokenType::IDENTIFIER);
  EXPECT_EQ(name.lexeme, "x");
  EXPECT_EQ(name.line, 1);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(name.literal()));

  Token text(TokenType::STRING, std::string_view(source).substr(2, 5), "a\nb"sv, 3);
  EXPECT_EQ(text.lexeme, "\"a\nb\"");
  EXPECT_EQ(text.line, 3);
  // Asserted first because std::get throws when the variant holds another alternative.
  ASSERT_TRUE(std::holds_alternative<std::string_view>(text.literal()));
  EXPECT_EQ(std::get<std::string_view>(text.literal()), "a\nb");

  // The largest 32-bit line shows that the field does not narrow it.
  Token number(TokenType::NUMBER, std::string_view(source).substr(8), 12.5, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(number.lexeme, "12.50");
  EXPECT_EQ(number.line, std::numeric_limits<std::int32_t>::max());
  ASSERT_TRUE(std::holds_alternative<double>(number.literal()));
  EXPECT_EQ(std::get<double>(number.literal()), 12.5);

  // The keywords that stand for values still carry no literal.
  for (auto [type, word] : {std::pair{TokenType::TRUE, "true"sv}, std::pair{TokenType::FALSE, "false"sv},
                            std::pair{TokenType::NIL, "nil"sv}}) {
    Token keyword(type, word, std::monostate{}, 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(keyword.literal())) << word;
  }
}

// One row of the table below: three constructor arguments and the exact text expected from them.
struct TextCase {
  TokenType type;
  std::string_view lexeme;
  TokenLiteral literal;
  std::string_view text;
};

// The text is kind, lexeme and literal joined by single spaces, so an empty lexeme leaves two
// spaces in a row and an empty string literal a trailing one. Numbers switch to exponent form
// below 0.001 and from 10000000 up: 0.0001 gives 1.0E-4, yet 9999999 stays 9999999.0.
TEST(Token, DebuggingText) {
  const double infinity = std::numeric_limits<double>::infinity();
  const TextCase cases[] = {
      {TokenType::EOF_, "", std::monostate{}, "EOF  null"},
      {TokenType::IDENTIFIER, "count", std::monostate{}, "IDENTIFIER count null"},
      {TokenType::WHILE, "while", std::monostate{}, "WHILE while null"},
      {TokenType::NIL, "nil", std::monostate{}, "NIL nil null"},
      {TokenType::TRUE, "true", std::monostate{}, "TRUE true null"},
      {TokenType::BANG_EQUAL, "!=", std::monostate{}, "BANG_EQUAL != null"},
      {TokenType::SEMICOLON, ";", std::monostate{}, "SEMICOLON ; null"},
      {TokenType::STRING, "\"hi\"", "hi"sv, "STRING \"hi\" hi"},
      {TokenType::STRING, "\"\"", ""sv, "STRING \"\" "},
      {TokenType::STRING, "\"a\nb\"", "a\nb"sv, "STRING \"a\nb\" a\nb"},
      {TokenType::STRING, "\"\\n\"", "\\n"sv, "STRING \"\\n\" \\n"},
      // Numbers keep their point and zero here; only printing cuts it.
      {TokenType::NUMBER, "12", 12.0, "NUMBER 12 12.0"},
      {TokenType::NUMBER, "12.50", 12.5, "NUMBER 12.50 12.5"},
      {TokenType::NUMBER, "007", 7.0, "NUMBER 007 7.0"},
      {TokenType::NUMBER, "0", 0.0, "NUMBER 0 0.0"},
      {TokenType::NUMBER, "0.001", 0.001, "NUMBER 0.001 0.001"},
      {TokenType::NUMBER, "0.0001", 0.0001, "NUMBER 0.0001 1.0E-4"},
      {TokenType::NUMBER, "9999999", 9999999.0, "NUMBER 9999999 9999999.0"},
      {TokenType::NUMBER, "10000000", 1e7, "NUMBER 10000000 1.0E7"},
      {TokenType::NUMBER, "9007199254740993", 9007199254740992.0, "NUMBER 9007199254740993 9.007199254740992E15"},
      {TokenType::NUMBER, "0.1", 0.1, "NUMBER 0.1 0.1"},
  };
  for (const TextCase& c : cases) {
    Token token(c.type, c.lexeme, c.literal, 1);
    EXPECT_EQ(token.toString(), c.text);
  }
  // A numeral too large for binary64 reads as infinity.
  const std::string huge = "1" + std::string(400, '0');
  // The lexeme still prints its 401 digits; just the value collapses.
  Token overflow(TokenType::NUMBER, huge, infinity, 1);
  EXPECT_EQ(overflow.toString(), "NUMBER " + huge + " Infinity");
}

}  // namespace
}  // namespace velk
