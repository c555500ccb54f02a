/*
 * Runs the program in this process on the caller's host, with a recording console, and hands back
 * its status and output.
 */
#include "support/memory_run.h"

#include "base/run_state.h"
#include "driver/run.h"
#include "support/recording_console.h"

namespace kelpod {

MemoryRun RunOnHost(HostFiles& host, const std::vector<std::string>& words) {
  RecordingConsole console;
  MemoryRun result;
  {
    // The inner block ends the RunState's life before the console's output is copied.
    RunState run(host, console);
    std::vector<const char*> argv{"kelpod"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    result.status = RunProgram(run, static_cast<int>(argv.size()), argv.data());
  }
  result.out = console.output;
  return result;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kelpod
