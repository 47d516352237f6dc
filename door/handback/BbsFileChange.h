// One file that tells the host BBS the caller's time, as a hand-back form plans it for
// a move: what the door writes, what the journal's note records and what a recovery
// compares. Plain data, so forms, the writes and the note share it by value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/ConflictWait.h"
#include "store/BbsFile.h"

namespace door {

// The path it is written at (trusted links followed), its bytes now (nullopt: no
// file), its bytes after the planned move, and the token of the name its new bytes are
// staged under. A field in a host's record file (offset 0 or more) is written in place
// under the host's lock, and only while the guard's bytes (the record's owner) stand in
// the file; lock_notice is what the door shows while the host holds that lock.
struct BbsFileChange {
  std::string host_path;
  std::optional<std::string> before;
  std::string after;
  bool node_file = false;  // doors.tmp, written through the node time module
  std::string token;
  bool in_place = false;   // set when staged: rewritten where it is, not renamed
  int64_t offset = -1;     // -1: the whole file
  std::optional<store::BbsRangeGuard> guard;
  const store::WaitNotice* lock_notice = nullptr;
};

}  // namespace door
