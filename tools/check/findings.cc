/*
 * Collects what the checks find, in the order they report it, and turns it into text for the
 * sysop. Fault and Warn both end in Add, which copies the file name, so the caller's view need not
 * last. Alike stands in front of a Findings: it passes on the first five and only counts the rest.
 * Its Finish must come after its last Add, and the Findings must outlive it.
 */
#include "findings.h"

#include <utility>

namespace kelpod::check {

namespace {
// At most this many findings of one kind in one file are shown one by one.
constexpr std::size_t kShownAlike = 5;
}  // namespace

void Findings::Add(Severity severity, Code code, std::string_view file, std::size_t line,
                   std::string text) {
  all_.push_back({std::string(file), line, severity, code, std::move(text)});
}
void Findings::Fault(Code code, std::string_view file, std::size_t line, std::string text) {
  Add(Severity::kFault, code, file, line, std::move(text));
}
void Findings::Warn(Code code, std::string_view file, std::size_t line, std::string text) {
  Add(Severity::kWarning, code, file, line, std::move(text));
}
std::size_t Findings::faults() const {
  std::size_t n = 0;
  for (const Finding& f : all_) n += f.severity == Severity::kFault;
  return n;
}
// Relies on Severity having just two values: what is no fault is a warning.
std::size_t Findings::warnings() const { return all_.size() - faults(); }

std::string Format(const Finding& finding) {
  std::string out = finding.file;
  if (finding.line > 0) {
    out += ':';
    out += std::to_string(finding.line);
  }
  out += ": ";
  if (finding.severity == Severity::kWarning) out += "warning: ";
  return out + finding.text;
}

std::string Quoted(std::string_view text) {
  // Built in place: g++ 12 mistakes "\"" + std::string(text) for an
  // overlapping copy (-Wrestrict).
  std::string out(1, '"');
  out.append(text);
  out.push_back('"');
  return out;
}

std::string Thousands(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 32767 gets one at i = 2,
    // giving "32,767".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void Alike::Add(std::size_t line, std::string text) {
  if (++count_ <= kShownAlike) findings_.Add(severity_, code_, file_, line, std::move(text));
}

void Alike::Finish(std::string_view what) {
  if (count_ > kShownAlike) {
    // After 12 calls of Add the count here is 7.
    findings_.Add(severity_, code_, file_, 0, Thousands(count_ - kShownAlike) + " more " + std::string(what));
  }
}

}  // namespace kelpod::check
