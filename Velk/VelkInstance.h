#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Velk/Expr.h"
#include "Velk/Symbol.h"
#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

class Heap;
class Interpreter;
class VelkClass;

// An instance of a class, with the fields that assignments gave it.
//
// Instances have few fields, set mostly in the same order by `init`, so the
// fields are a short array of (name, value) pairs kept inside the instance
// and searched by name pointer. A node that reads or writes a field keeps
// the position where it last found it (its hint) and looks there first; an
// instance is made with room for as many fields as the class's instances
// have needed so far.
class VelkInstance final : public Obj {
 public:
  struct Field {
    const Symbol* name;
    Value value;
  };

  // A new instance of klass, with no fields. Making it may collect, so the
  // caller keeps klass alive.
  static VelkInstance* make(Heap& heap, VelkClass* klass, const Token& blame);

  // Use make(), which allocates the room for the inline fields.
  VelkInstance(VelkClass* klass, std::uint32_t capacity);

  // The field of that name, or null.
  Value* field(const Symbol* name, std::uint32_t& hint) {
    if (hint < count_ && fields_[hint].name == name) return &fields_[hint].value;
    // A method call asks for a name no field has, which this settles at
    // once most of the time.
    if ((names_ & name->bit) == 0) return nullptr;
    for (std::uint32_t i = 0; i < count_; ++i) {
      if (fields_[i].name == name) {
        hint = i;
        return &fields_[i].value;
      }
    }
    return nullptr;
  }

  // The field of that name, else the class's method bound to this instance;
  // raises "Undefined property" when there is neither. Binding keeps the
  // instance alive itself.
  Value get(Interpreter& interpreter, const Expr::Get& expr);

  // Creates or replaces the field. Growing the fields may collect: the
  // caller keeps the instance alive, and the value is kept meanwhile.
  void set(Interpreter& interpreter, const Token& name, const Symbol* symbol, Value value, std::uint32_t& hint);

  std::string toString() const;

  void trace(Heap& heap) const;
  void release(Heap& heap);
  std::size_t size() const { return sizeFor(inlineCapacity_); }

  VelkClass* const klass;

 private:
  static std::size_t sizeFor(std::uint32_t capacity) { return sizeof(VelkInstance) + capacity * sizeof(Field); }
  Field* inlineFields() { return reinterpret_cast<Field*>(this + 1); }

  std::uint32_t count_ = 0;
  std::uint32_t capacity_;
  const std::uint32_t inlineCapacity_;
  std::uint32_t names_ = 0;  // the bits of every field name
  Field* fields_;            // the inline fields, or storage of their own once those are outgrown
};

}  // namespace velk
