// The door's program-wide state, with its start values.
#include "door/DoorState.h"

namespace door {

std::string AccountName;
bool RipOn = false;
bool EventPending = false;
bool QuitRequested = false;
int16_t MaxStore = 0;
std::string NodePath;
NodeRecordData NodeRecord;
BankRecordData BankRecord;
int32_t RecordIndex = -1;

}  // namespace door
