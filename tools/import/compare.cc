/*
 * Reduces each of two texts to a map of entries and reports how the maps differ. In Entries a
 * section or appendix heading opens an entry, and AddWords gathers the lines below it into one
 * string with single spaces, so a new wrapping alone makes no difference. CompareTexts then sorts
 * the keys of both maps into added, removed and changed.
 */
#include "compare.h"

#include <map>

#include "kelpod_view.h"

namespace kelpod::import {

namespace {

struct Entry {
  std::string heading;  // the heading line, trimmed
  std::string words;    // every word of its text after the heading
  // The size of the map once the entry is in it: the first section gets 2, as the notes already
  // hold a place; the notes keep 0 and sort first.
  std::size_t order = 0;
};

// The entry's name: the section number ("97.303") or "Appendix 1".
std::string EntryKey(const std::string& trimmed, check::LineClass kind) {
  if (kind == check::LineClass::kAppendix) return "Appendix " + check::AppendixNumberOf(trimmed);
  std::size_t space = trimmed.find(' ');
  return trimmed.substr(0, space);
}

void AddWords(std::string& words, const std::string& line) {
  std::string word;
  // Ends the word in hand. One made of hyphens alone is left out: "---- 25 W" adds "25 W".
  auto flush = [&] {
    // Table rules change with the widths of their columns, not the rules.
    if (!word.empty() && word.find_first_not_of('-') != std::string::npos) {
      if (!words.empty()) words += ' ';
      words += word;
    }
    word.clear();
  };
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      flush();
    } else {
      word += c;
    }
  }
  flush();
}

std::map<std::string, Entry> Entries(const std::vector<std::string>& text) {
  std::map<std::string, Entry> entries;
  const std::string preamble = "(notes of the part)";
  Entry* current = &entries[preamble];
  current->heading = "The part's notes before its first section (Authority, Source)";
  for (const std::string& line : text) {
    std::string trimmed(check::Trimmed(line));
    check::LineClass kind = check::Classify(line);
    if (kind == check::LineClass::kSectionStart || kind == check::LineClass::kAppendix) {
      std::string key = EntryKey(trimmed, kind);
      // With the pointer null, the lines under a repeated heading are dropped until the next new
      // heading.
      if (entries.count(key)) {
        current = nullptr;  // only the first of a number is ever found
        continue;
      }
      current = &entries[key];
      current->heading = trimmed;
      current->order = entries.size();
      continue;
    }
    // A subpart heading belongs to the subpart, not to the section before it.
    if (kind == check::LineClass::kSubpart || current == nullptr) continue;
    AddWords(current->words, line);
  }
  return entries;
}

}  // namespace

std::vector<std::string> CompareTexts(const std::vector<std::string>& old_text,
                                      const std::vector<std::string>& new_text) {
  std::map<std::string, Entry> before = Entries(old_text), after = Entries(new_text);
  // Keyed by an entry's place in its own text, because the maps run in string order, where 97.101
  // comes before 97.3.
  std::multimap<std::size_t, std::string> added, removed, changed;
  for (const auto& [key, entry] : after) {
    auto old = before.find(key);
    if (old == before.end()) {
      added.emplace(entry.order, entry.heading);
    } else if (old->second.words != entry.words || old->second.heading != entry.heading) {
      changed.emplace(entry.order, entry.heading);
    }
  }
  for (const auto& [key, entry] : before) {
    if (after.count(key) == 0) removed.emplace(entry.order, entry.heading);
  }
  std::vector<std::string> report;
  auto list = [&](const char* title, const std::multimap<std::size_t, std::string>& entries) {
    if (entries.empty()) return;
    report.push_back(title);
    for (const auto& [order, heading] : entries) report.push_back("  " + heading);
  };
  list("Added:", added);
  list("Removed:", removed);
  list("Changed:", changed);
  if (report.empty()) report.push_back("No section or appendix has changed.");
  return report;
}

}  // namespace kelpod::import
