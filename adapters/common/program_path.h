#pragma once

// Where the one-shot server is: installed beside the adapters.

#include <string>
#include <string_view>

namespace kelpod {

// The program `name` in the directory of the running program, as the
// adapters and kelpod are installed together; `fallback` when the running
// program cannot be told (a BBS may start an adapter through a link, so
// argv[0] says nothing).
std::string ProgramBesideUs(std::string_view name, std::string_view fallback);

// kelpod beside us; where this build installs it when that cannot be told.
std::string KelpodBesideUs();

}  // namespace kelpod
