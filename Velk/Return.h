#pragma once

#include "Velk/Value.h"

namespace velk {

// The transfer out of a function body. A return statement sets it; every
// statement list and loop around it stops as soon as it is set, restoring
// its environment on the way out; the nearest call takes the value and
// clears it. It travels as a plain flag, so returning costs no more than
// finishing a statement. Nothing allocates on the way from the return
// statement to its call, so the value needs no root meanwhile.
class Return {
 public:
  bool active = false;
  Value value;
};

}  // namespace velk
