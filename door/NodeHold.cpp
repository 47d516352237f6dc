// The door's hold on its node (see NodeHold.h).
#include "door/NodeHold.h"

#include <unistd.h>

#include <charconv>
#include <vector>

#include "door/DoorState.h"
#include "door/FatalError.h"
#include "door/Handback.h"
#include "door/TransactionLog.h"
#include "doorkit/Session.h"
#include "store/BbsFile.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/DosPath.h"

namespace door {

namespace {

// The locked byte lies far beyond the text, so a refused door can still read who
// holds the node.
constexpr uint32_t kHoldOffset = 0x40000000;
constexpr uint32_t kHoldLength = 1;
constexpr uint16_t kHolderTextMax = 64;
// Another door's create, or a holder leaving, is a moment's business: a few tries.
constexpr int kHoldTries = 5;
constexpr uint32_t kHoldRetryMs = 20;

struct HeldFile {
  std::string dos_name;
  uint16_t handle = 0;
};
std::vector<HeldFile> held_files;
bool release_registered = false;

std::optional<int32_t> NumberAfter(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + at + key.size();
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end == first) return std::nullopt;
  return value;
}

// Whose the lock file is, read from the text before the locked byte.
std::optional<NodeHolder> ReadHolder(uint16_t handle) {
  uint32_t position = 0;
  if (platform::dos::DosSeek(handle, 0, platform::dos::SeekOrigin::kBegin, position) !=
      platform::dos::kErrNone)
    return std::nullopt;
  char text[kHolderTextMax] = {};
  uint16_t got = 0;
  if (platform::dos::DosRead(handle, text, kHolderTextMax, got) != platform::dos::kErrNone)
    return std::nullopt;
  return ParseNodeHoldText(std::string_view(text, got));
}

// Writes this door into the lock file it holds: the text, and the length cut to it.
void WriteHolder(uint16_t handle) {
  const std::string text = NodeHoldText({static_cast<int32_t>(::getpid()), doorkit::Session.NodeNumber});
  uint32_t position = 0;
  uint16_t written = 0;
  // Who holds the node only names the door in a refusal; the lock is the hold, so a
  // failed write leaves the hold as good as ever.
  if (platform::dos::DosSeek(handle, 0, platform::dos::SeekOrigin::kBegin, position) !=
      platform::dos::kErrNone)
    return;
  if (platform::dos::DosWrite(handle, text.data(), static_cast<uint16_t>(text.size()), written) !=
      platform::dos::kErrNone)
    return;
  static_cast<void>(platform::dos::DosWrite(handle, text.data(), 0, written));
}

// Opens the lock file, making it when there is none. kErrNone and the handle, else
// the DOS error.
uint16_t OpenHoldFile(const std::string& dos_name, uint16_t& handle) {
  const uint8_t mode = platform::dos::kAccessReadWrite | platform::dos::kShareDenyNone;
  uint16_t result = platform::dos::DosOpen(dos_name, mode, handle);
  if (result != platform::dos::kErrFileNotFound) return result;
  uint16_t created = 0;
  result = platform::dos::DosCreateNew(dos_name, created);
  if (result == platform::dos::kErrNone) {
    if (platform::dos::DosClose(created) != platform::dos::kErrNone) return platform::dos::kErrGeneralFailure;
  } else if (result != platform::dos::kErrFileExists) {
    return result;
  }
  return platform::dos::DosOpen(dos_name, mode, handle);
}

[[noreturn]] void RefuseStart(const std::string& directory, const std::optional<NodeHolder>& holder) {
  const int32_t node = holder ? holder->node : doorkit::Session.NodeNumber;
  const std::string door = holder ? "another Minvault door (pid " + std::to_string(holder->pid) + ")"
                                  : "another Minvault door";
  const std::string message =
      "Node " + std::to_string(node) + " is in use by " + door + ", on " + platform::dos::HostPath(directory);
  ShowFatalLines(message);
  TellSysopWithoutScreen(message);
  LogNodeRefused(holder ? std::optional<int32_t>(holder->pid) : std::nullopt, message);
  platform::Halt(0);
}

}  // namespace

std::string NodeHoldText(const NodeHolder& holder) {
  return "pid=" + std::to_string(holder.pid) + " node=" + std::to_string(holder.node) + "\r\n";
}

std::optional<NodeHolder> ParseNodeHoldText(std::string_view text) {
  const std::optional<int32_t> pid = NumberAfter(text, "pid=");
  const std::optional<int32_t> node = NumberAfter(text, "node=");
  if (!pid || !node || *pid <= 0) return std::nullopt;
  return NodeHolder{*pid, *node};
}

NodeHoldResult HoldNodeDirectory(const std::string& directory, std::optional<NodeHolder>& holder) {
  holder.reset();
  const std::string dos_name = directory + std::string(kNodeHoldFileName);
  for (int attempt = 0; attempt < kHoldTries; ++attempt) {
    if (attempt > 0) platform::clock::GetClock().Delay(kHoldRetryMs);
    uint16_t handle = 0;
    const uint16_t opened = OpenHoldFile(dos_name, handle);
    if (opened == platform::dos::kErrAccessDenied && attempt + 1 < kHoldTries) continue;  // another's create
    if (opened != platform::dos::kErrNone) return NodeHoldResult::kNotHeld;
    const uint16_t locked = platform::dos::DosLockRegion(handle, kHoldOffset, kHoldLength);
    if (locked == platform::dos::kErrLockViolation) {
      holder = ReadHolder(handle);
      static_cast<void>(platform::dos::DosClose(handle));
      return NodeHoldResult::kHeldByOther;
    }
    bool same = false;
    if (locked == platform::dos::kErrNone &&
        platform::dos::DosSameFile(handle, dos_name, same) == platform::dos::kErrNone && same) {
      WriteHolder(handle);
      held_files.push_back({dos_name, handle});
      return NodeHoldResult::kHeld;
    }
    static_cast<void>(platform::dos::DosClose(handle));
    if (locked != platform::dos::kErrNone) return NodeHoldResult::kNotHeld;
    // The holder that made this file removed it as it left: the name is another's now.
  }
  return NodeHoldResult::kNotHeld;
}

void HoldNode(bool node_file_present) {
  std::vector<std::string> directories;
  if (node_file_present) directories.push_back(NodePath);
  if (Handback.WritesInDropDirectory()) {
    if (directories.empty() ||
        platform::dos::HostPath(directories.front()) != platform::dos::HostPath(doorkit::Session.DropPath)) {
      directories.push_back(doorkit::Session.DropPath);
    }
  }
  if (!release_registered) {
    platform::AddExitProc(ReleaseNode);
    release_registered = true;
  }
  for (const std::string& directory : directories) {
    std::optional<NodeHolder> holder;
    if (HoldNodeDirectory(directory, holder) != NodeHoldResult::kHeldByOther) continue;
    // Two spellings of one directory (node and drop directory alike): held already.
    if (holder && holder->pid == static_cast<int32_t>(::getpid())) continue;
    RefuseStart(directory, holder);
  }
}

void ReleaseNode() {
  // Removed while the lock is held, then closed: a door that opened the old file
  // meanwhile finds its name gone once it has the lock, and tries a new one.
  // The door ends: what it could not remove or close goes with the process.
  for (const HeldFile& file : held_files) {
    static_cast<void>(store::RemoveBbsFile(platform::dos::HostPath(file.dos_name)));
    static_cast<void>(platform::dos::DosClose(file.handle));
  }
  held_files.clear();
}

}  // namespace door
