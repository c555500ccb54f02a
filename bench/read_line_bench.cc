// ReadLine through the real host and the file table, over a large text file
// of regulation-like lines (about 70 bytes each, ended by CR LF): every line
// read (AtEndOfFile, then ReadLine into one reused line), and the lines
// passed over as the look-up's scan passes over them.
//
//   read_line_bench [--kelpod_file=PATH] [--kelpod_generate_only] [benchmark flags]
//
// The file (by default /tmp/kelpod-bench/LINES.TXT, 100 MB) is generated
// when it is missing, or always with --kelpod_generate_only, which then
// exits. Its last path part must be a valid short file name.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/host.h"

namespace {

constexpr std::int64_t kTargetBytes = 100'000'000;

std::string file_path = "/tmp/kelpod-bench/LINES.TXT";

const char* const kWords[] = {
    "amateur", "station", "operator", "license", "control", "frequency",
    "band", "transmitter", "emission", "power", "the", "of", "and", "a",
    "to", "in", "or", "by", "must", "may", "not", "be", "any", "shall",
    "(a)", "(b)", "(1)", "(2)", "97.119", "97.313", "Section", "FCC",
    "repeater", "beacon", "space", "telecommand", "message", "third-party",
    "identification", "interval", "minutes", "kHz", "MHz", "PEP", "watts",
    "exceed", "except", "provided", "that", "where", "which", "this", "part",
};

// A fixed sequence, the same on every run and machine.
struct Random {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

bool Generate(const std::string& path) {
  std::string directory = path.substr(0, path.rfind('/'));
  if (!directory.empty()) mkdir(directory.c_str(), 0755);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  Random random;
  std::string chunk;
  std::string line;
  std::int64_t written = 0;
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  while (written < kTargetBytes) {
    // 40 to 100 characters of words, then CR LF.
    std::size_t length = 40 + random.Next() % 61;
    line.clear();
    while (line.size() < length) {
      if (!line.empty()) line += ' ';
      line += kWords[random.Next() % kWordCount];
    }
    chunk += line;
    chunk += "\r\n";
    if (chunk.size() >= (1u << 20)) {
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      written += static_cast<std::int64_t>(chunk.size());
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), out);
  return std::fclose(out) == 0;
}

// Reads the whole file once an iteration: every line, or (`passing_over`)
// as the look-up scans it for a section that is not there, the lines that
// cannot be its heading passed over and the others read.
void ReadTheFile(benchmark::State& state, bool passing_over) {
  std::string directory = file_path.substr(0, file_path.rfind('/') + 1);
  std::string name = file_path.substr(file_path.rfind('/') + 1);
  if (chdir(directory.c_str()) != 0) {
    state.SkipWithError("cannot enter the file's directory");
    return;
  }
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    state.SkipWithError("no file to read");
    return;
  }
  std::unique_ptr<kelpod::HostFiles> host = kelpod::NewPosixFiles();
  std::int64_t lines = 0;
  kelpod::Text line;
  for (auto _ : state) {
    kelpod::FileTable files(*host);
    files.OpenFile(name, 2, kelpod::FileMode::ForInput);
    while (!files.AtEndOfFile(2)) {
      if (passing_over) {
        files.PassOverLines(2, {"97.0 "});
        if (files.AtEndOfFile(2)) break;
      }
      files.ReadLine(2, line);
      ++lines;
    }
    files.CloseAllFiles();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(st.st_size));
  state.counters["lines read"] = benchmark::Counter(static_cast<double>(lines) /
                                                    static_cast<double>(state.iterations()));
}

void BM_ReadLine(benchmark::State& state) { ReadTheFile(state, false); }
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PassOverLines(benchmark::State& state) { ReadTheFile(state, true); }
BENCHMARK(BM_PassOverLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  bool generate_only = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kelpod_file=", 14) == 0) {
      file_path = argv[i] + 14;
    } else if (std::strcmp(argv[i], "--kelpod_generate_only") == 0) {
      generate_only = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  struct stat st;
  if (generate_only || stat(file_path.c_str(), &st) != 0) {
    if (!Generate(file_path)) {
      std::fprintf(stderr, "cannot write %s\n", file_path.c_str());
      return 1;
    }
    if (generate_only) return 0;
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
