// An attached console: the door's screen drawn on this terminal by the platform
// presenter, this terminal's keys sent to the door as BIOS key codes, the door's shell
// run here, and Ctrl-] to detach.
#pragma once

#include <string>

#include "host/attach/ConsoleProtocol.h"

namespace mvconsole {

// Ctrl-] as the key decoder delivers it: detaches instead of reaching the door.
constexpr uint8_t kDetachKey = 0x1D;

// What an attach came to: the exit code, and the text for the sysop afterwards.
struct SessionEnd {
  int exit_code = 0;
  std::string message;
};

// Attaches to the door of node on this terminal until detach or the door's end.
SessionEnd AttachToNode(int node);

// Puts a screen frame into the local screen buffer and the text window's cursor.
void ApplyScreen(const host::attach::ScreenFrame& frame);

}  // namespace mvconsole
