// The program's entry: one run answers one request.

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
