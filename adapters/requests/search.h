#pragma once

// The search of the regulation text: which sections and appendixes hold
// every one of the words, and how often. An entry is a section or an
// appendix as kelpod cuts them: from its heading to the next section start
// or appendix heading. Words match anywhere in a line, without regard to
// case ("repeat" finds "Repeater").

#include <cstddef>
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

// One word looked for in lines without regard to case, sixteen or
// sixty-four places at a time: a line is never copied or upper-cased.
class WordCount {
 public:
  explicit WordCount(std::string_view upper_word);
  // How many times the word stands in `text`, not overlapping.
  std::size_t In(std::string_view text) const;

 private:
  std::string word_;
  [[maybe_unused]] bool by_64_ = false;  // the processor has the way by 64 places
};

class SearchScan {
 public:
  // `words` upper case, not empty.
  explicit SearchScan(std::vector<std::string> words);

  // Takes the next line of the text.
  void Line(std::string_view line);
  // Takes the next lines of the text, as the file holds them (each carriage
  // return ends a line, and a line feed right behind one goes with it; no
  // NUL, no Ctrl-Z), none of which but the first begins, after its leading
  // spaces, with kSectionStart or kAppendixHeading in any case.
  void Lines(std::string_view lines);

  // The entries that hold every word, the most hits first, ties in text order.
  std::vector<SearchHit> Hits();

 private:
  void EndEntry();
  // Starts the entry whose heading line is `trimmed`, without its leading
  // spaces or its line end.
  void StartEntryAt(std::string_view trimmed);

  std::vector<std::string> words_;
  std::vector<WordCount> counters_;
  std::vector<std::size_t> counts_;
  bool in_entry_ = false;
  // the heading of the entry, kept in place: most entries never need it
  // as a string of their own
  char heading_[kLongestHeading];
  std::size_t heading_size_ = 0;
  std::vector<SearchHit> hits_;
};

// The reply to a search: one line for each of the first kMostHits entries,
// "97.119 Station identification. [7]", and a line saying how many more; or
// one line saying that nothing holds the words. CR LF after each line.
std::string SearchReply(const std::vector<std::string>& words, const std::vector<SearchHit>& hits);

}  // namespace kelpod::requests
