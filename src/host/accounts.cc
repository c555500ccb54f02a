// The accounts, read from the files that hold them.

#include "host/accounts.h"

#include <grp.h>
#include <pwd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace kelpod {

namespace {

// Calls `take` for each entry that `next` reads from the file `path` (with
// room for an entry of `room` bytes) until it says it is done.
template <typename Entry, typename Next>
void EachEntryOf(const char* path, std::size_t room, Next next,
                 const std::function<bool(const Entry&)>& take) {
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return;
  std::vector<char> buffer(room);
  Entry entry{};
  Entry* result = nullptr;
  while (next(file, &entry, buffer.data(), buffer.size(), &result) == 0) {
    if (take(entry)) break;
  }
  std::fclose(file);
}

// Calls `take` for each account of /etc/passwd until it says it is done.
void EachAccount(const std::function<bool(const struct passwd&)>& take) {
  EachEntryOf<struct passwd>("/etc/passwd", 16384, fgetpwent_r, take);
}

// Calls `take` for each group of /etc/group until it says it is done.
void EachGroup(const std::function<bool(const struct group&)>& take) {
  EachEntryOf<struct group>("/etc/group", 65536, fgetgrent_r, take);
}

std::optional<Account> FindAccountWhere(const std::function<bool(const struct passwd&)>& is) {
  std::optional<Account> found;
  EachAccount([&](const struct passwd& entry) {
    if (!is(entry)) return false;
    found = Account{entry.pw_name, entry.pw_uid, entry.pw_gid};
    return true;
  });
  return found;
}

}  // namespace

std::optional<Account> FindAccount(const std::string& name) {
  return FindAccountWhere([&](const struct passwd& entry) { return name == entry.pw_name; });
}

std::optional<Account> FindAccount(uid_t uid) {
  return FindAccountWhere([&](const struct passwd& entry) { return entry.pw_uid == uid; });
}

std::vector<gid_t> GroupsOf(const Account& account) {
  std::vector<gid_t> groups{account.gid};
  EachGroup([&](const struct group& entry) {
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
      if (account.name == *member && entry.gr_gid != account.gid) groups.push_back(entry.gr_gid);
    }
    return false;
  });
  return groups;
}

std::optional<std::string> GroupName(gid_t gid) {
  std::optional<std::string> name;
  EachGroup([&](const struct group& entry) {
    if (entry.gr_gid != gid) return false;
    name = entry.gr_name;
    return true;
  });
  return name;
}

bool GroupHasOthers(gid_t gid, const Account& who) {
  bool others = false;
  EachGroup([&](const struct group& entry) {
    if (entry.gr_gid != gid) return false;
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
      if (who.name != *member) others = true;
    }
    return true;
  });
  if (others) return true;
  EachAccount([&](const struct passwd& entry) {
    others = entry.pw_gid == gid && entry.pw_uid != who.uid;
    return others;
  });
  return others;
}

}  // namespace kelpod
