// The bank file minvault.dat: one 260-byte record per user, found by upper-cased name,
// each access under a region lock on that record.
#pragma once

#include <cstdint>
#include <string>

#include "formats/BankRecord.h"

constexpr int kBankRecordSize = formats::kBankRecordSize;

// One record as it stands in the file (the shared record layout).
using BankRecordData = formats::BankRecord;

extern BankRecordData BankRecord;  // the caller's record in memory
extern int32_t RecordIndex;        // its record number in the file

void FindOrCreateAccount();
void ReadAccount();
// Applies change to TimeStored as it stands on disk, under the record's lock, and
// writes the record back (Name and HostWord as on disk). A withdrawal (negative
// change) takes at most what is there; a deposit stops at 32767. Returns the
// change applied; BankRecord then holds the record as written, flushed to disk.
int16_t WriteAccount(int16_t change);

// The part of a change the balance can take: a withdrawal takes at most what is
// there (nothing from a balance of 0 or less), a deposit at most what keeps the
// balance within 32767.
int16_t BankApplicableChange(int16_t time_stored, int16_t change);
