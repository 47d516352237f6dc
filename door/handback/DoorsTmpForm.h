// The doorstmp form: the node time file doors.tmp, its node time moved by each
// transaction and its log-off bit set on request (door/NodeTime.h reads and writes it).
#pragma once

#include <memory>
#include <string>

#include "door/DoorState.h"
#include "door/handback/HandbackForm.h"

namespace door::handback {

// The record's 42 bytes as a string, as a planned change holds them.
std::string NodeRecordText(const NodeRecordData& record);

// The record after `minutes` more move into the caller's time, with the log-off bit
// set when asked.
NodeRecordData NodeRecordAfter(const NodeRecordData& record, int16_t minutes, bool logoff);

std::unique_ptr<Form> MakeDoorsTmpForm();

}  // namespace door::handback
