// The shapes of the trees the parser builds, the null entries that failed
// declarations leave behind, and the orderly end of too-deep nesting.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "TreePrinter.h"
#include "Velk/Arena.h"
#include "Velk/MachineStack.h"
#include "Velk/Parser.h"
#include "Velk/Quor.h"
#include "Velk/Scanner.h"
#include "Velk/String.h"

namespace velk {
namespace {

using test::TreePrinter;

// What one parse gives a test. The tokens and the tree live in process-long storage, so a Parsed
// can be moved or dropped without ending the life of any node.
struct Parsed {
  // Not owned: parse points it at the vector kept in the syntax arena. It is null only in a Parsed
  // that parse has not filled.
  const std::vector<Token>* tokens = nullptr;
  std::vector<const Stmt*> statements;
  std::string errors;  // what was written to standard error
  // A copy of Quor::staticErrorReported taken before parse clears the flag again, so tests must
  // look here and not at the global.
  bool reported = false;
};

// Scans and parses a source text that lives as long as the process, as the
// tree needs.
Parsed parse(std::string_view text) {
  // A flag left set by earlier code would make a clean source look faulty.
  Quor::staticErrorReported = false;
  // The argument may view a temporary, such as the string that expr builds, so the text is copied
  // into the arena before the scanner gets a view of it.
  std::string_view source = Arena::syntax().keep(std::string(text));
  Parsed parsed;
  // Capturing starts before the scan, so reports from the scanner would land in errors together
  // with the parser's. GoogleTest allows one capture of standard error at a time, and the
  // GetCapturedStderr call below ends this one.
  testing::internal::CaptureStderr();
  Scanner scanner(source);
  // The vector reaches its final place before the parser sees it. Nodes refer to tokens by
  // address, so parsing the scanner's own vector and keeping it afterwards would leave them
  // pointing at the wrong storage.
  parsed.tokens = &Arena::syntax().keep(std::move(scanner.scanTokens()));
  Parser parser(*parsed.tokens);
  parsed.statements = parser.parse();
  parsed.errors = testing::internal::GetCapturedStderr();
  parsed.reported = Quor::staticErrorReported;
  // Cleared again so that a source which is meant to fail leaves no mark on the next test.
  Quor::staticErrorReported = false;
  return parsed;
}

// The printed statement list of a source that must parse without a report.
std::string tree(std::string_view text) {
  // The checks are EXPECT, since ASSERT macros need a function that returns void. After a failed
  // check the tree is still printed, so the caller's comparison shows the shape as well.
  Parsed parsed = parse(text);
  EXPECT_EQ(parsed.errors, "") << text;
  EXPECT_FALSE(parsed.reported) << text;
  return TreePrinter::print(parsed.statements);
}

// The printed expression of a source holding one expression statement.
std::string expr(std::string_view text) {
  // Callers pass the bare expression; the semicolon that makes it a statement is added here.
  Parsed parsed = parse(std::string(text) + ";");
  EXPECT_EQ(parsed.errors, "") << text;
  EXPECT_FALSE(parsed.reported) << text;
  // A wrong shape comes back as text that matches no expected tree, so the caller's comparison
  // fails and shows what was parsed. The size test also guards the access to the first entry.
  if (parsed.statements.size() != 1) return "statements: " + TreePrinter::print(parsed.statements);
  // A null entry from a failed declaration gives null here too, so the next line handles both that
  // and a statement of another kind.
  auto* statement = dynamic_cast<const Stmt::Expression*>(parsed.statements[0]);
  if (statement == nullptr) return "not an expression statement: " + TreePrinter::print(parsed.statements);
  return TreePrinter::print(statement->expression);
}

// For expectExpressions the source has no closing semicolon and the tree is one expression; for
// expectStatements the source is a whole program and the tree is a bracketed list.
struct Shape {
  const char* source;
  const char* tree;
};

void expectExpressions(std::initializer_list<Shape> shapes) {
  for (const Shape& shape : shapes) EXPECT_EQ(expr(shape.source), shape.tree) << shape.source;
}

void expectStatements(std::initializer_list<Shape> shapes) {
  for (const Shape& shape : shapes) EXPECT_EQ(tree(shape.source), shape.tree) << shape.source;
}

// Neighbouring levels are mostly tried in both orders, because one order alone proves little: a
// parser with a single left-associative level would also read "a * b + c" as Binary(Binary(a * b)
// + c), but it would turn "1 + 2 * 3" into Binary(Binary(1 + 2) * 3). Parentheses stay in the tree
// as Grouping nodes.
TEST(ParserTree, EachLevelBindsTighterThanTheOneBelow) {
  expectExpressions({
      {"a = b or c", "Assign(a, Logical(b or c))"},
      {"a or b and c", "Logical(a or Logical(b and c))"},
      {"a and b or c", "Logical(Logical(a and b) or c)"},
      {"a and b == c", "Logical(a and Binary(b == c))"},
      {"a == b and c", "Logical(Binary(a == b) and c)"},
      {"a == b < c", "Binary(a == Binary(b < c))"},
      {"a < b == c", "Binary(Binary(a < b) == c)"},
      {"1 < 2 == true", "Binary(Binary(1 < 2) == true)"},
      {"a < b + c", "Binary(a < Binary(b + c))"},
      {"a + b < c", "Binary(Binary(a + b) < c)"},
      {"1 + 2 * 3", "Binary(1 + Binary(2 * 3))"},
      {"a * b + c", "Binary(Binary(a * b) + c)"},
      {"a * -b", "Binary(a * Unary(- b))"},
      {"-a * b", "Binary(Unary(- a) * b)"},
      {"-a.b", "Unary(- Get(a, b))"},
      {"!f()", "Unary(! Call(f, []))"},
      {"(a + b) * c", "Binary(Grouping(Binary(a + b)) * c)"},
      {"-(a)", "Unary(- Grouping(a))"},
  });
}

// Grouping to the left matters for the result: 1 - 2 - 3 must mean (1 - 2) - 3 = -4, while
// grouping to the right would give 1 - (2 - 3) = 2. Mixed operators of one level show that neither
// binds tighter than the other.
TEST(ParserTree, BinaryLevelsAreLeftAssociativeOverAllTheirOperators) {
  expectExpressions({
      {"a or b or c", "Logical(Logical(a or b) or c)"},
      {"a and b and c", "Logical(Logical(a and b) and c)"},
      {"a != b == c", "Binary(Binary(a != b) == c)"},
      {"a == b != c", "Binary(Binary(a == b) != c)"},
      {"a > b >= c < d <= e", "Binary(Binary(Binary(Binary(a > b) >= c) < d) <= e)"},
      {"1 - 2 - 3", "Binary(Binary(1 - 2) - 3)"},
      {"a + b - c", "Binary(Binary(a + b) - c)"},
      {"a / b * c", "Binary(Binary(a / b) * c)"},
      {"a * b / c", "Binary(Binary(a * b) / c)"},
  });
}

// "--x" and "- -x" must give the same tree: two minus signs in a row are two negations, not an
// operator of their own.
TEST(ParserTree, PrefixOperatorsNest) {
  expectExpressions({
      {"!!x", "Unary(! Unary(! x))"},
      {"- -x", "Unary(- Unary(- x))"},
      {"--x", "Unary(- Unary(- x))"},
      {"!-x", "Unary(! Unary(- x))"},
      {"-!-x", "Unary(- Unary(! Unary(- x)))"},
  });
}

// Each suffix wraps everything to its left, so in "f(1)(2)" the call with 1 is the callee of the
// call with 2. An argument is a full expression, and even an assignment may stand there.
TEST(ParserTree, CallsAndPropertyReadsChainFromTheLeft) {
  expectExpressions({
      {"f()", "Call(f, [])"},
      {"f(a, b + c)", "Call(f, [a, Binary(b + c)])"},
      {"f(1)(2)", "Call(Call(f, [1]), [2])"},
      {"a.b.c", "Get(Get(a, b), c)"},
      {"a.b(c).d", "Get(Call(Get(a, b), [c]), d)"},
      {"a(b.c)", "Call(a, [Get(b, c)])"},
      {"this.x", "Get(This(this), x)"},
      {"f(g(1), (2))", "Call(f, [Call(g, [1]), Grouping(2)])"},
      {"f(a = 1)", "Call(f, [Assign(a, 1)])"},
  });
}

// Only the last property read of a target turns into the Set: "a.b.c = d" still reads a.b through
// a Get and then sets c on the result. Chained assignments group to the right.
TEST(ParserTree, AssignmentTargetsBecomeAssignAndSetNodes) {
  expectExpressions({
      {"a = b = c", "Assign(a, Assign(b, c))"},
      {"a.b.c = d", "Set(Get(a, b), c, d)"},
      {"this.x = 1", "Set(This(this), x, 1)"},
      {"a.b = c = d", "Set(a, b, Assign(c, d))"},
      {"a = b.c = d", "Assign(a, Set(b, c, d))"},
      {"f().x = 1", "Set(Call(f, []), x, 1)"},
      {"a = b or c and d", "Assign(a, Logical(b or Logical(c and d)))"},
  });
}

// Unlike a failed declaration, a bad target is reported without giving up the statement, so the
// entry is not null. In "a = 1 = 2" the inner assignment has the target 1: its right side 2 is
// dropped, and the outer one survives as Assign(a, 1).
TEST(ParserTree, AnInvalidTargetKeepsTheLeftSideAndDropsTheRightSide) {
  struct Case {
    const char* source;
    const char* tree;
    const char* errors;
  };
  // The list type is spelled out because nested braces alone give the loop no type to deduce.
  for (const Case& c : std::initializer_list<Case>{
           {"a + b = c;", "[Expression(Binary(a + b))]", "[line 1] Error at '=': Invalid assignment target.\n"},
           {"(a) = 1;", "[Expression(Grouping(a))]", "[line 1] Error at '=': Invalid assignment target.\n"},
           {"f() = 1;", "[Expression(Call(f, []))]", "[line 1] Error at '=': Invalid assignment target.\n"},
           {"a = 1 = 2;", "[Expression(Assign(a, 1))]", "[line 1] Error at '=': Invalid assignment target.\n"},
           {"print -a = b;", "[Print(Unary(- a))]", "[line 1] Error at '=': Invalid assignment target.\n"},
       }) {
    Parsed parsed = parse(c.source);
    EXPECT_EQ(TreePrinter::print(parsed.statements), c.tree) << c.source;
    EXPECT_EQ(parsed.errors, c.errors) << c.source;
    EXPECT_TRUE(parsed.reported) << c.source;
  }
}

// An increment is put after the body in a Block inside the While; an initializer puts the While
// into an outer Block, which also bounds the scope of a loop variable. Neither Block appears when
// its clause is left out, so "for (;;) {}" holds only the body's own empty Block.
TEST(ParserTree, ForLoopsAreRewrittenIntoWhileLoops) {
  expectStatements({
      {"for (;;) print 1;", "[While(true, Print(1))]"},
      {"for (; c;) print 1;", "[While(c, Print(1))]"},
      {"for (;; i = i + 1) print 1;", "[While(true, Block[Print(1), Expression(Assign(i, Binary(i + 1)))])]"},
      {"for (var i = 0; i < 3; i = i + 1) print i;",
       "[Block[Var(i, 0), While(Binary(i < 3), Block[Print(i), Expression(Assign(i, Binary(i + 1)))])]]"},
      {"for (x = 0; c;) print 1;", "[Block[Expression(Assign(x, 0)), While(c, Print(1))]]"},
      {"for (var i;;) print i;", "[Block[Var(i, absent), While(true, Print(i))]]"},
      {"for (;;) {}", "[While(true, Block[])]"},
  });
}

TEST(ParserTree, AMissingForConditionIsTheLiteralTrue) {
  Parsed parsed = parse("for (;;) {}");
  ASSERT_EQ(parsed.statements.size(), 1u);
  auto* loop = dynamic_cast<const Stmt::While*>(parsed.statements[0]);
  ASSERT_NE(loop, nullptr);
  // Casting the address gives null for a wrong node type, which the next check reports; casting a
  // reference would throw.
  auto* condition = dynamic_cast<const Expr::Literal*>(&loop->condition);
  ASSERT_NE(condition, nullptr);
  EXPECT_TRUE(condition->value.isBool());
  EXPECT_TRUE(condition->value.asBool());
}

// Braces close off an inner if, so in the third case the else goes to the outer one. The last case
// shows the same rule through a while body.
TEST(ParserTree, AnElseBelongsToTheNearestIf) {
  expectStatements({
      {"if (a) if (b) print 1; else print 2;", "[If(a, If(b, Print(1), Print(2)), absent)]"},
      {"if (a) print 1; else if (b) print 2; else print 3;", "[If(a, Print(1), If(b, Print(2), Print(3)))]"},
      {"if (a) { if (b) print 1; } else print 2;", "[If(a, Block[If(b, Print(1), absent)], Print(2))]"},
      {"while (a) if (b) print 1; else print 2;", "[While(a, If(b, Print(1), Print(2)))]"},
  });
}

// The printer writes "absent" for a missing part, which keeps "var a;" apart from "var a = nil;":
// the first has no initializer, the second has a nil literal.
TEST(ParserTree, AbsentFieldsAndEmptyLists) {
  expectStatements({
      {"", "[]"},
      {"// only a comment\n", "[]"},
      {"var a;", "[Var(a, absent)]"},
      {"var a = nil;", "[Var(a, nil)]"},
      {"return;", "[Return(return, absent)]"},
      {"return 1;", "[Return(return, 1)]"},
      {"if (c) s;", "[If(c, Expression(s), absent)]"},
      {"class A {}", "[Class(A, absent, [])]"},
      {"class B < A {}", "[Class(B, A, [])]"},
      {"class B < A { init(x) { this.x = x; } m() {} }",
       "[Class(B, A, [Function(init, [x], [Expression(Set(This(this), x, x))]), Function(m, [], [])])]"},
      {"fun g() {}", "[Function(g, [], [])]"},
      {"fun f(a, b) { fun g() {} return a; }", "[Function(f, [a, b], [Function(g, [], []), Return(return, a)])]"},
      {"{}", "[Block[]]"},
      {"{ {} print 1; }", "[Block[Block[], Print(1)]]"},
      {"while (c) {}", "[While(c, Block[])]"},
      {"print 1; a;", "[Print(1), Expression(a)]"},
  });
}

TEST(ParserTree, LiteralsHoldTheirValues) {
  expectExpressions({
      {"nil", "nil"},
      {"true", "true"},
      {"false", "false"},
      {"12", "12"},
      {"12.50", "12.5"},
      {"\"hi\"", "\"hi\""},
      {"\"\"", "\"\""},
  });
  // The printed forms above are only text, so here the values themselves are checked for kind and
  // content. The last string contains a real line break, which must survive in the value.
  Parsed parsed = parse("nil; true; false; 12.5; \"hi\"; \"a\nb\";");
  ASSERT_EQ(parsed.statements.size(), 6u);
  std::vector<Value> values;
  for (const Stmt* statement : parsed.statements) {
    auto* expression = dynamic_cast<const Stmt::Expression*>(statement);
    ASSERT_NE(expression, nullptr);
    auto* literal = dynamic_cast<const Expr::Literal*>(&expression->expression);
    ASSERT_NE(literal, nullptr);
    values.push_back(literal->value);
  }
  EXPECT_TRUE(values[0].isNil());
  EXPECT_TRUE(values[1].isBool() && values[1].asBool());
  EXPECT_TRUE(values[2].isBool() && !values[2].asBool());
  ASSERT_TRUE(values[3].isNumber());
  EXPECT_EQ(values[3].asNumber(), 12.5);
  // The text between the quotes, without them.
  ASSERT_TRUE(values[4].is(ObjKind::STRING));
  EXPECT_EQ(static_cast<const String*>(values[4].asObject())->view(), "hi");
  ASSERT_TRUE(values[5].is(ObjKind::STRING));
  EXPECT_EQ(static_cast<const String*>(values[5].asObject())->view(), "a\nb");
}

// Addresses are compared because a shared node would print exactly like two separate ones. The
// names differ too, as each read refers to its own token in the source.
TEST(ParserTree, TwoReadsOfOneNameAreTwoNodes) {
  Parsed parsed = parse("a + a;");
  ASSERT_EQ(parsed.statements.size(), 1u);
  auto& binary =
      dynamic_cast<const Expr::Binary&>(dynamic_cast<const Stmt::Expression&>(*parsed.statements[0]).expression);
  auto* left = dynamic_cast<const Expr::Variable*>(&binary.left);
  auto* right = dynamic_cast<const Expr::Variable*>(&binary.right);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_NE(left, right);
  EXPECT_NE(&left->name, &right->name);
}

TEST(ParserTree, NodesHoldTheScannersOwnTokens) {
  Parsed parsed = parse("return f(a)\n(b\n);");
  const std::vector<Token>& tokens = *parsed.tokens;
  ASSERT_EQ(parsed.statements.size(), 1u);
  auto& ret = dynamic_cast<const Stmt::Return&>(*parsed.statements[0]);
  EXPECT_EQ(&ret.keyword, &tokens[0]);
  auto& outer = dynamic_cast<const Expr::Call&>(*ret.value);
  auto& inner = dynamic_cast<const Expr::Call&>(outer.callee);
  // A call's paren is its closing parenthesis, which blames the right line.
  EXPECT_EQ(&inner.paren, &tokens[4]);
  EXPECT_EQ(&outer.paren, &tokens[7]);
  EXPECT_EQ(outer.paren.type, TokenType::RIGHT_PAREN);
  EXPECT_EQ(outer.paren.line, 3);
  auto& callee = dynamic_cast<const Expr::Variable&>(inner.callee);
  EXPECT_EQ(&callee.name, &tokens[1]);

  // Here the tokens are class 0, B 1, < 2, A 3, { 4 and m 5, so the superclass name is token 3 and
  // the method name token 5.
  Parsed klass = parse("class B < A { m() {} }");
  auto& declaration = dynamic_cast<const Stmt::Class&>(*klass.statements[0]);
  ASSERT_NE(declaration.superclass, nullptr);
  EXPECT_EQ(&declaration.superclass->name, &(*klass.tokens)[3]);
  EXPECT_EQ(&declaration.methods[0]->name, &(*klass.tokens)[5]);
}

// The null stands for the innermost declaration that failed, so a block or body around it
// survives. Parsing resumes after a semicolon or at a keyword that starts a statement, but the
// reported token itself is skipped: in "print 1 print 2;" the second print is lost, while "print
// (1 2) var x = 3;" fails at 2 and resumes at var. In the last case the skipping swallows the
// closing brace, so the function fails as well and a second report follows.
TEST(ParserRecovery, AFailedDeclarationLeavesANullEntry) {
  struct Case {
    const char* source;
    const char* tree;
    const char* errors;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"print 1; var = 2; print 3;", "[Print(1), absent, Print(3)]",
            "[line 1] Error at '=': Expect variable name.\n"},
           {"print 1 print 2;", "[absent]", "[line 1] Error at 'print': Expect ';' after value.\n"},
           {"print ; print 2;", "[absent, Print(2)]", "[line 1] Error at ';': Expect expression.\n"},
           {"print 1", "[absent]", "[line 1] Error at end: Expect ';' after value.\n"},
           {"print (1 2) var x = 3;", "[absent, Var(x, 3)]", "[line 1] Error at '2': Expect ')' after expression.\n"},
           {"{ var = 1; print 2; }", "[Block[absent, Print(2)]]", "[line 1] Error at '=': Expect variable name.\n"},
           {"fun f() { print ; print 2; }", "[Function(f, [], [absent, Print(2)])]",
            "[line 1] Error at ';': Expect expression.\n"},
           {"if (a) { var = 1; } else print 2;", "[If(a, Block[absent], Print(2))]",
            "[line 1] Error at '=': Expect variable name.\n"},
           {"print 1 + class A {}", "[absent]", "[line 1] Error at 'class': Expect expression.\n"},
           {"class A { fun m() {} }", "[absent]", "[line 1] Error at 'fun': Expect method name.\n"},
           {"class A { m() { var = 1; } n() {} }",
            "[Class(A, absent, [Function(m, [], [absent]), Function(n, [], [])])]",
            "[line 1] Error at '=': Expect variable name.\n"},
           {"for (var i = 0; i < 3 i = i + 1) print i;", "[absent, Print(i)]",
            "[line 1] Error at 'i': Expect ';' after loop condition.\n"},
           {"fun f() { var = 1 }", "[absent]",
            "[line 1] Error at '=': Expect variable name.\n[line 1] Error at end: Expect '}' after block.\n"},
       }) {
    Parsed parsed = parse(c.source);
    EXPECT_EQ(TreePrinter::print(parsed.statements), c.tree) << c.source;
    EXPECT_EQ(parsed.errors, c.errors) << c.source;
    EXPECT_TRUE(parsed.reported) << c.source;
  }
}

// The count must not be negative: the cast would turn it into a huge size to reserve.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// list("p", 3) gives "p1, p2, p3", and an empty prefix gives the plain numbers "1, 2, 3". Each
// item names its own position, so a report that quotes an item shows which one was blamed.
std::string list(std::string_view prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += ", ";
    text += prefix;
    text += std::to_string(i);
  }
  return text;
}

// The limit of 255 is inclusive. Item 256 is reported but is no syntax failure: the statement is
// not null and the list keeps all 256 entries, the last at index 255.
TEST(ParserLimits, AllArgumentsAndParametersStayInTheTree) {
  Parsed accepted = parse("fun f(" + list("p", 255) + ") {} f(" + list("", 255) + ");");
  EXPECT_EQ(accepted.errors, "");
  EXPECT_FALSE(accepted.reported);

  Parsed parameters = parse("fun f(" + list("p", 256) + ") {}");
  EXPECT_EQ(parameters.errors, "[line 1] Error at 'p256': Can't have more than 255 parameters.\n");
  EXPECT_TRUE(parameters.reported);
  ASSERT_EQ(parameters.statements.size(), 1u);
  auto& function = dynamic_cast<const Stmt::Function&>(*parameters.statements[0]);
  ASSERT_EQ(function.parameters.size(), 256u);
  EXPECT_EQ(function.parameters[0]->lexeme, "p1");
  EXPECT_EQ(function.parameters[255]->lexeme, "p256");

  Parsed arguments = parse("f(" + list("", 256) + ");");
  EXPECT_EQ(arguments.errors, "[line 1] Error at '256': Can't have more than 255 arguments.\n");
  EXPECT_TRUE(arguments.reported);
  ASSERT_EQ(arguments.statements.size(), 1u);
  auto& call =
      dynamic_cast<const Expr::Call&>(dynamic_cast<const Stmt::Expression&>(*arguments.statements[0]).expression);
  ASSERT_EQ(call.arguments.size(), 256u);
  EXPECT_EQ(TreePrinter::print(*call.arguments[255]), "256");
}

// Deep parses need the interpreter's large stack.
struct DeepParse {
  // Carries the source in and the result out, since the function run on the large stack gets a
  // single untyped pointer.
  std::string source;
  Parsed parsed;
};

// The pointer must be the DeepParse that parseDeep passes; the cast does not check it.
int parseOnLargeStack(void* argument) {
  auto* job = static_cast<DeepParse*>(argument);
  job->parsed = parse(job->source);
  return 0;
}

Parsed parseDeep(std::string source) {
  DeepParse job{std::move(source), {}};
  int status = 0;
  // If the run fails, the parsed member stays empty, so callers that assert one statement stop
  // before they touch an entry.
  EXPECT_TRUE(MachineStack::run(parseOnLargeStack, &job, status));
  // The move is written out because returning a member of a local would otherwise copy it.
  return std::move(job.parsed);
}

TEST(ParserLimits, NestingJustBelowTheLimitParses) {
  // Ten levels below the limit here and ten above it in the next test: the exact level at which
  // parsing gives up is left open.
  constexpr int depth = Parser::maxNesting - 10;
  // Parentheses, prefix operators, blocks and if statements each nest through a different path in
  // the grammar, and all must fit. Blocks are tried only to half the depth.
  for (const std::string& source : {
           "print " + repeat("(", depth) + "1" + repeat(")", depth) + ";",
           "print " + repeat("-", depth) + "1;",
           repeat("{", depth / 2) + "print 1;" + repeat("}", depth / 2),
           repeat("if (1) ", depth) + "print 1;",
       }) {
    Parsed parsed = parseDeep(source);
    EXPECT_EQ(parsed.errors, "") << source.substr(0, 20);
    EXPECT_FALSE(parsed.reported);
    ASSERT_EQ(parsed.statements.size(), 1u);
    EXPECT_NE(parsed.statements[0], nullptr);
  }
  // The nesting is all there.
  Parsed parens = parseDeep("print " + repeat("(", depth) + "1" + repeat(")", depth) + ";");
  // Each parenthesis yields one Grouping, so an exact match proves that no level was dropped.
  EXPECT_EQ(TreePrinter::print(parens.statements),
            "[Print(" + repeat("Grouping(", depth) + "1" + repeat(")", depth) + ")]");
}

// Ordinary recovery would go on after the first error and report again, for instance at the
// leftover closing braces. Here parsing has to stop for good: one report, and one null entry for
// the whole source.
TEST(ParserLimits, TooDeepNestingEndsInOneReport) {
  constexpr int million = 1000000;
  struct Case {
    std::string source;
    const char* errors;
  };
  for (const Case& c : {
           Case{"print " + repeat("(", million) + "1" + repeat(")", million) + ";",
                "[line 1] Error at '(': Too much nesting.\n"},
           Case{repeat("{", million) + repeat("}", million), "[line 1] Error at '{': Too much nesting.\n"},
           Case{"print " + repeat("-", million) + "1;", "[line 1] Error at '-': Too much nesting.\n"},
           Case{"print " + repeat("(", Parser::maxNesting + 10) + "1" + repeat(")", Parser::maxNesting + 10) + ";",
                "[line 1] Error at '(': Too much nesting.\n"},
       }) {
    Parsed parsed = parseDeep(c.source);
    EXPECT_EQ(parsed.errors, c.errors) << c.source.substr(0, 20);
    EXPECT_TRUE(parsed.reported);
    ASSERT_EQ(parsed.statements.size(), 1u);
    EXPECT_EQ(parsed.statements[0], nullptr);
  }
}

}  // namespace
}  // namespace velk
