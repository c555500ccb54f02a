// paragraph_tree REPLY...: the paragraphs that the adapters find in kelpod's
// replies for sections, as a sysop would check them: each paragraph's path
// set in by its depth, and the first words of its text. Run in the working
// directory whose trailer the replies carry; bench/paragraph_tree.sh runs
// kelpod for the sections and this on its replies.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "base/host.h"
#include "paragraphs.h"
#include "regulation_text.h"

int main(int argc, char** argv) {
  using namespace kelpod::requests;
  std::unique_ptr<kelpod::HostFiles> files = kelpod::NewPosixFiles();
  RegulationText text(*files);
  std::vector<std::string> trailer = text.TrailerLines().value_or(std::vector<std::string>());
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<SectionReply> cut = CutSectionReply(reply, trailer);
    if (!cut) {
      std::cerr << argv[i] << ": not a reply that shows a section\n";
      status = 1;
      continue;
    }
    std::vector<Paragraph> paragraphs = FindParagraphs(cut->text);
    std::cout << cut->text[0] << "\n";
    for (std::size_t k = 0; k < paragraphs.size(); ++k) {
      int depth = 0;
      for (auto up = paragraphs[k].parent; up; up = paragraphs[*up].parent) ++depth;
      std::string line(2 * static_cast<std::size_t>(depth), ' ');
      line += PathOf(paragraphs, k);
      // the words after the paragraph's own marker on its first line
      std::string_view first = cut->text[paragraphs[k].first];
      std::size_t own = first.find("(" + paragraphs[k].marker + ")");
      std::size_t words = own == std::string_view::npos ? 0 : own + paragraphs[k].marker.size() + 2;
      words = std::min(first.size(), first.find_first_not_of(' ', words));
      line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
      // a table row's columns as single spaces
      for (char c : first.substr(words)) {
        if (c != ' ' || line.back() != ' ') line += c;
      }
      if (line.size() > 79) line.resize(79);
      while (line.back() == ' ') line.pop_back();
      std::cout << line << "\n";
    }
    std::cout << paragraphs.size() << " paragraphs\n\n";
  }
  return status;
}
