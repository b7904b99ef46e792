#pragma once

#include <cstddef>
#include <string_view>

#include "Velk/Value.h"

namespace velk {

// An immutable Velk string: any bytes, NUL included. Strings made at run time
// live on the collector's heap with their bytes right after the object;
// string literals live with the program text and point into it.
class String : public Obj {
 public:
  std::string_view view() const { return {chars_, length_}; }
  std::size_t length() const { return length_; }

  // Equal lengths and equal bytes.
  bool equals(const String& other) const {
    return length_ == other.length_ && (chars_ == other.chars_ || view() == other.view());
  }

  // A literal of the program text; it lives as long as that text.
  static const String* literal(std::string_view text);

  // The size of a heap string with this many bytes.
  static std::size_t sizeFor(std::size_t length) { return sizeof(String) + length; }

  // Makes a heap string in raw storage of sizeFor(length) bytes; its bytes
  // are filled in by the caller through mutableChars().
  static String* construct(void* storage, std::size_t length);
  char* mutableChars() { return const_cast<char*>(chars_); }

 private:
  String(const char* chars, std::size_t length, bool immortal)
      : Obj(ObjKind::STRING, immortal), length_(length), chars_(chars) {}

  std::size_t length_;
  const char* chars_;
};

}  // namespace velk
