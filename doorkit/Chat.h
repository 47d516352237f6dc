// Chat between sysop and caller: split screen for ANSI callers, running text otherwise.
#pragma once

void ChatMode();
