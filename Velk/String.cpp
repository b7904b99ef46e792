/*
 * Builds strings by placement new: a literal is an arena object over the program text, born
 * marked, while a heap string's characters start right behind the object.
 */
#include "Velk/String.h"

#include <new>

#include "Velk/Arena.h"

namespace velk {

const String* String::literal(std::string_view text) {
  void* storage = Arena::syntax().allocate(sizeof(String), alignof(String));
  return new (storage) String(text.data(), text.size(), true);
}

String* String::construct(void* storage, std::size_t length) {
  auto* chars = static_cast<char*>(storage) + sizeof(String);
  return new (storage) String(chars, length, false);
}

}  // namespace velk
