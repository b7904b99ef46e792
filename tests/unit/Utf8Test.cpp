// UTF-8 decoding: each maximal ill-formed subpart becomes one U+FFFD, all
// well-formed text passes through unchanged.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Velk/Utf8.h"

namespace velk {
namespace {

// Runs decodeUtf8 over a table of cases, over ASCII with one odd spot at many offsets, over long
// well-formed text, and over random bytes judged by a slow decoder written here from the
// definition. That decoder, referenceDecode, grows a piece byte by byte for as long as
// isWellFormedPrefix accepts it. Both random generators have fixed seeds, so a failure comes back
// on the next run. R takes three bytes, so replacing a single bad byte makes the text two bytes
// longer.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Appends byte by byte, so a zero is kept, where a string literal converted to std::string would
// end at it. Taking int lets values above 0x7F be listed without a narrowing error.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Makes mismatches readable, NUL and broken sequences included: C3 A9 comes out as "C3 A9 ".
std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would index before the start of digits.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

struct DecodeCase {
  const char* what;
  std::string input;
  std::string output;
};

TEST(Utf8, DecodesTable) {
  // A lead followed by a byte outside its permitted range is replaced alone, and that byte is then
  // judged afresh. E0 needs A0 to BF next, so E0 9F BF gives three replacements, while F0 9F 98
  // cut off by the end is a valid start and gives one.
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"ascii and NUL", bytes({'a', 0, 'b', 0}), bytes({'a', 0, 'b', 0})},
      {"byte-order mark kept", bytes({0xEF, 0xBB, 0xBF, 'x'}), bytes({0xEF, 0xBB, 0xBF, 'x'})},
      {"range ends", bytes({0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEE, 0x80,
                            0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}),
       bytes({0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEE, 0x80,
              0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF})},
      {"replacement character itself", R, R},
      // Each maximal subpart is one replacement.
      {"mixed truncations", bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"overlong and bad second bytes", bytes({0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}),
       R + R + R + R + R + R + R + R + "A"},
      {"surrogates", bytes({0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}),
       R + R + R + R + R + R + R + R + "A"},
      {"above U+10FFFF and invalid bytes", bytes({0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42}),
       R + R + R + R + R + "A" + R + R + "B"},
      {"prefixes cut by new leads", bytes({0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}), R + R + R + R + "A"},
      {"overlong two-byte", bytes({0xC1, 0xBF}), R + R},
      {"overlong three-byte", bytes({0xE0, 0x9F, 0xBF}), R + R + R},
      {"overlong four-byte", bytes({0xF0, 0x8F, 0xBF, 0xBF}), R + R + R + R},
      {"F5 lead", bytes({0xF5, 0x80, 0x80, 0x80}), R + R + R + R},
      {"five-byte form", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), R + R + R + R + R},
      {"FE FF", bytes({0xFE, 0xFF}), R + R},
      {"lone continuation", bytes({0x80}), R},
      {"continuation after complete sequence", bytes({0xC3, 0xA9, 0xA9}), bytes({0xC3, 0xA9}) + R},
      {"lead then ascii", bytes({0xC3, 'x'}), R + "x"},
      {"lead then NUL", bytes({0xE2, 0}), R + bytes({0})},
      {"two leads", bytes({0xC3, 0xC3, 0xA9}), R + bytes({0xC3, 0xA9})},
      // Truncated at the very end of the input.
      {"end after two-byte lead", bytes({'a', 0xC3}), "a" + R},
      {"end after three-byte prefix", bytes({0xE2, 0x82}), R},
      {"end after four-byte prefix", bytes({0xF0, 0x9F, 0x98}), R},
      {"end after F4 lead", bytes({0xF4}), R},
      {"end after bad second byte", bytes({0xF4, 0x90}), R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(decodeUtf8(c.input)), hex(c.output)) << c.what;
  }
}

// The word-at-a-time ASCII scan must notice a non-ASCII byte at every offset.
TEST(Utf8, NonAsciiAtEveryOffsetOfAsciiText) {
  for (std::size_t at = 0; at < 40; ++at) {
    // Starts with the odd byte in last place, then adds 7 at a time so that the end falls at
    // varying distances from a word boundary; offset 0 gets lengths 1, 8, 15, 22, 29 and 36.
    for (std::size_t length = at + 1; length < 42; length += 7) {
      std::string ascii(length, 'q');
      std::string bad = ascii;
      bad[at] = static_cast<char>(0x80);
      // 0x80 is a continuation byte with no lead, so it becomes exactly one replacement and its
      // neighbours stay.
      std::string expected = ascii.substr(0, at) + R + ascii.substr(at + 1);
      EXPECT_EQ(decodeUtf8(bad), expected) << "offset " << at << " length " << length;

      std::string good = ascii;
      good.replace(at, 1, "\xE2\x82\xAC");  // U+20AC
      EXPECT_EQ(decodeUtf8(good), good) << "offset " << at << " length " << length;
    }
  }
}

// Expects a scalar value and checks nothing, so callers must keep out surrogates and values above
// 0x10FFFF. U+20AC takes the third branch and gives E2 82 AC.
std::string encode(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(Utf8, WellFormedTextIsUnchangedAndSequenceLengthsMatch) {
  std::mt19937 rng(5);
  std::string text;
  std::vector<std::size_t> lengths;
  // Both sides of each change in encoded length and of the surrogate gap.
  const std::uint32_t edges[] = {0,      0x7F,   0x80,   0x7FF,  0x800,   0xD7FF,
                                 0xE000, 0xFEFF, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  for (std::uint32_t cp : edges) {
    text += encode(cp);
    lengths.push_back(encode(cp).size());
  }
  for (int i = 0; i < 20000; ++i) {
    // A third of the draws are ASCII; over the full range alone, nearly all would take four bytes.
    std::uint32_t cp = rng() % (i % 3 == 0 ? 0x80 : 0x110000);
    // Encoding a surrogate would give an ill-formed sequence, which the decoder replaces, and the
    // text would no longer match.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    text += encode(cp);
    lengths.push_back(encode(cp).size());
  }
  EXPECT_EQ(decodeUtf8(text), text);

  std::size_t at = 0;
  for (std::size_t expected : lengths) {
    // Stops at the first wrong length, since at would no longer land on a lead byte afterwards.
    ASSERT_EQ(utf8SequenceLength(static_cast<unsigned char>(text[at])), expected) << "at " << at;
    at += expected;
  }
}

// A reference built from the definition: a byte string is a prefix of a
// well-formed sequence when some scalar value (not a surrogate, at most
// U+10FFFF) whose shortest encoding has the length that the lead announces
// agrees with it in every given bit.
bool isWellFormedPrefix(const std::string& s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  // Reads the length from the top bits alone, so C0, C1 and F5 get one here too; the range check
  // further down turns them away.
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
  if (length == 0 || s.size() > length) return false;
  // The shift leaves the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
    value = (value << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  // Each byte still to come holds 6 unknown bits; low fills them with zeros and high with ones.
  // For ED A0 that is D800 to D83F, all surrogates, so it is no prefix.
  const int missing = static_cast<int>(6 * (length - s.size()));
  const std::uint32_t low = value << missing;
  const std::uint32_t high = low | ((1u << missing) - 1);
  // Indexed by length; entry 0 is a filler, as length 0 has already returned.
  const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  const std::uint32_t maximum[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  // Scalar values in [low, high] of this length, less the surrogates.
  for (std::uint32_t cp = std::max(low, minimum[length]); cp <= std::min(high, maximum[length]); ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF) return true;
    // With the loop's own increment this resumes at E000, so the body runs at most twice.
    cp = 0xDFFF;
  }
  return false;
}

std::string referenceDecode(const std::string& in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    // Starting at one consumes a byte even when it can begin no sequence, so the loop always
    // advances.
    std::size_t k = 1;
    while (i + k < in.size() && k < 4 && isWellFormedPrefix(in.substr(i, k + 1))) ++k;
    const std::string part = in.substr(i, k);
    const auto lead = static_cast<unsigned char>(part[0]);
    // A prefix may still be too short: E2 82 is accepted as one but has two of its three bytes, so
    // it is replaced. The plain thresholds suffice because the prefix test has already refused 80
    // to C1 and F5 upwards.
    const bool complete = isWellFormedPrefix(part) && part.size() == (lead < 0x80   ? 1u
                                                                      : lead < 0xE0 ? 2u
                                                                      : lead < 0xF0 ? 3u
                                                                                    : 4u);
    out += complete ? part : R;
    i += k;
  }
  return out;
}

// Random mixtures of ASCII, lead bytes, continuation bytes and invalid bytes.
TEST(Utf8, RandomBytesMatchDefinition) {
  std::mt19937 rng(11);
  // Mostly the edges of lead and second-byte ranges, which uniform bytes would seldom combine.
  const int interesting[] = {0x41, 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                             0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    const int length = static_cast<int>(rng() % 24);
    for (int k = 0; k < length; ++k) {
      in += static_cast<char>(rng() % 2 ? interesting[rng() % std::size(interesting)] : rng() % 256);
    }
    ASSERT_EQ(hex(decodeUtf8(in)), hex(referenceDecode(in))) << "input " << hex(in);
    // Handing over the storage gives the same text, and keeps the storage
    // when there is nothing to replace.
    std::string copy = in;
    // Taken before the move, to be compared as an address later.
    const char* storage = copy.data();
    std::string decoded = decodeUtf8(std::move(copy));
    ASSERT_EQ(hex(decoded), hex(referenceDecode(in))) << "input " << hex(in);
    // A short string can sit inside the string object, where a move changes its address, so the
    // storage is compared just for longer inputs that came back unchanged.
    if (decoded == in && in.size() > 15) {
      EXPECT_EQ(decoded.data(), storage);
    }
  }
}

}  // namespace
}  // namespace velk
