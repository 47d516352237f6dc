// One node, one door. While it runs, a door holds its node: a lock on the file
// minvault.node in each directory where it tells the host the caller's time (the
// node work directory when doors.tmp is there, the drop-file directory when a
// hand-back form writes there). A second door started on the same files is refused at
// start, with the node and the pid of the door that holds them, and the first goes on.
// The lock goes with the process, so a killed door leaves nothing that blocks the node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace door {

inline constexpr std::string_view kNodeHoldFileName = "minvault.node";

// The door that holds a node, as its lock file says.
struct NodeHolder {
  int32_t pid = 0;
  int32_t node = 0;
};

// The lock file's text: "pid=4711 node=1" and a line end.
std::string NodeHoldText(const NodeHolder& holder);
// nullopt for text that is not a holder's (a file still empty, or garbage).
std::optional<NodeHolder> ParseNodeHoldText(std::string_view text);

enum class NodeHoldResult {
  kHeld,         // this door holds it now
  kHeldByOther,  // another door holds it; holder says which when its file says so
  kNotHeld,      // no lock file can be kept there (the door goes on without it)
};

// Takes the hold on the lock file of one directory (a DOS path ending in a backslash).
NodeHoldResult HoldNodeDirectory(const std::string& directory, std::optional<NodeHolder>& holder);

// At start-up, once the settings and the hand-back forms are known: holds the node's
// directories, or shows the refusal on both screens, logs it and ends the program.
void HoldNode(bool node_file_present);

// Gives the holds back (removes the lock files while still holding them); the locks
// themselves go with the process. An exit procedure of HoldNode's.
void ReleaseNode();

}  // namespace door
