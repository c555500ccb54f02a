#pragma once

// The search of the regulation text: which entries hold every one of the
// words, best first. An entry is a section or an appendix as kelpod cuts
// them, from its heading to the next section start or appendix heading,
// with two differences: a subpart heading (and what follows it up to the
// next entry) belongs to the entry it heads, the next one, not to the one
// before it; and the text before the first entry is an entry of its own,
// named by its first line ("PART 97--AMATEUR RADIO SERVICE").
//
// A word of the text is a run of letters and digits. A word asked matches
// the text's words of the same stem (the English Snowball stemmer:
// "identify" finds "identified"), and a word of five letters or more also
// every longer word that begins with its stem ("identify" finds
// "identification", "obscure" finds "obscuring"); a word of one or two
// characters matches only itself ("60 m" finds "60" and "m", not every m).
// Case never matters. Entries whose heading holds every word come first;
// then the more relevant before the less, by BM25 (the usual k1 = 1.2,
// b = 0.75, the entry's length counted in lines), ties in text order.
//
// The memory a search takes is bounded whatever the text: the entries are
// ranked as they end, and only the best are kept. Ranking needs figures of
// the whole text (how many entries hold each word, how long entries are),
// so when more entries hold the words than are kept, the text is read a
// second time with those figures known.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/headings.h"

namespace kelpod::requests {

// The most entries listed; a last line says how many more there are.
inline constexpr std::size_t kMostHits = 20;
// The longest heading shown for an entry.
inline constexpr std::size_t kLongestHeading = 70;

// What a section start and an appendix heading begin with, after their
// leading spaces (the appendix heading in any case): kelpod's own words.
inline constexpr std::string_view kSectionStart = kelpod::kSectionStartWord;
inline constexpr std::string_view kAppendixHeading = kelpod::kAppendixWord;

struct SearchHit {
  std::string heading;  // the entry's heading line, trimmed (and cut short)
  std::size_t count;    // how many times the words stand in it
};

// The answer of a search: the best entries, best first, and how many hold
// the words in all.
struct SearchResult {
  std::vector<SearchHit> best;
  std::size_t total = 0;
};

// One word looked for in lines without regard to case, sixteen or
// sixty-four places at a time: a line is never copied or upper-cased.
class WordCount {
 public:
  explicit WordCount(std::string_view upper_word);
  // How many times the word stands in `text`, not overlapping.
  std::size_t In(std::string_view text) const;
  // The same, counting only the places `accept` takes: it is given the
  // text and the place, and gives the end of the match, or npos to pass
  // the place over.
  template <class Accept>
  std::size_t In(std::string_view text, const Accept& accept) const;

 private:
  std::string word_;
  [[maybe_unused]] bool by_64_ = false;  // the processor has the way by 64 places
};

// A word asked, as it matches the text's words (see above), and the
// stemmer that tells a word's stem.
class SearchTerm;
class Stemmer;

// What a first reading found out about the whole text.
struct TextFigures {
  std::size_t entries = 0;
  std::uint64_t lines = 0;             // of all entries
  std::vector<std::size_t> holding;    // for each word: the entries that hold it
};

class SearchScan {
 public:
  // `words` upper case, not empty; a word may hold signs, which part it
  // into words of the text's kind ("97.119" asks for 97 and 119).
  explicit SearchScan(const std::vector<std::string>& words);
  // For a second reading of the same text, with its figures known.
  SearchScan(const std::vector<std::string>& words, const TextFigures& figures);
  ~SearchScan();
  SearchScan(const SearchScan&) = delete;
  SearchScan& operator=(const SearchScan&) = delete;

  // Whether the words hold anything to look for.
  bool Asks() const { return !terms_.empty(); }

  // Takes the next line of the text.
  void Line(std::string_view line);
  // Takes the next lines of the text, as the file holds them (each carriage
  // return ends a line, and a line feed right behind one goes with it; no
  // NUL, no Ctrl-Z), none of which but the first begins, after its leading
  // spaces, with kSectionStart or kAppendixHeading in any case.
  void Lines(std::string_view lines);

  // Ends the text. True when the result is known; false when the text must
  // be read again, by a scan made with Figures().
  bool End();
  const TextFigures& Figures() const { return figures_; }
  SearchResult Result();

 private:
  struct Kept;
  void EndEntry();
  // Starts the entry whose heading line is `trimmed`, without its leading
  // spaces or its line end.
  void StartEntryAt(std::string_view trimmed);
  // Counts the words in `text` (lines as the file holds them, or one line
  // without its end) for the entry in hand.
  void Count(std::string_view text, bool one_line);
  double Score(const std::vector<std::size_t>& counts, std::uint64_t lines) const;
  void Keep(Kept kept);

  std::unique_ptr<Stemmer> stemmer_;
  std::vector<std::unique_ptr<SearchTerm>> terms_;
  bool second_reading_ = false;
  TextFigures figures_;
  // the entry in hand: counts and lines so far, its heading kept in place
  // (most entries never need it as a string of their own)
  enum class In { kPreamble, kEntry, kSubpart, kNothing } in_ = In::kPreamble;
  std::vector<std::size_t> counts_;
  std::uint64_t lines_ = 0;
  bool heading_holds_all_ = false;
  char heading_[kLongestHeading];
  std::size_t heading_size_ = 0;
  std::size_t order_ = 0;  // entries ended so far
  std::size_t hits_ = 0;
  bool overflow_ = false;
  std::vector<Kept> kept_;
  std::unique_ptr<WordCount> subpart_;
};

// The reply to a search: a line that says what the list is, then one line
// for each of the best entries, "97.119 Station identification. [7]", and a
// line saying how many more there are; or one line saying that nothing
// holds the words. CR LF after each line.
std::string SearchReply(const std::vector<std::string>& words, const SearchResult& result);

}  // namespace kelpod::requests
