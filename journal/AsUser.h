// Running a piece of work with another user's identity: a child process drops to the
// user's uid, primary group and groups, does the work and sends its result back
// through a pipe. Root uses it so that what a user's file asks for is done with no
// more rights than that user has.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace journal {

struct AsUserResult {
  bool ran = false;    // the work ran to its end with the user's identity
  bool may_have_run = false;  // not ran, yet the work may have begun (killed, or it died)
  std::string output;  // what the work returned
  std::string error;   // why it did not run (no such user, the drop failed, time ran out)
};

// Runs work in a child with uid's identity and waits at most limit for its result; a
// child still running then is killed. The work must not touch the caller's stdio.
AsUserResult RunAsUser(uid_t uid, const std::function<std::string()>& work, std::chrono::milliseconds limit);

}  // namespace journal
