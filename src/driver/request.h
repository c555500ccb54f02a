#pragma once

// Request parsing: what the system reads from the request line.
//
// A request line that is answered in full has this form: a first word that
// holds "@" and the user's name; after the first space, somewhere, a "*"
// directly followed by the command word; after the command word, an optional
// argument word; anything after the argument is ignored. Any other line is
// read by the same three scans (name, command, argument), which share one
// scan position: each starts where the previous one stopped, on the
// character it stopped on, or past the end. Only the space (code 32) ends a
// word in the name and command scans.
//
// Parsing touches no file and shows nothing. It happens in two phases,
// because the stale reply file is dealt with between them.

#include <string_view>

#include "base/texts.h"

namespace kelpod {

// The three scans of a request line share one scan position.
class RequestScan {
 public:
  // request_line is the request line as ReadCommandTail delivers it
  // (already upper case). The scan keeps its own copy.
  explicit RequestScan(std::string_view request_line);

  // Name phase (name scan and name rule): the reply file name, "LO.OUT" when
  // no name was collected. The name is what follows the first "@" of the
  // first word, up to the first space, without further "@"s and without
  // trailing spaces, followed by ".OUT". Call it once, before CommandPhase.
  // It cannot fail: not even a name that passes 32,763 bytes raises (such a
  // name fails later, by the file name rules).
  Text NamePhase();

  // Command phase: false when the request is dropped (no "*" or no "@"
  // anywhere in the line); otherwise sets the command word (trimmed,
  // upper-cased, cut to its first character when its NumericValue is 0) and
  // the argument (the next word, control characters dropped from it), and
  // returns true. Should NamePhase not have run, its scan runs first, so
  // that the command scan starts where the name scan stops.
  // May raise RunError 6 or 13 from NumericValue; command_word and
  // command_argument are then left as they were.
  bool CommandPhase(Text& command_word, Text& command_argument);

 private:
  // Scan state: whether the marker has been met, is in hand, or the word
  // after it is being collected.
  enum class MarkerState { kNotMet, kInHand, kCollecting };
  // Argument scan state: outside the word, on a character of it, or the
  // word has begun.
  enum class WordState { kOutside, kInHand, kBegun };

  // The scans; each starts at position_ and leaves it where it stopped.
  Text NameScan();
  Text CommandScan();
  Text ArgumentScan();

  // The character at position_ (from 1); position_ is within the line.
  char CharacterInHand() const;
  bool AtEnd() const;

  Text line_;
  int position_ = 1;
  bool name_scanned_ = false;
};

}  // namespace kelpod
