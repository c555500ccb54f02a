/*
 * Cuts a reply into pages and reads the line typed at the prompt between them. The pages are views
 * into the caller's text, which must outlive them.
 */
#include "paging.h"

namespace kelpod::requests {

std::vector<std::string_view> Pages(std::string_view text, std::string_view line_end,
                                    std::size_t lines) {
  std::vector<std::string_view> pages;
  if (lines == 0 || line_end.empty()) return {text};
  std::size_t start = 0, at = 0, counted = 0;
  while ((at = text.find(line_end, at)) != std::string_view::npos) {
    at += line_end.size();
    // A page is cut only when more text follows, so 40 lines by 20 make two pages and no empty
    // third.
    if (++counted == lines && at < text.size()) {
      pages.push_back(text.substr(start, at - start));
      start = at;
      counted = 0;
    }
  }
  pages.push_back(text.substr(start));
  return pages;
}

PromptAnswer AnswerToPrompt(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return PromptAnswer::kGoOn;
  std::size_t end = line.find_last_not_of(' ');
  std::string_view word = line.substr(start, end - start + 1);
  if (word == "Q" || word == "q") return PromptAnswer::kStop;
  return PromptAnswer::kNextRequest;
}

}  // namespace kelpod::requests
