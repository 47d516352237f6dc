// The DOS and BIOS calls behind the multitasker presence tests and time-slice releases.
// The kit asks them through this interface, so tests can play DESQview, Windows or
// OS/2; the host's own services answer "none present" and release by idling.
#pragma once

#include <cstdint>

namespace platform::multitask {

struct DosVersion {
  uint8_t major = 0;  // AL of INT 21h AH=30h
  uint8_t minor = 0;  // AH
};

class MultitaskServices {
 public:
  virtual ~MultitaskServices() = default;

  // INT 21h AH=2Bh (set date) with the given AL, CX, DX; returns AL.
  virtual uint8_t DosSetDate(uint8_t al, uint16_t cx, uint16_t dx) = 0;
  // INT 21h AH=30h.
  virtual DosVersion GetDosVersion() = 0;
  // INT 2Fh with AX; returns AL.
  virtual uint8_t Multiplex(uint16_t ax) = 0;
  // INT 15h with AX (DESQview's API calls).
  virtual void Int15(uint16_t ax) = 0;
  // HLT followed by 35h CAh with DX=0, AX=1: the OS/2 virtual DOS machine idle call.
  virtual void Os2IdleHalt() = 0;
  // The release when no multitasker was found. Plain DOS has none; a host that
  // answers the release itself (Linux) blocks here until input or one timer tick.
  virtual void ReleaseWithoutMultitasker() = 0;
};

// The services in force: the host's unless a test installed others.
MultitaskServices& Services();
// Installs services (nullptr puts the host's back). Tests only.
void SetServices(MultitaskServices* services);

// One timer tick, the host's release wait.
constexpr uint32_t kHostReleaseMs = 55;

}  // namespace platform::multitask
