// The installed line provider, set once by the program's main before the board runs.
#include "platform/pc/LineProvider.h"

#include <atomic>

namespace platform::pc {
namespace {

std::atomic<LineProvider*> installed{nullptr};

}  // namespace

void InstallLineProvider(LineProvider* provider) { installed.store(provider); }

LineProvider* InstalledLineProvider() { return installed.load(); }

}  // namespace platform::pc
