// The paragraph finder on the sample text and on texts made to be hard:
// every section of the sample's Part 97 in turn; its longest tree, 97.207
// (six levels deep); and sections of thousands of markers whose kind is
// open (i, v, x, ii, 1, A), so that the search keeps as many readings as
// it ever does at every marker.
//
//   paragraphs_bench [--kelpod_text=sample/P97/PART97.TXT] [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "paragraphs.h"

namespace {

std::string text_path = "sample/P97/PART97.TXT";

// The text's sections, each its lines from its heading on.
std::vector<std::vector<std::string>> Sections() {
  std::ifstream in(text_path, std::ios::binary);
  std::vector<std::vector<std::string>> sections;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("97.", 0) == 0) sections.emplace_back();
    if (line.rfind("APPENDIX", 0) == 0) break;
    if (!sections.empty()) sections.back().push_back(line);
  }
  return sections;
}

std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

void BM_EverySampleSection(benchmark::State& state) {
  std::vector<std::vector<std::string>> sections = Sections();
  if (sections.empty()) {
    state.SkipWithError("no sections: run from the source tree or give --kelpod_text");
    return;
  }
  std::vector<std::vector<std::string_view>> views;
  for (const auto& lines : sections) views.push_back(Views(lines));
  std::size_t paragraphs = 0;
  for (auto _ : state) {
    paragraphs = 0;
    for (const auto& lines : views) paragraphs += kelpod::requests::FindParagraphs(lines).size();
    benchmark::DoNotOptimize(paragraphs);
  }
  state.counters["sections"] = static_cast<double>(views.size());
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
}
BENCHMARK(BM_EverySampleSection);

void BM_Section97_207(benchmark::State& state) {
  for (const auto& lines : Sections()) {
    if (lines[0].rfind("97.207 ", 0) != 0) continue;
    std::vector<std::string_view> views = Views(lines);
    for (auto _ : state) benchmark::DoNotOptimize(kelpod::requests::FindParagraphs(views));
    return;
  }
  state.SkipWithError("97.207 not found");
}
BENCHMARK(BM_Section97_207);

void BM_MarkersOfOpenKind(benchmark::State& state) {
  static const char* const kMarkers[] = {"i", "v", "x", "ii", "1", "A", "c", "2", "iv"};
  std::vector<std::string> lines = {"97.1 A section made to be hard."};
  for (std::int64_t k = 0; k < state.range(0); ++k) {
    lines.push_back("");
    std::string line = "(";
    line += kMarkers[(k * 7 + k / 3) % 9];
    line += ") Words.";
    lines.push_back(line);
  }
  std::vector<std::string_view> views = Views(lines);
  for (auto _ : state) benchmark::DoNotOptimize(kelpod::requests::FindParagraphs(views));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MarkersOfOpenKind)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kelpod_text=", 14) == 0) text_path = argv[i] + 14;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
