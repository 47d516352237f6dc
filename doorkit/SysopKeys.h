// The sysop's keys on the local keyboard: ReadLocalKey reads one local key and runs
// the command of an extended key from a table of scan codes and actions. The time,
// help and quit keys are built in; chat and the shell register theirs at start-up.
#pragma once

#include <cstdint>

namespace doorkit {

// True while chat runs; the chat key does nothing then.
extern bool InChat;

using SysopKeyAction = void (*)();

// Gives the extended key with this scan code its command; nullptr makes it a key that
// is swallowed like every unassigned one.
void SetSysopKeyAction(uint8_t scan_code, SysopKeyAction action);

// Reads one local key; extended keys are sysop commands and give 0.
char ReadLocalKey();

}  // namespace doorkit
