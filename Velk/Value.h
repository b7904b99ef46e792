#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

namespace velk {

// The kinds of object that values refer to. Environments never appear as
// language values, but the collector treats them alike.
enum class ObjKind : std::uint8_t { STRING, ENVIRONMENT, FUNCTION, NATIVE, CLASS, INSTANCE };

// The header of every object a value can refer to. Objects made by the
// collector are linked through `next` for the sweep; objects that live for
// the whole program (string literals, the native clock) are born marked, so
// the collector never traces or frees them.
struct Obj {
  explicit Obj(ObjKind kind, bool immortal = false) : kind(kind), marked(immortal) {}

  // The collector's work list runs through the objects marked and not yet
  // traced: each holds the next one's address in the header's spare bytes,
  // in units of 8 (user addresses have 47 bits, objects are aligned to 8).
  void setGrayNext(const Obj* object) {
    auto bits = reinterpret_cast<std::uintptr_t>(object);
    assert(bits % 8 == 0 && bits >> 51 == 0);
    bits >>= 3;
    grayLow_ = static_cast<std::uint32_t>(bits);
    grayHigh_ = static_cast<std::uint16_t>(bits >> 32);
  }
  Obj* grayNext() const { return reinterpret_cast<Obj*>(((std::uintptr_t{grayHigh_} << 32) | grayLow_) << 3); }

  Obj* next = nullptr;
  const ObjKind kind;
  bool marked;

 private:
  // Written before they are read, so left uninitialized.
  std::uint16_t grayHigh_;
  std::uint32_t grayLow_;
};
static_assert(sizeof(Obj) == 16, "the work list's link fits in the header's padding");

// A Velk value in one 64-bit word ("NaN boxing"): a number is its own bit
// pattern; nil, the booleans and object references live in the quiet-NaN
// space that arithmetic never produces (its NaNs have no payload), so no
// value needs a heap allocation of its own.
class Value {
 public:
  constexpr Value() : bits_(nilBits) {}

  static constexpr Value nil() { return Value(nilBits); }
  static constexpr Value boolean(bool b) { return Value(b ? trueBits : falseBits); }
  static Value number(double d) { return Value(std::bit_cast<std::uint64_t>(d)); }
  static Value object(const Obj* o) {
    assert(o != nullptr);
    return Value(objectTag | reinterpret_cast<std::uintptr_t>(o));
  }

  bool isNil() const { return bits_ == nilBits; }
  bool isBool() const { return (bits_ | 1) == trueBits; }
  bool isNumber() const { return (bits_ & quietNaN) != quietNaN; }
  bool isObject() const { return (bits_ & objectTag) == objectTag; }
  bool is(ObjKind kind) const { return isObject() && asObject()->kind == kind; }

  bool asBool() const { return bits_ == trueBits; }
  double asNumber() const { return std::bit_cast<double>(bits_); }
  Obj* asObject() const { return reinterpret_cast<Obj*>(static_cast<std::uintptr_t>(bits_ & ~objectTag)); }

  std::uint64_t bits() const { return bits_; }

 private:
  constexpr explicit Value(std::uint64_t bits) : bits_(bits) {}

  static constexpr std::uint64_t quietNaN = 0x7ffc000000000000;
  static constexpr std::uint64_t objectTag = 0x8000000000000000 | quietNaN;
  static constexpr std::uint64_t nilBits = quietNaN | 1;
  static constexpr std::uint64_t falseBits = quietNaN | 2;
  static constexpr std::uint64_t trueBits = quietNaN | 3;

  std::uint64_t bits_;
};

}  // namespace velk
