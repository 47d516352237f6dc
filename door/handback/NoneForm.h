// The none form: a host that honours nothing the door could write, so the bank neither
// gives nor takes time.
#pragma once

#include <memory>

#include "door/handback/HandbackForm.h"

namespace door::handback {

std::unique_ptr<Form> MakeNoneForm();

}  // namespace door::handback
