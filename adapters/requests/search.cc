#include "search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kelpod::requests {

namespace {

// The line without its leading spaces (only spaces: a tab is text).
std::string_view Trimmed(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

bool IsSectionStart(std::string_view trimmed) { return trimmed.substr(0, 3) == "97."; }

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// An appendix heading: "APPENDIX" in any case at the start of the trimmed line.
bool IsAppendixHeading(std::string_view trimmed) {
  constexpr std::string_view kAppendix = "APPENDIX";
  if (trimmed.size() < kAppendix.size()) return false;
  for (std::size_t i = 0; i < kAppendix.size(); ++i) {
    if (Upper(static_cast<unsigned char>(trimmed[i])) != kAppendix[i]) return false;
  }
  return true;
}

}  // namespace

WordCount::WordCount(std::string_view upper_word) : word_(upper_word) {}

namespace {

// Sixteen bytes at a time, in the compiler's portable vectors.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 Load(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Whether `word` (upper case) stands at `at`, without regard to case.
bool Matches(const char* at, std::string_view word) {
  for (std::size_t j = 0; j < word.size(); ++j) {
    if (Upper(static_cast<unsigned char>(at[j])) != static_cast<unsigned char>(word[j])) return false;
  }
  return true;
}

}  // namespace

std::size_t WordCount::In(std::string_view text) const {
  const std::size_t m = word_.size();
  if (m == 0 || text.size() < m) return 0;
  // A place can hold the word only where its first and last bytes match
  // with the case bit set (0x20 folds every letter to lower case, and never
  // parts two bytes that match): sixteen places are tried at once, and only
  // those that pass are compared in full.
  const unsigned char first = static_cast<unsigned char>(word_.front()) | 0x20;
  const unsigned char last = static_cast<unsigned char>(word_.back()) | 0x20;
  const std::size_t places = text.size() - m + 1;
  std::size_t count = 0;
  std::size_t free_from = 0;  // matches do not overlap
  std::size_t at = 0;
  for (; at + 16 <= places; at += 16) {
    Bytes16 heads = Load(text.data() + at) | 0x20;
    Bytes16 tails = Load(text.data() + at + m - 1) | 0x20;
    Bytes16 both = (heads == first) & (tails == last);
    std::uint64_t halves[2];
    std::memcpy(halves, &both, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    for (std::size_t k = 0; k < 16; ++k) {
      if (both[k] && at + k >= free_from && Matches(text.data() + at + k, word_)) {
        ++count;
        free_from = at + k + m;
      }
    }
  }
  for (; at < places; ++at) {
    if (at >= free_from && Matches(text.data() + at, word_)) {
      ++count;
      free_from = at + m;
    }
  }
  return count;
}

SearchScan::SearchScan(std::vector<std::string> words)
    : words_(std::move(words)), counts_(words_.size(), 0) {
  for (const std::string& word : words_) counters_.emplace_back(word);
}

void SearchScan::Line(std::string_view line) {
  std::string_view trimmed = Trimmed(line);
  if (IsSectionStart(trimmed) || IsAppendixHeading(trimmed)) {
    EndEntry();
    in_entry_ = true;
    std::string_view heading = trimmed.substr(0, trimmed.find_last_not_of(' ') + 1);
    heading_.assign(heading.substr(0, kLongestHeading));
  }
  if (!in_entry_) return;
  for (std::size_t i = 0; i < counters_.size(); ++i) counts_[i] += counters_[i].In(line);
}

void SearchScan::EndEntry() {
  if (!in_entry_) return;
  std::size_t total = 0;
  bool all = true;
  for (std::size_t& count : counts_) {
    all = all && count > 0;
    total += count;
    count = 0;
  }
  if (all) hits_.push_back({heading_, total});
  in_entry_ = false;
}

std::vector<SearchHit> SearchScan::Hits() {
  EndEntry();
  std::stable_sort(hits_.begin(), hits_.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.count > b.count; });
  return hits_;
}

std::string SearchReply(const std::vector<std::string>& words, const std::vector<SearchHit>& hits) {
  std::string reply;
  if (hits.empty()) {
    reply = "Nothing in Part 97 holds";
    for (const std::string& word : words) reply += " " + word;
    return reply + "\r\n";
  }
  for (std::size_t i = 0; i < hits.size() && i < kMostHits; ++i) {
    reply += hits[i].heading + " [" + std::to_string(hits[i].count) + "]\r\n";
  }
  if (hits.size() > kMostHits) {
    reply += "... and " + std::to_string(hits.size() - kMostHits) + " more\r\n";
  }
  return reply;
}

}  // namespace kelpod::requests
