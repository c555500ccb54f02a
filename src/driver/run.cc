#include "driver/run.h"

#include <new>
#include <optional>

#include "base/untrapped_report.h"
#include "driver/dispatch.h"
#include "driver/startup.h"
#include "errors/error_trap.h"

namespace kelpod {

int RunProgram(RunState& run, int argc, const char* const* argv) {
  try {
    if (std::optional<int> ended = StartUp(run, argc, argv)) return *ended;
  } catch (const RunError& failure) {
    return EndWithUntrappedReport(run, failure.number());
  } catch (const std::bad_alloc&) {
    return EndWithUntrappedReport(run, kOutOfStringSpace);
  }
  try {  // from here on every failure is trapped
    return Dispatch(run);
  } catch (const RunError& failure) {
    return EndThroughErrorTrap(run, failure.number());
  } catch (const std::bad_alloc&) {
    return EndThroughErrorTrap(run, kOutOfStringSpace);
  }
}

}  // namespace kelpod
