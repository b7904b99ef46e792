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

}  // namespace

std::string decodeUtf8(std::string_view bytes) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = begin + bytes.size();
  std::string out;
  out.reserve(bytes.size());

  // Well-formed input is copied in runs; only ill-formed parts break a run.
  const unsigned char* runStart = begin;
  const unsigned char* p = begin;
  while (p < end) {
    p += asciiRun(p, end);
    if (p == end) break;

    const unsigned char lead = *p;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }

    // Count how many bytes, from the lead on, form a prefix of a well-formed
    // sequence: that prefix (at least the lead) is the maximal subpart.
    std::size_t matched = 0;
    if (length != 0) {
      matched = 1;
      const SecondByteRange range = secondByteRange(lead);
      if (p + 1 < end && p[1] >= range.low && p[1] <= range.high) {
        matched = 2;
        while (matched < length && p + matched < end && isContinuation(p[matched])) ++matched;
      }
    }

    if (length != 0 && matched == length) {
      p += length;
      continue;
    }
    out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(p - runStart));
    out.append(kReplacement, 3);
    p += matched == 0 ? 1 : matched;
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
