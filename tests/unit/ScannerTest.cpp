// The scanner's token lists: kinds, lexemes, literals and lines for every
// lexical rule, written as one "line: debugging text" entry per token.
// Diagnostics are only counted here; their text is checked by script cases.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Velk/Quor.h"
#include "Velk/Scanner.h"
#include "Velk/WordTable.h"

namespace velk {
namespace {

// Runs the scanner over short source texts and compares everything it yields with expected text.
// Each test hands a table of cases to check, which passes each source through scan and compares
// the three results gathered here: the token listing, the number of diagnostic lines and the error
// flag. That flag is a static member of Quor shared by the whole process, so scan clears it on
// both sides of a run. The word table is also tested directly, without a scanner.
struct Scanned {
  std::string tokens;  // "line: text" per token, each ending in a line feed
  int reports = 0;     // lines written to standard error
  bool flagged = false;
};

// Turns one source text into comparable values. Standard error is captured around the scan alone,
// so diagnostics are counted rather than printed among the test output.
Scanned scan(const std::string& source) {
  // A flag left set by earlier code in the same process would otherwise be taken for an error in
  // this source.
  Quor::staticErrorReported = false;
  testing::internal::CaptureStderr();
  Scanner scanner(source);
  // This is a reference, not a copy, so the tokens are turned into text below while the scanner
  // still exists.
  std::vector<Token>& tokens = scanner.scanTokens();
  // This ends the capture begun above. GoogleTest allows one stderr capture at a time, so a path
  // that skipped this call would make the next scan abort.
  std::string err = testing::internal::GetCapturedStderr();
  Scanned result;
  for (const Token& token : tokens) result.tokens += std::to_string(token.line) + ": " + token.toString() + "\n";
  // The comparison adds 1 for each line feed, so two diagnostics of one line each give 2. Text
  // without a closing line feed would not be counted.
  for (char c : err) result.reports += c == '\n';
  result.flagged = Quor::staticErrorReported;
  // Clearing the flag again, after it has been copied, keeps deliberate errors from leaking into
  // tests that run later.
  Quor::staticErrorReported = false;
  return result;
}

struct Case {
  const char* what;
  // Being a std::string, this can hold NUL characters, but only when built with an explicit
  // length; a plain literal stops at its first NUL.
  std::string source;
  // The format is the one scan builds: line, kind, lexeme, literal. The end token has an empty
  // lexeme, which is why two blanks stand in "1: EOF  null".
  std::string tokens;
  // Cases that leave this out expect no diagnostics at all, not merely that none matter.
  int reports = 0;
};

// Uses EXPECT rather than ASSERT, so a failing case does not stop the ones after it, and each
// failure prints the case's description.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Scanned scanned = scan(c.source);
    EXPECT_EQ(scanned.tokens, c.tokens) << c.what;
    EXPECT_EQ(scanned.reports, c.reports) << c.what;
    // The flag must be set exactly when something was reported. This catches a diagnostic that
    // forgets the flag as well as a flag raised in silence.
    EXPECT_EQ(scanned.flagged, c.reports > 0) << c.what;
  }
}

TEST(Scanner, LinesAndBlanks) {
  check({
      {"empty text", "", "1: EOF  null\n"},
      {"blanks, tabs and carriage returns", " \t\r  \t", "1: EOF  null\n"},
      {"three line feeds", "\n\n\n", "4: EOF  null\n"},
      {"carriage returns alone do not count", "a\rb\r\rc\r",
       "1: IDENTIFIER a null\n1: IDENTIFIER b null\n"
       "1: IDENTIFIER c null\n1: EOF  null\n"},
      {"CRLF counts once", "a\r\nb\r\n", "1: IDENTIFIER a null\n2: IDENTIFIER b null\n3: EOF  null\n"},
      {"last line without a line feed", "a\nb", "1: IDENTIFIER a null\n2: IDENTIFIER b null\n2: EOF  null\n"},
  });
}

// The longest operator wins, reading from the left: "===" gives "==" and then "=", never the
// reverse. The two characters must touch, so "! =" stays two tokens.
TEST(Scanner, Punctuation) {
  check({
      {"single characters", "(){},.-+;*/",
       "1: LEFT_PAREN ( null\n1: RIGHT_PAREN ) null\n1: LEFT_BRACE { null\n1: RIGHT_BRACE } null\n"
       "1: COMMA , null\n1: DOT . null\n1: MINUS - null\n1: PLUS + null\n1: SEMICOLON ; null\n"
       "1: STAR * null\n1: SLASH / null\n1: EOF  null\n"},
      {"two-character operators", "!= == <= >=",
       "1: BANG_EQUAL != null\n1: EQUAL_EQUAL == null\n1: LESS_EQUAL <= null\n1: GREATER_EQUAL >= null\n"
       "1: EOF  null\n"},
      {"one-character operators", "! = < >",
       "1: BANG ! null\n1: EQUAL = null\n1: LESS < null\n1: GREATER > null\n1: EOF  null\n"},
      {"a blank splits an operator", "! =", "1: BANG ! null\n1: EQUAL = null\n1: EOF  null\n"},
      {"three equals", "===", "1: EQUAL_EQUAL == null\n1: EQUAL = null\n1: EOF  null\n"},
      {"less-equal then equal", "<==", "1: LESS_EQUAL <= null\n1: EQUAL = null\n1: EOF  null\n"},
      {"not-equal then equal", "!==", "1: BANG_EQUAL != null\n1: EQUAL = null\n1: EOF  null\n"},
      {"equals then bang", "=!>", "1: EQUAL = null\n1: BANG ! null\n1: GREATER > null\n1: EOF  null\n"},
      {"operator at the very end", "x>", "1: IDENTIFIER x null\n1: GREATER > null\n1: EOF  null\n"},
  });
}

// A comment stops before its line feed, which is still counted, so the token after it gets the
// right line. Quotes and characters that would be reported elsewhere pass without a diagnostic, as
// the default report count of 0 checks.
TEST(Scanner, Comments) {
  check({
      {"rest of the line", "a // b \"c\n", "1: IDENTIFIER a null\n2: EOF  null\n"},
      {"the line feed after a comment still counts", "a // b\nd",
       "1: IDENTIFIER a null\n2: IDENTIFIER d null\n"
       "2: EOF  null\n"},
      {"comment on the last line", "a // no line feed", "1: IDENTIFIER a null\n1: EOF  null\n"},
      {"only two slashes", "//", "1: EOF  null\n"},
      {"comments on several lines", "// one\n// two\nx", "3: IDENTIFIER x null\n3: EOF  null\n"},
      {"no block comments", "/*x*/",
       "1: SLASH / null\n1: STAR * null\n1: IDENTIFIER x null\n1: STAR * null\n1: SLASH / null\n1: EOF  null\n"},
      {"slash before other characters", "a/b",
       "1: IDENTIFIER a null\n1: SLASH / null\n1: IDENTIFIER b null\n"
       "1: EOF  null\n"},
      {"unexpected characters in a comment are fine", "// # \xC3\xA9 \xF0\x9F\x98\x80 ~\nx",
       "2: IDENTIFIER x null\n2: EOF  null\n"},
  });
}

// A point belongs to a number only with digits on both sides, so "1.2.3" splits into 1.2, a point
// and 3. The lexeme keeps the source spelling while the literal shows the value: "12.50" prints as
// 12.5.
TEST(Scanner, Numbers) {
  // The rounding cases sit halfway between two doubles: 9007199254740993 lies between ...992 and
  // ...994 and goes to ...992, whereas ...995 goes up to ...996. Values out of range are not
  // errors: 1 followed by 400 zeros becomes Infinity, and the tiny fraction becomes 0.0.
  check({
      {"integer", "0", "1: NUMBER 0 0.0\n1: EOF  null\n"},
      {"fraction keeps its lexeme", "12.50", "1: NUMBER 12.50 12.5\n1: EOF  null\n"},
      {"leading zeros", "007", "1: NUMBER 007 7.0\n1: EOF  null\n"},
      {"leading zeros with a fraction", "00.250", "1: NUMBER 00.250 0.25\n1: EOF  null\n"},
      {"no trailing point", "12.", "1: NUMBER 12 12.0\n1: DOT . null\n1: EOF  null\n"},
      {"trailing point before a name", "1.x", "1: NUMBER 1 1.0\n1: DOT . null\n1: IDENTIFIER x null\n1: EOF  null\n"},
      {"no leading point", ".5", "1: DOT . null\n1: NUMBER 5 5.0\n1: EOF  null\n"},
      {"two points", "1.2.3", "1: NUMBER 1.2 1.2\n1: DOT . null\n1: NUMBER 3 3.0\n1: EOF  null\n"},
      {"two points in a row", "1..2", "1: NUMBER 1 1.0\n1: DOT . null\n1: DOT . null\n1: NUMBER 2 2.0\n1: EOF  null\n"},
      {"no exponent", "1e5", "1: NUMBER 1 1.0\n1: IDENTIFIER e5 null\n1: EOF  null\n"},
      {"no sign", "-3", "1: MINUS - null\n1: NUMBER 3 3.0\n1: EOF  null\n"},
      {"digits then underscore", "1_", "1: NUMBER 1 1.0\n1: IDENTIFIER _ null\n1: EOF  null\n"},
      {"digits then letters", "3.14abc", "1: NUMBER 3.14 3.14\n1: IDENTIFIER abc null\n1: EOF  null\n"},
      {"nearest value, tie to even", "9007199254740993",
       "1: NUMBER 9007199254740993 9.007199254740992E15\n1: EOF  null\n"},
      {"tie to even upwards", "9007199254740995", "1: NUMBER 9007199254740995 9.007199254740996E15\n1: EOF  null\n"},
      {"many fraction digits", "0.1000000000000000055511151231257827",
       "1: NUMBER 0.1000000000000000055511151231257827 0.1\n1: EOF  null\n"},
      {"a huge numeral is infinity", "1" + std::string(400, '0'),
       "1: NUMBER 1" + std::string(400, '0') + " Infinity\n1: EOF  null\n"},
      {"a tiny numeral is zero", "0." + std::string(400, '0') + "1",
       "1: NUMBER 0." + std::string(400, '0') + "1 0.0\n1: EOF  null\n"},
      {"numbers on later lines", "1\n\n2.5", "1: NUMBER 1 1.0\n3: NUMBER 2.5 2.5\n3: EOF  null\n"},
  });
}

// A word is reserved only when the whole name matches, case included. The scanner must therefore
// read to the end of the name before deciding: "orchid" may not yield "or" and a remainder.
TEST(Scanner, NamesAndReservedWords) {
  check({
      {"all sixteen reserved words", "and class else false for fun if nil or print return super this true var while",
       "1: AND and null\n1: CLASS class null\n1: ELSE else null\n1: FALSE false null\n1: FOR for null\n"
       "1: FUN fun null\n1: IF if null\n1: NIL nil null\n1: OR or null\n1: PRINT print null\n"
       "1: RETURN return null\n1: SUPER super null\n1: THIS this null\n1: TRUE true null\n1: VAR var null\n"
       "1: WHILE while null\n1: EOF  null\n"},
      {"prefixes and extensions of a word", "or orchid o other",
       "1: OR or null\n1: IDENTIFIER orchid null\n1: IDENTIFIER o null\n1: IDENTIFIER other null\n1: EOF  null\n"},
      {"case matters", "And AND nil_ Nil TRUE",
       "1: IDENTIFIER And null\n1: IDENTIFIER AND null\n1: IDENTIFIER nil_ null\n1: IDENTIFIER Nil null\n"
       "1: IDENTIFIER TRUE null\n1: EOF  null\n"},
      {"extensions of every reserved word",
       "ands classy elsewhere falsey form funs iff nils ore printer returns superb thiss trues vars whiles",
       "1: IDENTIFIER ands null\n1: IDENTIFIER classy null\n1: IDENTIFIER elsewhere null\n"
       "1: IDENTIFIER falsey null\n1: IDENTIFIER form null\n1: IDENTIFIER funs null\n1: IDENTIFIER iff null\n"
       "1: IDENTIFIER nils null\n1: IDENTIFIER ore null\n1: IDENTIFIER printer null\n"
       "1: IDENTIFIER returns null\n1: IDENTIFIER superb null\n1: IDENTIFIER thiss null\n"
       "1: IDENTIFIER trues null\n1: IDENTIFIER vars null\n1: IDENTIFIER whiles null\n1: EOF  null\n"},
      {"words after 'w' and one-letter words", "x yield zz w a",
       "1: IDENTIFIER x null\n1: IDENTIFIER yield null\n1: IDENTIFIER zz null\n1: IDENTIFIER w null\n"
       "1: IDENTIFIER a null\n1: EOF  null\n"},
      {"underscores and digits", "_ _a1 a_1 Z9_",
       "1: IDENTIFIER _ null\n1: IDENTIFIER _a1 null\n1: IDENTIFIER a_1 null\n1: IDENTIFIER Z9_ null\n"
       "1: EOF  null\n"},
      {"a name ends at punctuation", "a.b(c)",
       "1: IDENTIFIER a null\n1: DOT . null\n1: IDENTIFIER b null\n1: LEFT_PAREN ( null\n"
       "1: IDENTIFIER c null\n1: RIGHT_PAREN ) null\n1: EOF  null\n"},
  });
}

// Nothing but the entries decides what a table finds: words of any length
// and first character, listed in any order, and none of their near misses.
TEST(Scanner, WordTableFindsItsEntriesAlone) {
  // The types are deliberately at odds with the words, such as "while" with ELSE, so an answer
  // taken from the language's own reserved words would fail. Each entry has a different type,
  // which exposes a mix-up between entries.
  static constexpr WordEntry entries[] = {
      {"yield", TokenType::AND}, {"x", TokenType::OR},  {"continue", TokenType::FOR}, {"Zebra", TokenType::NIL},
      {"_", TokenType::VAR},     {"zz", TokenType::IF}, {"whilst", TokenType::WHILE}, {"while", TokenType::ELSE},
  };
  // Declaring the table constexpr also checks that it can be built at compile time.
  constexpr WordTable table(entries);
  for (const WordEntry& entry : entries) EXPECT_EQ(name(table.find(entry.word)), name(entry.type)) << entry.word;
  // These differ from entries by a missing or added character, or by case. "and" is reserved in
  // the language but absent from this table, so it must not be found either.
  for (std::string_view word : {"yiel", "yields", "Yield", "xx", "continued", "zebra", "__", "z", "whil", "and"}) {
    // IDENTIFIER stands for "not found", which is unambiguous here because no entry uses that
    // type.
    EXPECT_EQ(name(table.find(word)), "IDENTIFIER") << word;
  }
}

TEST(Scanner, Strings) {
  // The explicit length of 7 takes in the NUL and the "!" after it; without it the string would
  // end after "n".
  const std::string controls("t\tr\rn\0!", 7);
  check({
      {"a string", "\"hi\"", "1: STRING \"hi\" hi\n1: EOF  null\n"},
      {"the empty string", "\"\"", "1: STRING \"\" \n1: EOF  null\n"},
      {"two adjacent strings", "\"a\"\"b\"", "1: STRING \"a\" a\n1: STRING \"b\" b\n1: EOF  null\n"},
      {"a string spanning lines 2 to 4", "x\n\"a\nb\nc\" y",
       "1: IDENTIFIER x null\n4: STRING \"a\nb\nc\" a\nb\nc\n4: IDENTIFIER y null\n4: EOF  null\n"},
      {"no escape sequences", "\"a\\nb\\\"", "1: STRING \"a\\nb\\\" a\\nb\\\n1: EOF  null\n"},
      {"controls stay in the literal", "\"" + controls + "\"",
       "1: STRING \"" + controls + "\" " + controls + "\n1: EOF  null\n"},
      {"comment marks inside a string", "\"// x\" y", "1: STRING \"// x\" // x\n1: IDENTIFIER y null\n1: EOF  null\n"},
      {"characters beyond ASCII stay whole", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
       "1: STRING \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n1: EOF  null\n"},
      {"unterminated, five lines, no final line feed", "a\n\"b\nc\nd\ne", "1: IDENTIFIER a null\n5: EOF  null\n", 1},
      {"unterminated at once", "\"", "1: EOF  null\n", 1},
      {"a quote in a comment opens nothing", "// \"\n\"s\"", "2: STRING \"s\" s\n2: EOF  null\n"},
  });
}

// A bad character is reported and skipped, and scanning resumes right after it. It still ends a
// name: "a#b" gives two identifiers, not one.
TEST(Scanner, UnexpectedCharacters) {
  // Reports are counted per UTF-16 code unit, not per byte: the three-byte euro sign gives 1 and
  // the four-byte emoji 2. In the split-name case "cd" is spelled \x63\x64 because a hex escape
  // takes every hex digit that follows, so a plain "cd" would be read as part of \xA9. The NUL
  // cases pass their lengths, and show that a NUL does not end the source.
  check({
      {"one report, no token", "#", "1: EOF  null\n", 1},
      {"scanning goes on around it", "a#b", "1: IDENTIFIER a null\n1: IDENTIFIER b null\n1: EOF  null\n", 1},
      {"every ASCII character that has no rule", "#$%&':?@[]\\^`|~", "1: EOF  null\n", 15},
      {"control characters", "\x01\x0b\x0c\x1b\x7f", "1: EOF  null\n", 5},
      {"NUL outside a string", std::string("a\0b", 3), "1: IDENTIFIER a null\n1: IDENTIFIER b null\n1: EOF  null\n", 1},
      {"NUL at the very end", std::string("1\0", 2), "1: NUMBER 1 1.0\n1: EOF  null\n", 1},
      {"NUL in a comment", std::string("// \0 \nx", 7), "2: IDENTIFIER x null\n2: EOF  null\n"},
      {"a letter beyond ASCII splits a name", "ab\xC3\xA9\x63\x64",
       "1: IDENTIFIER ab null\n1: IDENTIFIER cd null\n1: EOF  null\n", 1},
      {"a three-byte character is one code unit", "\xE2\x82\xAC", "1: EOF  null\n", 1},
      {"a character beyond the BMP is two code units", "x\xF0\x9F\x98\x80y",
       "1: IDENTIFIER x null\n1: IDENTIFIER y null\n1: EOF  null\n", 2},
      {"byte-order mark", "\xEF\xBB\xBFprint", "1: PRINT print null\n1: EOF  null\n", 1},
      {"replacement character", "\xEF\xBF\xBD\xEF\xBF\xBD", "1: EOF  null\n", 2},
      {"reports on a later line", "\n\n# $", "3: EOF  null\n", 2},
  });
}

}  // namespace
}  // namespace velk
