#pragma once

// RaisedNumber runs a piece of code and tells which RunError it raised.

#include <utility>

#include "base/run_error.h"

namespace kelpod {

// The number of the RunError that `f` raised (14 when memory ran out), or
// 0 when it raised none.
template <typename F>
int RaisedNumber(F&& f) {
  return FailureOf(std::forward<F>(f));
}

}  // namespace kelpod
