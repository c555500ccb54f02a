// Each way of finding marks (byte by byte, portable vectors, SSE2, AVX2,
// AVX-512BW, as the processor has them), over one read window of
// regulation-like text already in the cache: how fast the scan's own work
// is, apart from reading. The window holds lines of 40 to 100 bytes, ended
// by CR LF, set in by two to six spaces, and no mark of the pattern "97.0 ".
//
//   line_marks_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/line_marks.h"

namespace {

std::string Window() {
  const char* const words[] = {"amateur", "station", "operator", "license", "the", "of",
                               "and", "a", "to", "in", "must", "may", "not", "power",
                               "(a)", "(1)", "97.119", "FCC", "kHz", "section"};
  std::mt19937_64 next(97);  // the same window on every run
  std::string window = "\r\n";
  while (window.size() < kelpod::kReadBlockSize) {
    std::string line(2 + next() % 5, ' ');
    std::size_t length = 40 + next() % 61;
    while (line.size() < length) line += std::string(words[next() % std::size(words)]) + " ";
    window += line + "\r\n";
  }
  return window;
}

void BM_NextMark(benchmark::State& state) {
  const std::string window = Window();
  const kelpod::MarkBytes marks = kelpod::MarksOf({"97.0 "});
  std::vector<kelpod::NextMarkWay> ways = kelpod::NextMarkWays(false);
  if (static_cast<std::size_t>(state.range(0)) >= ways.size()) {
    state.SkipWithError("this processor has no such way");
    return;
  }
  const kelpod::NextMarkWay& way = ways[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(way.name);
  const char* from = window.data() + 1;
  const char* to = window.data() + window.size();
  for (auto _ : state) {
    const char* p = from;
    while ((p = way.find(p, to, marks)) != to) ++p;
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(window.size()));
}
BENCHMARK(BM_NextMark)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
