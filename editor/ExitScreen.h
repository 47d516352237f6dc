// The editor's farewell picture: a constant 80 x 25 text-screen image (character and
// attribute byte per cell, row by row), slid onto the screen when the sysop quits.
#pragma once

#include <array>
#include <cstdint>

#include "platform/screen/ScreenBuffer.h"

namespace editor {

using ScreenImage = std::array<uint8_t, platform::screen::kScreenBytes>;

const ScreenImage& ExitScreenImage();

// Copies the picture to a virtual screen and slides it down over the whole screen.
void ShowExitScreen();

}  // namespace editor
