// Number text and number parsing, checked against exact decimal expansions.
//
// The reference below works only from the exact decimal expansion of a value
// (from the C library's correctly rounded printf) and from strtod: it tries
// lengths 1, 2, ... and takes the nearest decimal of the first length that
// reads back, with the two-digit extension for one-digit results.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Velk/NumberText.h"

namespace velk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// A positive decimal 0.d1d2...dn * 10^(exponent + 1): d1 is not 0 and the
// digits have no trailing zero; `exponent` is the place of d1.
struct Decimal {
  std::string digits;
  int exponent = 0;
  bool operator==(const Decimal&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << d.digits << " x10^" << d.exponent; }

void stripTrailingZeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Every significant digit of a positive finite double.
Decimal exactDecimal(double m) {
  std::vector<char> buf(1300);
  std::snprintf(buf.data(), buf.size(), "%.770e", m);
  std::string text(buf.data());
  Decimal d;
  std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') d.digits += text[i];
  }
  d.exponent = std::stoi(text.substr(e + 1));
  stripTrailingZeros(d.digits);
  return d;
}

double readBack(const Decimal& d) {
  std::string text = d.digits.substr(0, 1) + "." + d.digits.substr(1) + "e" + std::to_string(d.exponent);
  return std::strtod(text.c_str(), nullptr);
}

Decimal truncated(const Decimal& x, std::size_t n) {
  Decimal d{x.digits.substr(0, n), x.exponent};
  stripTrailingZeros(d.digits);
  return d;
}

// The n-digit decimal one unit in the last place above the truncation to n.
Decimal nextUp(const Decimal& x, std::size_t n) {
  Decimal d{x.digits.substr(0, n), x.exponent};
  d.digits.resize(n, '0');
  std::size_t i = n;
  while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
  if (i == 0) {
    d.digits.insert(d.digits.begin(), '1');
    d.exponent += 1;
  } else {
    d.digits[i - 1] += 1;
  }
  stripTrailingZeros(d.digits);
  return d;
}

Decimal referenceSelection(double m) {
  const Decimal x = exactDecimal(m);
  for (std::size_t n = 1;; ++n) {
    if (x.digits.size() <= n) return x;  // exact: distance 0 wins outright
    bool floorFits = readBack(truncated(x, n)) == m;
    bool ceilFits = readBack(nextUp(x, n)) == m;
    if (!floorFits && !ceilFits) continue;
    if (n == 1) {  // two-digit decimals are candidates as well
      n = 2;
      if (x.digits.size() <= n) return x;
      floorFits = readBack(truncated(x, n)) == m;
      ceilFits = readBack(nextUp(x, n)) == m;
    }
    if (floorFits && ceilFits) {
      // Compare the dropped digits with one half.
      std::string rest = x.digits.substr(n);
      bool up = rest > "5" || (rest == "5" && (x.digits[n - 1] - '0') % 2 == 1);
      return up ? nextUp(x, n) : truncated(x, n);
    }
    return floorFits ? truncated(x, n) : nextUp(x, n);
  }
}

// The digits and exponent that a number text shows.
Decimal decimalOfText(const std::string& text) {
  std::string mantissa = text;
  int shift = 0;
  if (auto e = text.find('E'); e != std::string::npos) {
    mantissa = text.substr(0, e);
    shift = std::stoi(text.substr(e + 1));
  }
  if (!mantissa.empty() && mantissa[0] == '-') mantissa.erase(0, 1);
  std::size_t point = mantissa.find('.');
  std::string digits = mantissa.substr(0, point) + mantissa.substr(point + 1);
  std::size_t lead = digits.find_first_not_of('0');
  Decimal d{digits.substr(lead), static_cast<int>(point) - 1 - static_cast<int>(lead) + shift};
  stripTrailingZeros(d.digits);
  return d;
}

double bitsToDouble(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Checks one value against the reference: it reads back, it is the selected
// decimal, and the notation fits its exponent.
void expectMatchesReference(double m) {
  const std::string text = numberText(m);
  ASSERT_EQ(std::strtod(text.c_str(), nullptr), m) << text;
  const Decimal want = referenceSelection(std::fabs(m));
  EXPECT_EQ(decimalOfText(text), want) << "text " << text << " for " << std::hexfloat << m;
  const bool scientific = want.exponent < -3 || want.exponent > 6;
  EXPECT_EQ(text.find('E') != std::string::npos, scientific) << text;
  EXPECT_EQ(text[0] == '-', std::signbit(m)) << text;
}

struct TextCase {
  double value;
  const char* text;
};

TEST(NumberText, WorkedExamplesAndBoundaries) {
  const TextCase cases[] = {
      {3, "3.0"},
      {3.5, "3.5"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100, "100.0"},
      {2.5, "2.5"},
      {12300, "12300.0"},
      {12.3, "12.3"},
      {0.00123, "0.00123"},
      {1.23e-19, "1.23E-19"},
      {123456.789, "123456.789"},
      // Upper edge of plain notation.
      {9999999, "9999999.0"},
      {std::nextafter(1e7, 0.0), "9999999.999999998"},
      {1e7, "1.0E7"},
      {std::nextafter(1e7, kInf), "1.0000000000000002E7"},
      {12345678, "1.2345678E7"},
      {1e12, "1.0E12"},
      {1e21, "1.0E21"},
      {1e23, "1.0E23"},
      {9007199254740992.0, "9.007199254740992E15"},
      // Lower edge of plain notation.
      {0.001, "0.001"},
      {std::nextafter(0.001, kInf), "0.0010000000000000002"},
      {std::nextafter(0.001, 0.0), "9.999999999999998E-4"},
      {0.00099, "9.9E-4"},
      {0.0001, "1.0E-4"},
      // Extremes.
      {DBL_MAX, "1.7976931348623157E308"},
      {DBL_MIN, "2.2250738585072014E-308"},
      {std::nextafter(DBL_MIN, 0.0), "2.225073858507201E-308"},
      {1e-300, "1.0E-300"},
      {-1.5e300, "-1.5E300"},
      {-12.0, "-12.0"},
      {-0.5, "-0.5"},
      // Special values.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(c.value), c.text) << std::hexfloat << c.value;
  }
}

// 2^50 + 1/4 and 2^50 + 3/4 lie exactly halfway between two shortest
// (17-digit) decimals that both read back: the even last digit wins.
TEST(NumberText, TieAmongShortestGoesToEvenDigit) {
  const double base = 1125899906842624.0;  // 2^50, ulp 1/4
  EXPECT_EQ(numberText(base + 0.25), "1.1258999068426242E15");
  EXPECT_EQ(numberText(base + 0.75), "1.1258999068426248E15");
  EXPECT_EQ(numberText(-(base + 0.25)), "-1.1258999068426242E15");
  expectMatchesReference(base + 0.25);
  expectMatchesReference(base + 0.75);
}

// Tiny subnormals whose shortest decimal has one digit while a two-digit
// decimal is nearer (or the same).
TEST(NumberText, TwoDigitsWinWhenNearer) {
  const TextCase cases[] = {
      {kMinSubnormal, "4.9E-324"},       // 4.94e-324: 4.9 beats 5
      {-kMinSubnormal, "-4.9E-324"},     // the same, negated
      {2 * kMinSubnormal, "9.9E-324"},   // 9.88e-324: 9.9 beats 1e-323
      {4 * kMinSubnormal, "2.0E-323"},   // 1.976e-323: 2 is nearest either way
      {10 * kMinSubnormal, "4.9E-323"},  // 4.94e-323: 4.9 beats 5
      {20 * kMinSubnormal, "9.9E-323"},  // 9.88e-323: 9.9 beats 1e-322
      {3 * kMinSubnormal, "1.5E-323"},   // no one-digit decimal reads back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(c.value), c.text) << std::hexfloat << c.value;
  }
}

TEST(NumberText, HalvingOneEndsAtSmallestPositiveNumber) {
  double x = 1;
  while (x / 2 != 0) x /= 2;
  EXPECT_EQ(numberText(x), "4.9E-324");
}

TEST(NumberText, SmallSubnormalsMatchReference) {
  for (std::uint64_t m = 1; m <= 3000; ++m) expectMatchesReference(bitsToDouble(m));
}

// Each power of two has a closer neighbour below than above, which makes its
// rounding interval lopsided.
TEST(NumberText, PowersOfTwoMatchReference) {
  for (int e = -1074; e <= 1023; ++e) expectMatchesReference(std::ldexp(1.0, e));
}

TEST(NumberText, PowersOfTenAndNeighboursMatchReference) {
  for (int e = -323; e <= 308; ++e) {
    double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    expectMatchesReference(p);
    expectMatchesReference(std::nextafter(p, 0.0));
    expectMatchesReference(std::nextafter(p, kInf));
  }
}

TEST(NumberText, RandomBitPatternsMatchReference) {
  std::mt19937_64 rng(20240611);
  int checked = 0;
  while (checked < 20000) {
    double m = bitsToDouble(rng());
    if (!std::isfinite(m) || m == 0) continue;
    expectMatchesReference(m);
    ++checked;
    if (HasFailure()) break;
  }
  // Subnormals with few significant bits, where ties between lengths matter.
  std::uniform_int_distribution<std::uint64_t> small(1, 1u << 20);
  for (int i = 0; i < 2000 && !HasFailure(); ++i) expectMatchesReference(bitsToDouble(small(rng)));
}

// ---------------------------------------------------------------------------
// Parsing.

// The plain decimal text of a long double, every digit, no trailing zeros
// after the point and no point when the value is whole.
std::string plainDecimal(long double v) {
  std::vector<char> buf(1500);
  std::snprintf(buf.data(), buf.size(), "%.1100Lf", v);
  std::string s(buf.data());
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

struct ParseCase {
  std::string numeral;
  double value;
};

TEST(ParseNumber, ExactValues) {
  const std::string zeros1000(1000, '0');
  const ParseCase cases[] = {
      {"0", 0.0},
      {"000.000", 0.0},
      {"007", 7.0},
      {"12.50", 12.5},
      {"0.1", 0.1},
      {"0.30000000000000004", 0.30000000000000004},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"9007199254740993", 9007199254740992.0},  // tie: 2^53 is even
      {"9007199254740995", 9007199254740996.0},  // tie: 2^53 + 4 is even
      {"9007199254740993." + zeros1000 + "1", 9007199254740994.0},
      {"9007199254740993." + zeros1000, 9007199254740992.0},
      {"9007199254740992." + std::string(1000, '9'), 9007199254740992.0},
      {"1" + std::string(400, '0'), kInf},
      {"1" + std::string(308, '0'), 1e308},
      {"1" + std::string(308, '0') + ".5", 1e308},
      {"0." + std::string(323, '0') + "5", kMinSubnormal},  // 5e-324
      {"0." + std::string(323, '0') + "2", 0.0},            // below half of it
      {"0." + std::string(2000, '0') + "1", 0.0},
      {"0." + std::string(307, '0') + "22250738585072014", DBL_MIN},
      {"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000001.5",
       1.5},
      {"1.5" + std::string(5000, '0'), 1.5},
  };
  for (const auto& c : cases) {
    double got = parseNumber(c.numeral);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.value))
        << c.numeral.substr(0, 60) << "... (" << c.numeral.size() << " chars) gave " << std::hexfloat << got;
  }
  // Every digit of the largest and the smallest positive double.
  for (double v : {DBL_MAX, DBL_MIN, kMinSubnormal, std::nextafter(DBL_MIN, 0.0)}) {
    EXPECT_EQ(parseNumber(plainDecimal(v)), v) << std::hexfloat << v;
  }
}

// The numeral one unit below in its last digit, followed by nines.
std::string justBelow(std::string s) {
  std::size_t i = s.size();
  while (true) {
    --i;
    if (s[i] == '.') continue;
    if (s[i] != '0') {
      --s[i];
      break;
    }
    s[i] = '9';
  }
  return s + (s.find('.') == std::string::npos ? "." : "") + "999999999999";
}

std::string justAbove(const std::string& s) {
  return s + (s.find('.') == std::string::npos ? "." : "") + "000000000000000000001";
}

// A midpoint between neighbouring doubles needs up to 768 significant digits;
// it rounds to the even neighbour, and anything above or below it to the
// nearer one.
TEST(ParseNumber, MidpointsBetweenNeighbours) {
  static_assert(LDBL_MANT_DIG >= 54, "midpoints must be exact in long double");
  std::mt19937_64 rng(7);
  std::vector<double> lows = {0.0,
                              kMinSubnormal,
                              DBL_MIN,
                              std::nextafter(DBL_MIN, 0.0),
                              DBL_MAX,
                              1.0,
                              9007199254740992.0,
                              std::nextafter(1e7, 0.0),
                              0.001};
  for (int i = 0; i < 1500; ++i) {
    double d = std::fabs(bitsToDouble(rng()));
    if (std::isfinite(d)) lows.push_back(d);
  }
  // Subnormals and the lowest normal binade, whose midpoints are the longest.
  for (int i = 0; i < 200; ++i) {
    lows.push_back(bitsToDouble(rng() >> 12));
    lows.push_back(bitsToDouble((rng() >> 12) | (std::uint64_t{1} << 52)));
  }

  for (double low : lows) {
    const double high = std::nextafter(low, kInf);
    long double mid = low == DBL_MAX ? static_cast<long double>(DBL_MAX) + std::ldexp(1.0L, 970)
                                     : (static_cast<long double>(low) + high) / 2;
    const std::string numeral = plainDecimal(mid);
    const bool lowIsEven = (std::bit_cast<std::uint64_t>(low) & 1) == 0;
    EXPECT_EQ(parseNumber(numeral), lowIsEven ? low : high) << numeral;
    EXPECT_EQ(parseNumber(justAbove(numeral)), high) << numeral;
    EXPECT_EQ(parseNumber(justBelow(numeral)), low) << numeral;
    if (HasFailure()) break;
  }
}

TEST(ParseNumber, RandomNumeralsAgreeWithStrtod) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; ++i) {
    std::size_t length = 1 + rng() % (i % 10 == 0 ? 1200 : 40);
    std::string numeral;
    for (std::size_t k = 0; k < length; ++k) numeral += static_cast<char>('0' + rng() % 10);
    if (length > 1 && rng() % 3 != 0) numeral.insert(1 + rng() % (length - 1), ".");
    ASSERT_EQ(parseNumber(numeral), std::strtod(numeral.c_str(), nullptr)) << numeral;
  }
}

// The deciding digit is the hundred-millionth: a tie that a final 1 breaks.
TEST(ParseNumber, HundredMillionDigitNumeral) {
  std::string numeral = "9007199254740993.";
  numeral.resize(100'000'000, '0');
  EXPECT_EQ(parseNumber(numeral), 9007199254740992.0);
  numeral.back() = '1';
  EXPECT_EQ(parseNumber(numeral), 9007199254740994.0);
  numeral.replace(0, 17, "0.000000000000000");
  EXPECT_EQ(parseNumber(numeral), 0.0);
  numeral.replace(0, 2, "10");
  EXPECT_EQ(parseNumber(numeral), kInf);
}

}  // namespace
}  // namespace velk
