#include "Velk/Utf8.h"

#include <cstdint>
#include <cstring>

namespace velk {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The bytes that may follow a lead byte as its first continuation; the later
// continuations always lie in 80..BF. The narrowed ranges exclude overlong
// forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
struct SecondByteRange {
  unsigned char low;
  unsigned char high;
};

SecondByteRange secondByteRange(unsigned char lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the ASCII run starting at `p`, checked eight bytes at a time.
std::size_t asciiRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* start = p;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (p < end && *p < 0x80) ++p;
  return static_cast<std::size_t>(p - start);
}

// Looks at the non-ASCII byte at `p`: returns true and the length of the
// well-formed sequence starting there, or false and the length of the
// maximal ill-formed subpart (the lead and the continuation bytes that still
// form a prefix of a well-formed sequence; at least the first byte).
bool sequenceAt(const unsigned char* p, const unsigned char* end, std::size_t& length) {
  const unsigned char lead = *p;
  std::size_t expected = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
  } else {
    length = 1;
    return false;
  }
  std::size_t matched = 1;
  const SecondByteRange range = secondByteRange(lead);
  if (p + 1 < end && p[1] >= range.low && p[1] <= range.high) {
    matched = 2;
    while (matched < expected && p + matched < end && isContinuation(p[matched])) ++matched;
  }
  length = matched;
  return matched == expected;
}

bool isWellFormed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    p += asciiRun(p, end);
    if (p == end) break;
    std::size_t length = 0;
    if (!sequenceAt(p, end, length)) return false;
    p += length;
  }
  return true;
}

}  // namespace

std::string decodeUtf8(std::string&& bytes) {
  if (isWellFormed(bytes)) return std::move(bytes);
  return decodeUtf8(std::string_view(bytes));
}

std::string decodeUtf8(std::string_view bytes) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = begin + bytes.size();
  std::string out;
  out.reserve(bytes.size());

  // Well-formed input is copied in runs; only ill-formed parts break a run,
  // and a stretch of consecutive ill-formed parts is replaced in one go.
  const unsigned char* runStart = begin;
  const unsigned char* p = begin;
  while (p < end) {
    p += asciiRun(p, end);
    if (p == end) break;
    std::size_t length = 0;
    if (sequenceAt(p, end, length)) {
      p += length;
      continue;
    }
    out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(p - runStart));
    std::size_t replacements = 0;
    do {
      p += length;
      ++replacements;
    } while (p < end && *p >= 0x80 && !sequenceAt(p, end, length));
    // Fill by doubling the replacements already written.
    const std::size_t at = out.size();
    const std::size_t total = 3 * replacements;
    out.resize(at + total);
    char* fill = out.data() + at;
    std::memcpy(fill, kReplacement, 3);
    for (std::size_t done = 3; done < total; done *= 2) {
      std::memcpy(fill + done, fill, done < total - done ? done : total - done);
    }
    runStart = p;
  }
  out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(end - runStart));
  return out;
}

std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace velk
