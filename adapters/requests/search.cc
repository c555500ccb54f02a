#include "search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/line_marks.h"
#include "base/texts.h"
#include "lookup/headings.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelpod::requests {

namespace {


// Copies `n` bytes, sixteen at a time where there are as many, the last
// sixteen overlapping those before: a copy of a few dozen bytes whose size
// is known only at run time is otherwise slow to start.
void CopyShort(char* to, const char* from, std::size_t n) {
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    return;
  }
  for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
  std::memcpy(to + n - 16, from + n - 16, 16);
}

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
    if (AsciiUpper(at[j]) != word[j]) return false;
  }
  return true;
}

// The count of a word in a text so far: matches do not overlap, so none
// may start before `free_from`.
struct Counting {
  std::size_t count = 0;
  std::size_t free_from = 0;

  // Takes the place `at` when the word stands there and may start there.
  void Try(std::string_view text, std::size_t at, std::string_view word) {
    if (at >= free_from && Matches(text.data() + at, word)) {
      ++count;
      free_from = at + word.size();
    }
  }
};

// A place can hold the word only where its first and last bytes match
// with the case bit set (0x20 folds every letter to lower case, and never
// parts two bytes that match): many places are tried at once, and only
// those that pass are compared in full. Each way goes from place `at` as
// far as it can in its steps and returns where it stopped.

std::size_t CountBy16(std::string_view text, std::string_view word, std::size_t at,
                      Counting& counting) {
  const std::size_t m = word.size();
  const unsigned char first = static_cast<unsigned char>(word.front()) | 0x20;
  const unsigned char last = static_cast<unsigned char>(word.back()) | 0x20;
  const std::size_t places = text.size() - m + 1;
  // The places from `from` on of the sixteen there, from `skip` of them on.
  auto try_at = [&](std::size_t from, std::size_t skip) {
    Bytes16 heads = Load(text.data() + from) | 0x20;
    Bytes16 tails = Load(text.data() + from + m - 1) | 0x20;
    Bytes16 both = (heads == first) & (tails == last);
    std::uint64_t halves[2];
    std::memcpy(halves, &both, sizeof halves);
    if ((halves[0] | halves[1]) == 0) return;
    for (std::size_t k = skip; k < 16; ++k) {
      if (both[k]) counting.Try(text, from + k, word);
    }
  };
  for (; at + 16 <= places; at += 16) try_at(at, 0);
  // the last places, fewer than sixteen: the last sixteen, leaving out
  // those already tried
  if (at < places && places >= 16) {
    try_at(places - 16, at - (places - 16));
    at = places;
  }
  return at;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELPOD_SEARCH_AVX2 1
// Sixty-four places at a time, on processors that have AVX2.
__attribute__((target("avx2"))) std::size_t CountBy64(std::string_view text,
                                                      std::string_view word, std::size_t at,
                                                      Counting& counting) {
  const std::size_t m = word.size();
  const __m256i bit = _mm256_set1_epi8(0x20);
  const __m256i first = _mm256_set1_epi8(static_cast<char>(word.front() | 0x20));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(word.back() | 0x20));
  const std::size_t places = text.size() - m + 1;
  auto both_at = [&](const char* p) __attribute__((target("avx2"))) {
    __m256i heads = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), bit);
    __m256i tails =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + m - 1)), bit);
    return _mm256_and_si256(_mm256_cmpeq_epi8(heads, first), _mm256_cmpeq_epi8(tails, last));
  };
  for (; at + 64 <= places; at += 64) {
    __m256i low = both_at(text.data() + at);
    __m256i high = both_at(text.data() + at + 32);
    __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
    for (; mask != 0; mask &= mask - 1) {
      counting.Try(text, at + static_cast<std::size_t>(__builtin_ctzll(mask)), word);
    }
  }
  // The places left, fewer than 64: by 32, the last 32 overlapping those
  // already tried, which are left out.
  if (places < 32) return at;
  while (at < places) {
    std::size_t from = std::min(at, places - 32);
    std::uint32_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(both_at(text.data() + from)));
    mask &= ~0u << (at - from);
    for (; mask != 0; mask &= mask - 1) {
      counting.Try(text, from + static_cast<std::size_t>(__builtin_ctz(mask)), word);
    }
    at = from + 32;
  }
  return at;
}
#endif

}  // namespace

WordCount::WordCount(std::string_view upper_word) : word_(upper_word) {
#if defined(KELPOD_SEARCH_AVX2)
  by_64_ = HasAvx2();
#endif
}

std::size_t WordCount::In(std::string_view text) const {
  const std::size_t m = word_.size();
  if (m == 0 || text.size() < m) return 0;
  const std::size_t places = text.size() - m + 1;
  Counting counting;
  std::size_t at = 0;
#if defined(KELPOD_SEARCH_AVX2)
  if (by_64_) at = CountBy64(text, word_, at, counting);
#endif
  at = CountBy16(text, word_, at, counting);
  for (; at < places; ++at) counting.Try(text, at, word_);
  return counting.count;
}

SearchScan::SearchScan(std::vector<std::string> words)
    : words_(std::move(words)), counts_(words_.size(), 0) {
  for (const std::string& word : words_) counters_.emplace_back(word);
}

void SearchScan::StartEntryAt(std::string_view trimmed) {
  EndEntry();
  in_entry_ = true;
  std::string_view heading = trimmed.substr(0, trimmed.find_last_not_of(' ') + 1);
  heading_size_ = std::min(heading.size(), kLongestHeading);
  CopyShort(heading_, heading.data(), heading_size_);
}

void SearchScan::Line(std::string_view line) {
  std::string_view trimmed = TrimmedLine(line);
  if (IsSectionStart(trimmed) || IsAppendixHeading(trimmed)) StartEntryAt(trimmed);
  if (!in_entry_) return;
  for (std::size_t i = 0; i < counters_.size(); ++i) counts_[i] += counters_[i].In(line);
}

void SearchScan::Lines(std::string_view lines) {
  // The leading spaces end at the first line's carriage return at the
  // latest, and neither beginning holds one, so the first line alone tells
  // whether an entry starts here.
  std::string_view trimmed = TrimmedLine(lines);
  if (IsSectionStart(trimmed) || IsAppendixHeading(trimmed)) {
    StartEntryAt(trimmed.substr(0, trimmed.find(kCarriageReturn)));
  }
  if (!in_entry_) return;
  // Counting in all the lines at once is counting in each line: a word is
  // printable, so a carriage return, and a line feed that goes with it, are
  // never part of a match, and no match runs across a line end (nor does a
  // count of one line carry over into the next).
  for (std::size_t i = 0; i < counters_.size(); ++i) counts_[i] += counters_[i].In(lines);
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
  if (all) hits_.push_back({std::string(heading_, heading_size_), total});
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
