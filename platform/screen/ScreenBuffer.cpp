// The process's one local screen.
#include "platform/screen/ScreenBuffer.h"

namespace platform::screen {

ScreenBuffer& LocalScreen() {
  static ScreenBuffer screen;
  return screen;
}

}  // namespace platform::screen
