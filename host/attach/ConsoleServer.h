// The door's end of the sysop console: a Unix-domain socket per running door that
// offers its local screen and local keyboard to one attached mvconsole at a time and
// answers listing queries. Everything runs on the door's own thread, from the idle
// wait's refresh and the local keyboard's checks; no call ever blocks.
#pragma once

#include <cstdint>
#include <string>

#include "host/attach/ConsoleProtocol.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/ConsoleOffer.h"
#include "platform/screen/ScreenViews.h"

namespace host::attach {

// What a listing shows of this door; set by the door's start-up.
using DoorInfoSource = DoorInfo (*)();
void SetDoorInfoSource(DoorInfoSource source);

// Offers the socket for node; registers an exit procedure that takes it away again.
// False with problem set to why not (the door runs on without it).
bool StartConsoleSocket(int node, std::string& problem);
// Sends the last screen, ends every connection and removes the socket file.
void StopConsoleSocket();
bool ConsoleSocketOffered();
std::string ConsoleSocketPath();

// Accepts and answers connections, takes keys, and sends the screen when it changed.
void ConsoleRefresh();
bool ConsoleAttached();

// Keys from the attached console, a feed of the local keyboard.
bool ConsoleKeyPending();
// The next key byte (0 when none): for an extended key 0, then its scan code.
uint8_t ConsoleTakeKey();
// The attached console as a feed of the local keyboard; the program's main adds it.
platform::bios::KeyFeed& ConsoleKeyFeed();
// Whether the console typed the last local key, so a shell asked for from the console
// runs there and one asked for on the door's own terminal runs there.
bool ConsoleTypedLastKey();

void ConsoleBeep();

// The attached console as a view of the screen; the program's main adds it.
platform::screen::ScreenView& ConsoleScreenView();
// The socket as the stand-in's console offer; the program's main installs it.
platform::screen::ConsoleOffer& ConsoleSocketOffer();

// Asks the attached console to run the interpreter in directory on its terminal and
// waits until it ends, the console goes away or termination is asked for. False when
// no console is attached (nothing ran).
bool RunShellOnConsole(const std::string& interpreter, const std::string& directory);

}  // namespace host::attach
