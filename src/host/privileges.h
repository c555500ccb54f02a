#pragma once

// Who a program runs as. No program reads a user's words or runs kelpod as
// root: started as root (a stock xfbbd, a superserver), an adapter becomes
// the service's user first, and does not go on when it cannot.

#include <string>

namespace kelpod {

// The user of the service when no other is named and the working
// directory is root's.
inline constexpr char kServiceUser[] = "kelpod";

// When this program runs as root (effective user id 0), becomes for good
// the user named `user`, or when that is empty the owner of `directory`,
// or when that is root kServiceUser: the user's supplementary groups, then
// its group ids, then its user ids (real, effective and saved), and then a
// check that root cannot be had back. Does nothing for any other user.
// False, with `why`, when the program still runs as root or its ids could
// not all be set: it must then stop.
bool LeaveRoot(const std::string& user, const std::string& directory, std::string& why);

}  // namespace kelpod
