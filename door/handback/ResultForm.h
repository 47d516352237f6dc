// The result form: minvault.res in the drop directory, which a host script applies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "door/handback/HandbackForm.h"

namespace door::handback {

// One "name=value" line each:
// net=<signed minutes moved into the caller's time this call>
// left=<minutes the caller has left>
// logoff=<1 when the caller is to be logged off, else 0>
std::string ResultText(int32_t net_minutes, int32_t minutes_left, bool logoff);

std::unique_ptr<Form> MakeResultForm();

}  // namespace door::handback
