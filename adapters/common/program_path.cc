/*
 * Finds a program installed in the same directory as the running one, by way of /proc/self/exe.
 */
#include "program_path.h"

#include <unistd.h>

#ifndef KELPOD_INSTALLED_PROGRAM
#define KELPOD_INSTALLED_PROGRAM "/usr/local/bin/kelpod"
#endif

namespace kelpod {

std::string ProgramBesideUs(std::string_view name, std::string_view fallback) {
  std::string self(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return std::string(fallback);
  self.resize(static_cast<std::size_t>(length));
  // The slash stays: from /usr/local/bin/kelpod-fbb, the name kelpod gives /usr/local/bin/kelpod.
  return self.substr(0, self.rfind('/') + 1) + std::string(name);
}

std::string KelpodBesideUs() { return ProgramBesideUs("kelpod", KELPOD_INSTALLED_PROGRAM); }

}  // namespace kelpod
