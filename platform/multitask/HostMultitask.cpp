// The host's answers to the multitasker calls: no DESQview, Windows or OS/2 is
// present, and the time slice goes back to Linux by idling until input or one tick.
#include "platform/clock/Clock.h"
#include "platform/multitask/MultitaskServices.h"

namespace platform::multitask {
namespace {

class HostMultitask : public MultitaskServices {
 public:
  // Plain DOS leaves AL = FFh for the set-date call with an invalid date.
  uint8_t DosSetDate(uint8_t, uint16_t, uint16_t) override { return 0xFF; }
  // A DOS 5.0 without OS/2 beneath it.
  DosVersion GetDosVersion() override { return DosVersion{5, 0}; }
  // No handler of function 16h: AL comes back as it went in (00h), Windows absent.
  uint8_t Multiplex(uint16_t ax) override { return static_cast<uint8_t>(ax & 0xFF); }
  void Int15(uint16_t) override {}
  void Os2IdleHalt() override { clock::GetClock().Idle(kHostReleaseMs); }
  void ReleaseWithoutMultitasker() override { clock::GetClock().Idle(kHostReleaseMs); }
};

HostMultitask host_services;
MultitaskServices* current_services = &host_services;

}  // namespace

MultitaskServices& Services() { return *current_services; }

void SetServices(MultitaskServices* services) {
  current_services = services != nullptr ? services : &host_services;
}

}  // namespace platform::multitask
