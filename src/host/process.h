#pragma once

// What every program of Kelpod does first, before anything else: kelpod,
// the adapters and the tools alike.

namespace kelpod {

// Standard input, output and error that the starter left closed (ax25d
// leaves standard error closed) are taken by /dev/null, so that no file the
// program opens gets their numbers: console text, log records or a user's
// words would otherwise land in a reply, a log or a regulation text. The
// first call in every main.
void GuardStandardDescriptors();

}  // namespace kelpod
