// The cursor's shown-or-hidden state, kept for whichever view draws the screen.
#include "platform/bios/Cursor.h"

#include <atomic>

namespace platform::bios {
namespace {

std::atomic<bool> cursor_visible{true};

}  // namespace

void SetCursorVisible(bool visible) { cursor_visible.store(visible); }

bool CursorVisible() { return cursor_visible.load(); }

}  // namespace platform::bios
