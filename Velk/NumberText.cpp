#include "Velk/NumberText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace velk {
namespace {

// ---------------------------------------------------------------------------
// Exact arithmetic for the two-digit choice of tiny subnormals.
//
// Only products M * 10^k with M < 2^52 and k <= 330 occur, all below 2^1150:
// a fixed array of 32-bit limbs suffices and nothing is allocated.
class BigUint {
 public:
  static constexpr int kLimbs = 37;

  explicit BigUint(std::uint64_t v) {
    limbs_[0] = static_cast<std::uint32_t>(v);
    limbs_[1] = static_cast<std::uint32_t>(v >> 32);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
  }

  void multiplyByPowerOfTen(int k) {
    for (; k >= 9; k -= 9) multiply(1000000000u);
    static constexpr std::uint32_t kSmall[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    multiply(kSmall[k]);
  }

  // The value shifted right by `bit`; the result must fit 64 bits.
  std::uint64_t shiftedRight(int bit) const {
    std::uint64_t r = 0;
    for (int b = kLimbs * 32 - 1; b >= bit; --b) {
      r = (r << 1) | ((limbs_[static_cast<std::size_t>(b / 32)] >> (b % 32)) & 1u);
    }
    return r;
  }

 private:
  std::array<std::uint32_t, kLimbs> limbs_{};
};

// A positive decimal: significand (no trailing zero) times 10^exponent.
struct Decimal {
  std::uint64_t significand;
  int exponent;
};

// When the shortest decimal of a value has one digit, two-digit decimals are
// candidates too, and the nearest one wins. That can change the result only
// if two distinct points of the two-digit grid (spacing 10^(e-1) for a value
// in [10^e, 10^(e+1))) both read back to the value, so the rounding interval,
// at most one ulp wide, must be at least 10^(e-1) > value/100 wide. A normal
// value has ulp <= value * 2^-52, so only subnormals can be affected.
//
// For a subnormal m = M * 2^-1074 the decimals that read back form the
// interval m +- 2^-1075, symmetric about m. Of the grid points f <= m <= c
// one reads back: the one between m and the one-digit decimal that does. So
// the nearer of f and c reads back too; it is nearer than any other
// candidate (a one-digit decimal is a grid point as well), and it is m
// rounded to two significant digits. A tie, which would need
// M * 10^k = (2j+1) * 2^1073, cannot occur: M * 10^k has at most 51 + k
// factors of two.
//
// `oneDigitExponent` is the place of the digit of the shortest decimal.
Decimal twoDigitRounding(std::uint64_t m, int oneDigitExponent) {
  // m / 10^gridExponent = M * 10^k / 2^1074 with k = -gridExponent.
  for (int gridExponent = oneDigitExponent - 1;; --gridExponent) {
    BigUint scaled(m);
    scaled.multiplyByPowerOfTen(-gridExponent);
    const std::uint64_t halves = scaled.shiftedRight(1073);
    // Below 10 the value lies in the decade under the one-digit decimal.
    if ((halves >> 1) < 10) continue;
    Decimal d{(halves + 1) >> 1, gridExponent};
    while (d.significand % 10 == 0) {
      d.significand /= 10;
      ++d.exponent;
    }
    return d;
  }
}

// Writes the unsigned decimal text of `v` and returns the end.
char* writeUnsigned(char* out, unsigned v) { return std::to_chars(out, out + 12, v).ptr; }

}  // namespace

std::string numberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  const double magnitude = std::fabs(value);
  // The shortest decimal that reads back to the value, nearest and
  // ties-to-even among the shortest: "d.ddde-XX".
  char shortest[32];
  char* end = std::to_chars(shortest, shortest + sizeof shortest, magnitude, std::chars_format::scientific).ptr;

  char digits[20];
  int count = 0;
  const char* p = shortest;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);

  if (count == 1) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(magnitude);
    if ((bits >> 52) == 0) {  // subnormal: the two-digit rule may apply
      const Decimal d = twoDigitRounding(bits, exponent);
      count = 0;
      if (d.significand >= 10) digits[count++] = static_cast<char>('0' + d.significand / 10);
      digits[count++] = static_cast<char>('0' + d.significand % 10);
      exponent = d.exponent + count - 1;
    }
  }

  char text[48];
  char* out = text;
  if (value < 0) *out++ = '-';
  if (exponent >= -3 && exponent <= -1) {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    out += count;
  } else if (exponent >= 0 && exponent <= 6) {
    const int whole = exponent + 1;
    if (count <= whole) {
      std::memcpy(out, digits, static_cast<std::size_t>(count));
      out += count;
      for (int i = count; i < whole; ++i) *out++ = '0';
      *out++ = '.';
      *out++ = '0';
    } else {
      std::memcpy(out, digits, static_cast<std::size_t>(whole));
      out += whole;
      *out++ = '.';
      std::memcpy(out, digits + whole, static_cast<std::size_t>(count - whole));
      out += count - whole;
    }
  } else {
    *out++ = digits[0];
    *out++ = '.';
    if (count == 1) {
      *out++ = '0';
    } else {
      std::memcpy(out, digits + 1, static_cast<std::size_t>(count - 1));
      out += count - 1;
    }
    *out++ = 'E';
    if (exponent < 0) *out++ = '-';
    out = writeUnsigned(out, static_cast<unsigned>(exponent < 0 ? -exponent : exponent));
  }
  return std::string(text, out);
}

// ---------------------------------------------------------------------------
// Parsing.
//
// std::from_chars is correctly rounded for any number of digits, but it
// reports overflow and underflow without a value, and for very long numerals
// it is slower than needed. Long numerals are therefore first reduced to
// their leading kKeptDigits significant digits plus one sticky digit.
//
// Why the reduction is exact: rounding to nearest is constant on each open
// interval between consecutive rounding boundaries, the midpoints between
// neighbouring binary64 values (this includes 2^-1075, between 0 and the
// smallest subnormal, and DBL_MAX + ulp/2, the overflow threshold). Every
// midpoint is (2j+1) * 2^(q-1) with ulp 2^q, q >= -1074, and 2j+1 < 2^54.
// For q >= 1 it is an integer below 2^1024, with at most 309 digits; otherwise
// its significant digits are those of (2j+1) * 5^(1-q) < 2^54 * 5^1075
// < 10^767.65, so at most 768. Let x have more than N >= 768 significant
// digits, x_N its truncation to N digits and u the unit of the N-th digit, so
// x_N < x < x_N + u. A midpoint b strictly inside (x_N, x_N + u) would begin
// with the N digits of x_N and differ from it, so it would have more than N
// significant digits: impossible. Hence x and x' = x_N + u/10 (x_N followed
// by the digit 1), which lies in the same open interval, round alike.
constexpr std::size_t kKeptDigits = 800;

// Numerals up to this length have a value of 0 or between 10^-99 and 10^100,
// where from_chars has no range errors, and are handed over as they are.
constexpr std::size_t kDirectLength = 100;

// The first character in [p, end) that is not '0', or end; eight at a time.
const char* skipZeros(const char* p, const char* end) {
  constexpr std::uint64_t kZeros = 0x3030303030303030ull;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != kZeros) break;
  }
  while (p < end && *p == '0') ++p;
  return p;
}

double parseNumber(std::string_view numeral) {
  double result = 0;
  if (numeral.size() <= kDirectLength) {
    auto [ptr, ec] = std::from_chars(numeral.data(), numeral.data() + numeral.size(), result, std::chars_format::fixed);
    (void)ptr;
    if (ec == std::errc()) return result;
  }

  const char* const begin = numeral.data();
  const char* const end = begin + numeral.size();
  const char* point = static_cast<const char*>(std::memchr(begin, '.', numeral.size()));
  if (point == nullptr) point = end;

  // First significant digit and the decimal exponent of its place.
  const char* first = skipZeros(begin, point);
  std::int64_t leadExponent;
  if (first < point) {
    leadExponent = point - first - 1;
  } else {
    first = skipZeros(point < end ? point + 1 : end, end);
    if (first == end) return 0.0;
    leadExponent = -(first - point);
  }
  // Far outside the range: at least 10^310, or below 10^-326 < 2^-1075.
  if (leadExponent > 309) return std::numeric_limits<double>::infinity();
  if (leadExponent < -326) return 0.0;

  char reduced[kKeptDigits + 32];
  std::size_t kept = 0;
  const char* p = first;
  for (; p < end && kept < kKeptDigits; ++p) {
    if (*p != '.') reduced[kept++] = *p;
  }
  // The whole part has at most 310 significant digits here, so the point, if
  // any, is behind us and the rest is digits only.
  if (p < end && skipZeros(p, end) != end) reduced[kept++] = '1';
  // reduced[0..kept) read as an integer, times 10^scale.
  const std::int64_t scale = leadExponent - static_cast<std::int64_t>(kept) + 1;
  char* out = reduced + kept;
  *out++ = 'e';
  out = std::to_chars(out, reduced + sizeof reduced, scale).ptr;

  auto [ptr, ec] = std::from_chars(reduced, out, result, std::chars_format::scientific);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    return leadExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return result;
}

}  // namespace velk
