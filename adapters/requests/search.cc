#include "search.h"

#include <libstemmer.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <cstdint>
#include <cstring>

#include "base/line_marks.h"
#include "base/texts.h"
#include "lookup/headings.h"
#include "wrap.h"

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
// may start before `free_from`. `accept` has the last word on a place
// where the word stands: the end of the match, or npos.
template <class Accept>
struct Counting {
  const Accept& accept;
  std::size_t count = 0;
  std::size_t free_from = 0;

  // Takes the place `at` when the word stands there and may start there.
  void Try(std::string_view text, std::size_t at, std::string_view word) {
    if (at < free_from || !Matches(text.data() + at, word)) return;
    std::size_t end = accept(text, at);
    if (end == std::string_view::npos) return;
    ++count;
    free_from = end;
  }
};

// A place can hold the word only where its first and last bytes match
// with the case bit set (0x20 folds every letter to lower case, and never
// parts two bytes that match): many places are tried at once, and only
// those that pass are compared in full. Each way goes from place `at` as
// far as it can in its steps and returns where it stopped.

template <class Counting>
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
template <class Counting>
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

template <class Accept>
std::size_t WordCount::In(std::string_view text, const Accept& accept) const {
  const std::size_t m = word_.size();
  if (m == 0 || text.size() < m) return 0;
  const std::size_t places = text.size() - m + 1;
  Counting<Accept> counting{accept};
  std::size_t at = 0;
#if defined(KELPOD_SEARCH_AVX2)
  if (by_64_) at = CountBy64(text, word_, at, counting);
#endif
  at = CountBy16(text, word_, at, counting);
  for (; at < places; ++at) counting.Try(text, at, word_);
  return counting.count;
}

std::size_t WordCount::In(std::string_view text) const {
  const std::size_t m = word_.size();
  return In(text, [m](std::string_view, std::size_t at) { return at + m; });
}

namespace {

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return lower;
}

// Whether a line (as ReadLine gives it, or up to its carriage return) is
// blank: spaces, and line feeds that are part of it, only.
bool IsBlank(std::string_view line) { return line.find_first_not_of(" \n") == std::string_view::npos; }

// How many lines there are in lines as the file holds them: each carriage
// return ends one. Sixteen bytes at a time, each place's count a byte of
// its own that is added up before it can run over.
std::uint64_t LinesIn(std::string_view lines) {
  const char* p = lines.data();
  const std::size_t n = lines.size();
  const Bytes16 returns = Bytes16{} + static_cast<unsigned char>(kCarriageReturn);
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (at + 16 <= n) {
    Bytes16 counts{};
    const std::size_t end = std::min(n - n % 16, at + 255 * 16);
    for (; at < end; at += 16) counts -= reinterpret_cast<Bytes16>(Load(p + at) == returns);
    for (int i = 0; i < 16; ++i) count += counts[i];
  }
  for (; at < n; ++at) count += p[at] == kCarriageReturn;
  return count;
}

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// The most entries kept on a first reading; more need a second one.
constexpr std::size_t kMostKept = 1024;
// The most words of the text whose match a term remembers.
constexpr std::size_t kMostRemembered = 1024;

}  // namespace

// Snowball's English stemmer, through libstemmer.
class Stemmer {
 public:
  Stemmer() : stemmer_(sb_stemmer_new("english", "UTF_8")) {}
  ~Stemmer() { sb_stemmer_delete(stemmer_); }
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  // The stem of a word of lower-case letters and digits; the word itself
  // when the stemmer is not to be had (no memory for it).
  std::string Stem(std::string_view lower) {
    if (stemmer_ == nullptr) return std::string(lower);
    const sb_symbol* stem = sb_stemmer_stem(
        stemmer_, reinterpret_cast<const sb_symbol*>(lower.data()), static_cast<int>(lower.size()));
    if (stem == nullptr) return std::string(lower);
    return std::string(reinterpret_cast<const char*>(stem),
                       static_cast<std::size_t>(sb_stemmer_length(stemmer_)));
  }

 private:
  sb_stemmer* stemmer_;
};

class SearchTerm {
 public:
  // `upper` letters and digits, upper case.
  SearchTerm(std::string_view upper, Stemmer& stemmer)
      : lower_(Lower(upper)), stemmer_(stemmer) {
    whole_only_ = lower_.size() <= 2;
    prefix_ = lower_.size() >= 5;
    stem_ = whole_only_ ? lower_ : stemmer_.Stem(lower_);
    // every word of the stem begins with what the word and its stem share
    // ("identif" of "identify" and "identifi"); a stemmer that changed the
    // first letter leaves the word itself
    std::size_t shared = 0;
    while (shared < lower_.size() && shared < stem_.size() && lower_[shared] == stem_[shared]) ++shared;
    root_size_ = shared == 0 ? lower_.size() : shared;
    root_ = std::make_unique<WordCount>(UpperCase(std::string_view(lower_).substr(0, root_size_)));
  }

  // How many of the text's words in `text` it matches.
  std::size_t In(std::string_view text) {
    auto accept = [this](std::string_view in, std::size_t at) -> std::size_t {
      if (at > 0 && IsWordByte(in[at - 1])) return std::string_view::npos;
      std::size_t end = at + root_size_;
      while (end < in.size() && IsWordByte(in[end])) ++end;
      return Takes(in.substr(at, end - at)) ? end : std::string_view::npos;
    };
    return root_->In(text, accept);
  }

 private:
  // Whether the text's word `word` is matched.
  bool Takes(std::string_view word) {
    std::string lower = Lower(word);
    if (lower == lower_) return true;
    if (whole_only_) return false;
    if (prefix_ && lower.size() > stem_.size() && lower.starts_with(stem_)) return true;
    auto known = remembered_.find(lower);
    if (known != remembered_.end()) return known->second;
    bool takes = stemmer_.Stem(lower) == stem_;
    if (remembered_.size() < kMostRemembered) remembered_.emplace(std::move(lower), takes);
    return takes;
  }

  std::string lower_;  // the word asked
  std::string stem_;
  Stemmer& stemmer_;
  bool whole_only_ = false;
  bool prefix_ = false;
  std::size_t root_size_ = 0;
  std::unique_ptr<WordCount> root_;
  std::unordered_map<std::string, bool> remembered_;
};

struct SearchScan::Kept {
  std::string heading;
  bool heading_holds_all = false;
  std::vector<std::size_t> counts;
  std::uint64_t lines = 0;
  std::size_t order = 0;
  double score = 0;
};

namespace {

// Whether `a` ranks before `b`.
template <class Kept>
bool Better(const Kept& a, const Kept& b) {
  if (a.heading_holds_all != b.heading_holds_all) return a.heading_holds_all;
  if (a.score != b.score) return a.score > b.score;
  return a.order < b.order;
}

}  // namespace

SearchScan::SearchScan(const std::vector<std::string>& words)
    : stemmer_(std::make_unique<Stemmer>()), subpart_(std::make_unique<WordCount>(kSubpartWord)) {
  std::vector<std::string> asked;
  for (const std::string& word : words) {
    for (std::size_t at = 0; at < word.size();) {
      if (!IsWordByte(word[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < word.size() && IsWordByte(word[end])) ++end;
      std::string part = UpperCase(std::string_view(word).substr(at, end - at));
      if (std::find(asked.begin(), asked.end(), part) == asked.end()) asked.push_back(part);
      at = end;
    }
  }
  for (const std::string& part : asked) terms_.push_back(std::make_unique<SearchTerm>(part, *stemmer_));
  counts_.assign(terms_.size(), 0);
  figures_.holding.assign(terms_.size(), 0);
}

SearchScan::SearchScan(const std::vector<std::string>& words, const TextFigures& figures)
    : SearchScan(words) {
  second_reading_ = true;
  figures_ = figures;
}

SearchScan::~SearchScan() = default;

void SearchScan::StartEntryAt(std::string_view trimmed) {
  if (in_ != In::kSubpart) EndEntry();  // what a subpart heading began is this entry's
  in_ = In::kEntry;
  std::string_view heading = trimmed.substr(0, trimmed.find_last_not_of(' ') + 1);
  heading_size_ = std::min(heading.size(), kLongestHeading);
  CopyShort(heading_, heading.data(), heading_size_);
  heading_holds_all_ = true;
  for (const auto& term : terms_) heading_holds_all_ = heading_holds_all_ && term->In(heading) > 0;
}

void SearchScan::Count(std::string_view text, bool one_line) {
  if (in_ == In::kNothing || text.empty()) return;
  if (in_ == In::kPreamble && heading_size_ == 0) {
    // the preamble is named by its first line that is not blank
    for (std::string_view rest = text; !rest.empty();) {
      std::size_t end = one_line ? rest.size() : rest.find(kCarriageReturn);
      std::string_view line = rest.substr(0, end);
      if (!IsBlank(line)) {
        StartEntryAt(TrimmedLine(line));
        in_ = In::kPreamble;
        break;
      }
      if (end == std::string_view::npos || end == rest.size()) break;
      rest.remove_prefix(end + 1);
      if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    }
  }
  for (std::size_t i = 0; i < terms_.size(); ++i) counts_[i] += terms_[i]->In(text);
  lines_ += one_line ? 1 : LinesIn(text);
}

void SearchScan::Line(std::string_view line) {
  std::string_view trimmed = TrimmedLine(line);
  if (IsSectionStart(trimmed) || IsAppendixHeading(trimmed)) {
    StartEntryAt(trimmed);
  } else if (IsSubpartHeading(trimmed)) {
    EndEntry();
    in_ = In::kSubpart;
  }
  Count(line, true);
}

void SearchScan::Lines(std::string_view lines) {
  // The leading spaces end at the first line's carriage return at the
  // latest, and neither beginning holds one, so the first line alone tells
  // whether an entry starts here.
  std::string_view trimmed = TrimmedLine(lines);
  if (IsSectionStart(trimmed) || IsAppendixHeading(trimmed)) {
    StartEntryAt(trimmed.substr(0, trimmed.find(kCarriageReturn)));
  }
  // A subpart heading may stand on any line: the lines before it are the
  // entry's in hand, those from it on the next entry's.
  std::size_t from = 0;
  auto subpart_at = [&](std::string_view text, std::size_t at) -> std::size_t {
    std::size_t start = at;
    while (start > 0 && text[start - 1] == ' ') --start;
    bool line_start = start == 0 || text[start - 1] == kCarriageReturn ||
                      (text[start - 1] == '\n' && start >= 2 && text[start - 2] == kCarriageReturn);
    if (!line_start) return std::string_view::npos;
    Count(text.substr(from, start - from), false);
    EndEntry();
    in_ = In::kSubpart;
    from = start;
    return at + kSubpartWord.size();
  };
  subpart_->In(lines, subpart_at);
  // Counting in all the lines at once is counting in each line: a word is
  // letters and digits, so a carriage return, and a line feed that goes
  // with it, are never part of a match, and no match runs across a line
  // end (nor does a count of one line carry over into the next).
  Count(lines.substr(from), false);
}

double SearchScan::Score(const std::vector<std::size_t>& counts, std::uint64_t lines) const {
  const double entries = static_cast<double>(figures_.entries);
  const double average =
      figures_.entries == 0 ? 1 : static_cast<double>(figures_.lines) / entries;
  const double length = average > 0 ? static_cast<double>(lines) / average : 1;
  double score = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double holding = static_cast<double>(figures_.holding[i]);
    const double rarity = std::log(1 + (entries - holding + 0.5) / (holding + 0.5));
    const double count = static_cast<double>(counts[i]);
    score += rarity * count * (kK1 + 1) / (count + kK1 * (1 - kB + kB * length));
  }
  return score;
}

void SearchScan::Keep(Kept kept) {
  if (!second_reading_) {
    if (kept_.size() < kMostKept) {
      kept_.push_back(std::move(kept));
    } else {
      overflow_ = true;
    }
    return;
  }
  // the figures are known: only the best are kept
  kept.score = Score(kept.counts, kept.lines);
  if (kept_.size() < kMostHits) {
    kept_.push_back(std::move(kept));
    return;
  }
  auto worst = std::min_element(kept_.begin(), kept_.end(),
                                [](const Kept& a, const Kept& b) { return Better(b, a); });
  if (Better(kept, *worst)) *worst = std::move(kept);
}

void SearchScan::EndEntry() {
  bool entry = in_ == In::kEntry || (in_ == In::kPreamble && heading_size_ > 0);
  if (entry && !terms_.empty()) {
    bool all = true;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      all = all && counts_[i] > 0;
      if (!second_reading_ && counts_[i] > 0) ++figures_.holding[i];
    }
    if (!second_reading_) {
      ++figures_.entries;
      figures_.lines += lines_;
    }
    if (all) {
      ++hits_;
      Keep({std::string(heading_, heading_size_), heading_holds_all_, counts_, lines_, order_, 0});
    }
    ++order_;
  }
  std::fill(counts_.begin(), counts_.end(), 0);
  lines_ = 0;
  heading_size_ = 0;
  heading_holds_all_ = false;
  in_ = In::kNothing;
}

bool SearchScan::End() {
  EndEntry();
  if (!second_reading_) {
    if (overflow_) return false;
    for (Kept& kept : kept_) kept.score = Score(kept.counts, kept.lines);
  }
  std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return Better(a, b); });
  return true;
}

SearchResult SearchScan::Result() {
  SearchResult result;
  result.total = hits_;
  for (std::size_t i = 0; i < kept_.size() && i < kMostHits; ++i) {
    std::size_t count = 0;
    for (std::size_t c : kept_[i].counts) count += c;
    result.best.push_back({kept_[i].heading, count});
  }
  return result;
}

namespace {

// One line of the answer, broken at spaces where it would pass the widest
// line; a heading that fits keeps its own spacing.
void AddLine(std::string& reply, const std::string& line) {
  if (line.size() <= kWidestLine) {
    reply += line + "\r\n";
    return;
  }
  for (const std::string& part : WrapAtSpaces(line)) reply += part + "\r\n";
}

}  // namespace

std::string SearchReply(const std::vector<std::string>& words, const SearchResult& result) {
  std::string reply;
  if (result.best.empty()) {
    std::string line = "Nothing in Part 97 holds";
    for (const std::string& word : words) line += " " + word;
    AddLine(reply, line);
    return reply;
  }
  std::string head = "Sections holding ";
  for (std::size_t i = 0; i < words.size(); ++i) head += (i > 0 ? ", " : "") + Lower(words[i]);
  AddLine(reply, head + ", best first [times found]:");
  for (const SearchHit& hit : result.best) {
    AddLine(reply, hit.heading + " [" + std::to_string(hit.count) + "]");
  }
  if (result.total > result.best.size()) {
    reply += "... and " + std::to_string(result.total - result.best.size()) + " more\r\n";
  }
  return reply;
}

}  // namespace kelpod::requests
