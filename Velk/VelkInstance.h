#pragma once

#include <string>

#include "Velk/Symbol.h"
#include "Velk/Table.h"
#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

class Interpreter;
class VelkClass;

// An instance of a class, with the fields that assignments gave it.
class VelkInstance final : public Obj {
 public:
  explicit VelkInstance(VelkClass* klass) : Obj(ObjKind::INSTANCE), klass(klass) {}

  // The field of that name, else the class's method bound to this instance;
  // raises "Undefined property" when there is neither.
  Value get(Interpreter& interpreter, const Token& name, const Symbol* symbol);

  // Creates or replaces the field.
  void set(Interpreter& interpreter, const Token& name, const Symbol* symbol, Value value);

  std::string toString() const;

  VelkClass* const klass;
  Table fields;
};

}  // namespace velk
