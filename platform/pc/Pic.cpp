// The 8259 pair: fully nested priority, level-sensitive requests (a UART that still holds
// data after the end of interrupt is served again), masks and EOI through the ports.
#include "platform/pc/Pic.h"

namespace platform::pc {
namespace {
// The BIOS leaves the timer, keyboard and cascade lines open and the rest masked.
constexpr uint8_t kPowerOnMask1 = 0xB8;
constexpr uint8_t kPowerOnMask2 = 0xFF;
}  // namespace

PicPair::PicPair() { Reset(); }

void PicPair::Reset() {
  chips_[0] = Chip{kPowerOnMask1, 0, 0};
  chips_[1] = Chip{kPowerOnMask2, 0, 0};
  NoteRequests();
}

void PicPair::NoteRequests() {
  const bool raised = (chips_[0].request & ~chips_[0].mask) != 0 || (chips_[1].request & ~chips_[1].mask) != 0;
  may_request_ = raised;
}

void PicPair::SetIrqLine(int irq, bool asserted) {
  if (irq < 0 || irq > 15) return;
  Chip& chip = chips_[irq / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << (irq % 8));
  if (asserted) {
    chip.request |= bit;
  } else {
    chip.request &= static_cast<uint8_t>(~bit);
  }
  NoteRequests();
}

std::optional<int> PicPair::HighestOf(uint8_t bits) const {
  for (int level = 0; level < 8; ++level) {
    if (bits & (1u << level)) return level;
  }
  return std::nullopt;
}

std::optional<int> PicPair::NextRequest() {
  const Chip& second = chips_[1];
  std::optional<int> second_level;
  if (auto level = HighestOf(static_cast<uint8_t>(second.request & ~second.mask))) {
    auto busy = HighestOf(second.in_service);
    if (!busy || *level < *busy) second_level = level;
  }
  const Chip& first = chips_[0];
  uint8_t requests = static_cast<uint8_t>(first.request & ~first.mask);
  if (second_level) requests |= 1u << PIC_CASCADE_IRQ;
  const auto level = HighestOf(requests);
  if (!level) return std::nullopt;
  // Fully nested mode: a level in service blocks itself and every lower level, the
  // cascade line (and so every slave level) included.
  const auto busy = HighestOf(first.in_service);
  if (busy && *level >= *busy) return std::nullopt;
  if (*level == PIC_CASCADE_IRQ) return 8 + *second_level;
  return *level;
}

void PicPair::Acknowledge(int irq) {
  if (irq >= 8) {
    chips_[1].in_service |= static_cast<uint8_t>(1u << (irq - 8));
    chips_[0].in_service |= 1u << PIC_CASCADE_IRQ;
  } else {
    chips_[0].in_service |= static_cast<uint8_t>(1u << irq);
  }
}

uint8_t PicPair::VectorOf(int irq) {
  return irq >= 8 ? static_cast<uint8_t>(PIC2_VECTOR_BASE + irq - 8)
                  : static_cast<uint8_t>(PIC1_VECTOR_BASE + irq);
}

uint8_t PicPair::Mask(int controller) const {
  return chips_[controller].mask;
}

uint8_t PicPair::InService(int controller) const {
  return chips_[controller].in_service;
}

void PicPair::EndOfInterrupt(Chip& chip, std::optional<int> level) {
  if (!level) level = HighestOf(chip.in_service);
  if (level) chip.in_service &= static_cast<uint8_t>(~(1u << *level));
}

uint8_t PicPair::Port::ReadPort(uint16_t offset) {
  const Chip& chip = pair_.chips_[controller_];
  return offset == 1 ? chip.mask : chip.request;
}

void PicPair::Port::WritePort(uint16_t offset, uint8_t value) {
  Chip& chip = pair_.chips_[controller_];
  if (offset == 1) {
    chip.mask = value;
    pair_.NoteRequests();
    return;
  }
  // Of the command words only the end-of-interrupt forms are modelled.
  if (value == PIC_EOI) {
    pair_.EndOfInterrupt(chip, std::nullopt);
  } else if ((value & 0xF8) == PIC_SPECIFIC_EOI) {
    pair_.EndOfInterrupt(chip, value & 0x07);
  }
}

}  // namespace platform::pc
