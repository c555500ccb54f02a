// The program's entry: one run answers one request.

#include <cstdlib>

#include "base/host.h"
#include "base/run_state.h"
#include "driver/run.h"
#include "host/posix_host.h"
#include "host/process.h"

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  kelpod::PreparePosixProcess();
  auto files = kelpod::NewPosixFiles();
  auto console = kelpod::NewPosixConsole();
  kelpod::RunState run(*files, *console);
  return kelpod::RunProgram(run, argc, argv);
}

// An exception that escapes (the error trap and the untrapped report leave
// none) ends the run as abort does, without the C++ library's account of
// it, which would bring the library's demangler along: 46 KB more of a
// program whose code is all resident while it runs.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
