#include "search.h"

#include <algorithm>

namespace kelpod::requests {

namespace {

// The line without its leading spaces (only spaces: a tab is text).
std::string_view Trimmed(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

bool IsSectionStart(std::string_view trimmed) { return trimmed.substr(0, 3) == "97."; }

bool IsAppendixHeading(std::string_view upper_trimmed) {
  return upper_trimmed.substr(0, 8) == "APPENDIX";
}

std::size_t Occurrences(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + word.size())) {
    ++count;
  }
  return count;
}

}  // namespace

SearchScan::SearchScan(std::vector<std::string> words)
    : words_(std::move(words)), counts_(words_.size(), 0) {}

void SearchScan::Line(std::string_view line) {
  upper_.assign(line);
  for (char& c : upper_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  std::string_view upper = Trimmed(upper_);
  if (IsSectionStart(upper) || IsAppendixHeading(upper)) {
    EndEntry();
    in_entry_ = true;
    std::string_view heading = Trimmed(line);
    heading = heading.substr(0, heading.find_last_not_of(' ') + 1);
    heading_.assign(heading.substr(0, kLongestHeading));
  }
  if (!in_entry_) return;
  for (std::size_t i = 0; i < words_.size(); ++i) counts_[i] += Occurrences(upper, words_[i]);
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
