#pragma once

// RaisedNumber runs a piece of code and tells which RunError it raised.

#include <utility>

#include "base/run_error.h"

namespace kelpod {

// The number of the RunError that `f` raised, or 0 when it raised none.
template <typename F>
int RaisedNumber(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const RunError& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace kelpod
