// The process's one local screen.
#include "platform/screen/ScreenBuffer.h"

namespace platform {

ScreenBuffer& LocalScreen() {
  static ScreenBuffer screen;
  return screen;
}

}  // namespace platform
