// The switch for the runner of work as another user (see AsUser.h).
#include "platform/process/AsUser.h"

namespace platform::process {

namespace {

// Without a host nothing can change identity: the work is not run.
class NoRunner final : public AsUserRunner {
 public:
  AsUserResult Run(uid_t uid, const std::function<std::string()>&, std::chrono::milliseconds) override {
    AsUserResult result;
    result.error = "no way to run work as uid " + std::to_string(uid) + " here";
    return result;
  }
};

NoRunner no_runner;
AsUserRunner* installed = &no_runner;

}  // namespace

void InstallAsUserRunner(AsUserRunner* runner) { installed = runner != nullptr ? runner : &no_runner; }

AsUserResult RunAsUser(uid_t uid, const std::function<std::string()>& work, std::chrono::milliseconds limit) {
  return installed->Run(uid, work, limit);
}

}  // namespace platform::process
