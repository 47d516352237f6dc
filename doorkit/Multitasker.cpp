// Multitasker detection and time-slice release: two tables indexed by the multitasker
// number (0 none, 1 DESQview, 2 Windows enhanced mode, 3 and 4 OS/2 2.x), over the
// DOS and BIOS calls of platform/multitask.
#include "doorkit/Multitasker.h"

#include <array>

#include "platform/multitask/MultitaskServices.h"

namespace doorkit {

namespace {

using platform::multitask::Services;

int16_t current_multitasker = 0;

bool NonePresent() { return false; }

bool DesqviewPresent() {
  // Set date with the invalid date "DESQ": DESQview answers, DOS returns AL = FFh.
  return Services().DosSetDate(0x01, 0x4445, 0x5351) != 0xFF;
}

bool WindowsEnhancedPresent() {
  const uint8_t al = Services().Multiplex(0x1600);
  return al >= 0x03 && al != 0x80 && al != 0xFF;
}

bool Os2LowMinorPresent() {
  const platform::multitask::DosVersion version = Services().GetDosVersion();
  return version.major >= 20 && version.minor < 10;
}

bool Os2HighMinorPresent() {
  const platform::multitask::DosVersion version = Services().GetDosVersion();
  return version.major >= 20 && version.minor >= 10;
}

void ReleaseNone() { Services().ReleaseWithoutMultitasker(); }

void ReleaseDesqview() {
  Services().Int15(0x101A);  // switch to DESQview's stack
  Services().Int15(0x1000);  // give up the processor
  Services().Int15(0x1025);  // switch back
}

void ReleaseVirtualMachine() { Services().Multiplex(0x1680); }

void ReleaseOs2Idle() { Services().Os2IdleHalt(); }

constexpr std::array<bool (*)(), 5> kPresenceTests = {
    NonePresent, DesqviewPresent, WindowsEnhancedPresent, Os2LowMinorPresent, Os2HighMinorPresent};
constexpr std::array<void (*)(), 5> kReleases = {
    ReleaseNone, ReleaseDesqview, ReleaseVirtualMachine, ReleaseVirtualMachine, ReleaseOs2Idle};

}  // namespace

int16_t DetectMultitasker() {
  for (int16_t number = 1; number <= 4; ++number) {
    if (kPresenceTests[number]()) {
      current_multitasker = number;
      return number;
    }
  }
  return 0;
}

void ReleaseTimeSlice() { kReleases[current_multitasker](); }

int16_t CurrentMultitasker() { return current_multitasker; }

void ResetMultitasker() { current_multitasker = 0; }

}  // namespace doorkit
