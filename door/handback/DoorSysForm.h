// The doorsys form: a 52-line DOOR.SYS whose line 42, the caller's minute balance, the
// host reads back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/handback/HandbackForm.h"

namespace door::handback {

// The minute balance on line 42: digits only; nullopt for a file with fewer than 42
// lines or a line 42 that is not a plain number.
std::optional<int32_t> DoorSysBalance(std::string_view door_sys);

// The file with line 42 replaced by the balance (digits only, never below 0), every
// other byte kept; nullopt when the file has fewer than 42 lines.
std::optional<std::string> DoorSysWithBalance(std::string_view door_sys, int32_t balance);

std::unique_ptr<Form> MakeDoorSysForm();

}  // namespace door::handback
