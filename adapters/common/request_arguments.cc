#include "request_arguments.h"

#include <utility>

namespace kelpod {

std::vector<std::string> RequestArguments(std::string_view call, std::string_view line) {
  std::vector<std::string> words;
  std::string name = "@";
  name += call;
  words.push_back(std::move(name));
  std::string_view::size_type at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    std::string_view::size_type end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    std::string word = words.size() == 1 ? "*" : "";
    word += line.substr(at, end - at);
    words.push_back(std::move(word));
    at = end;
  }
  // The replies speak of the BBS command "97" ("97 ? for help"): a user who
  // types it in front of the request means the request behind it.
  if (words.size() > 2 && words[1] == "*97") {
    std::string marked = "*";
    marked += words[2];
    words.erase(words.begin() + 1);
    words[1] = std::move(marked);
  }
  if (words.size() == 1) words.clear();
  return words;
}

}  // namespace kelpod
