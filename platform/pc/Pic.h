// The two cascaded 8259 interrupt controllers of the AT: mask registers at 21h and A1h,
// non-specific and specific end of interrupt at 20h and A0h, request and in-service
// bits, fixed priority (IRQ 0 highest, 8-15 in place of IRQ 2), vectors 08h and 70h.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pc/PortBus.h"

namespace platform::pc {

inline constexpr uint16_t PIC1_BASE = 0x20;
inline constexpr uint16_t PIC2_BASE = 0xA0;
inline constexpr uint8_t PIC_EOI = 0x20;           // OCW2 non-specific end of interrupt
inline constexpr uint8_t PIC_SPECIFIC_EOI = 0x60;  // OCW2 specific EOI, level in bits 0-2
inline constexpr uint8_t PIC1_VECTOR_BASE = 0x08;
inline constexpr uint8_t PIC2_VECTOR_BASE = 0x70;
inline constexpr int PIC_CASCADE_IRQ = 2;

class PicPair {
 public:
  PicPair();

  // A device's interrupt request line (level: held while the device wants service).
  void SetIrqLine(int irq, bool asserted);

  // The highest-priority request that is unmasked and not blocked by one in service.
  std::optional<int> NextRequest();
  // False when no unmasked request is raised at all, so NextRequest has nothing; read
  // without the lock, for the delivery's quick test.
  bool MayRequest() const { return may_request_; }
  // The processor takes the request: in-service bits set (both controllers for 8-15).
  void Acknowledge(int irq);
  static uint8_t VectorOf(int irq);

  uint8_t Mask(int controller) const;
  uint8_t InService(int controller) const;
  void Reset();

  class Port : public PortDevice {
   public:
    Port(PicPair& pair, int controller) : pair_(pair), controller_(controller) {}
    uint8_t ReadPort(uint16_t offset) override;
    void WritePort(uint16_t offset, uint8_t value) override;

   private:
    PicPair& pair_;
    int controller_;
  };
  Port& Controller(int index) { return index == 0 ? first_ : second_; }

 private:
  struct Chip {
    uint8_t mask = 0;
    uint8_t request = 0;
    uint8_t in_service = 0;
  };
  void EndOfInterrupt(Chip& chip, std::optional<int> level);
  std::optional<int> HighestOf(uint8_t bits) const;

  // After a request or mask changed.
  void NoteRequests();

  // Touched by the program's thread only (see Interrupts.h), so it needs no lock.
  bool may_request_ = false;
  Chip chips_[2];
  Port first_{*this, 0};
  Port second_{*this, 1};
};

}  // namespace platform::pc
