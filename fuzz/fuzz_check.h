#pragma once

// What every fuzz target does when a property fails: says which, and stops
// the run so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace kelpod::fuzz {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace kelpod::fuzz
