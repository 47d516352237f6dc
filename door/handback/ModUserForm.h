// The moduser form: MODUSER.DAT in the drop directory, whose line 9 the host adds to
// the caller's minute balance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "door/handback/HandbackForm.h"

namespace door::handback {

// Line 1 a credit change of 0, lines 2-8 empty (nothing else changed), line 9 the
// signed minutes added to the caller's minute balance.
std::string ModUserText(int32_t net_minutes);

std::unique_ptr<Form> MakeModUserForm();

}  // namespace door::handback
