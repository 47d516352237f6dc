// Running a piece of work with another user's identity: the host does it in a child
// process that drops to the user's uid, primary group and groups, does the work and
// sends its result back. Root uses it so that what a user's file asks for is done with
// no more rights than that user has. The program's main installs the host's runner;
// until then nothing runs and the answer says so.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace platform::process {

struct AsUserResult {
  bool ran = false;           // the work ran to its end with the user's identity
  bool may_have_run = false;  // not ran, yet the work may have begun (killed, or it died)
  std::string output;         // what the work returned
  std::string error;          // why it did not run (no such user, the drop failed, time ran out)
};

class AsUserRunner {
 public:
  virtual ~AsUserRunner() = default;
  // Runs work with uid's identity and waits at most limit for its result; work still
  // running then is stopped. The work must not touch the caller's stdio.
  virtual AsUserResult Run(uid_t uid, const std::function<std::string()>& work, std::chrono::milliseconds limit) = 0;
};

// nullptr puts back the runner that runs nothing.
void InstallAsUserRunner(AsUserRunner* runner);

// Through the installed runner.
AsUserResult RunAsUser(uid_t uid, const std::function<std::string()>& work, std::chrono::milliseconds limit);

}  // namespace platform::process
