// Every test, fuzz and benchmark program runs on the host, as the programs do: their
// main installs it, this installs it before the test program's main runs.
#include "host/HostInstall.h"

namespace {

const bool host_installed = [] {
  host::InstallHost();
  return true;
}();

}  // namespace
