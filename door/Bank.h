// The bank file minvault.dat: one 260-byte record per user, found by upper-cased name,
// each access under a region lock on that record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "door/DoorState.h"

namespace door {

// Ends the door with the bank's error and the host's reason when this process may
// not write the bank file (or make it in its directory); a sysop's mistake is named
// before the journal, which needs the same directory, is started.
void RequireWritableBank();
void FindOrCreateAccount();
void ReadAccount();
// Applies change to TimeStored as it stands on disk, under the record's lock, and
// writes the record back (Name and HostWord as on disk). A withdrawal (negative
// change) takes at most what is there; a deposit stops at 32767. Returns the
// change applied; BankRecord then holds the record as written, flushed to disk.
int16_t WriteAccount(int16_t change);

// The balance found on disk and the one written by WriteAccountExact.
struct ExactChange {
  bool applied = false;
  int16_t before = 0;
  int16_t after = 0;
};
// Runs under the record's lock just before the record is written, with the balance
// found and the one about to be written; the record is written only when it is true.
using BeforeBankWrite = std::function<bool(int16_t before, int16_t after)>;
// Runs under the record's lock right after the record is written and flushed.
using AfterBankWrite = std::function<void()>;

// Applies the whole change or nothing, under the record's lock: a deposit only while
// the balance on disk plus the change stays within max_balance, a withdrawal only
// while the balance on disk holds it. BankRecord then holds the record as it stands
// on disk (flushed when written).
//
// Every rewrite first settles, under the record's lock, the notes that killed doors
// left on the record, so the record is judged as they left it. A write that fails
// while this door's note holds a transaction leaves the note to a recovery (released
// under the record's lock, then recovered at once where the disk allows) before the
// door ends.
ExactChange WriteAccountExact(int16_t change, int16_t max_balance, const BeforeBankWrite& before_write = {},
                              const AfterBankWrite& after_write = {});

// The part of a change the balance can take: a withdrawal takes at most what is
// there (nothing from a balance of 0 or less), a deposit at most what keeps the
// balance within 32767.
int16_t BankApplicableChange(int16_t time_stored, int16_t change);

}  // namespace door
