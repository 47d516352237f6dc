// Test help for the sysop console: a private runtime directory put in XDG_RUNTIME_DIR
// for the life of a test (the old value comes back afterwards), and a blocking client
// end of a door's console socket that speaks in frames.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/attach/ConsoleProtocol.h"
#include "support/platform/ScratchDir.h"

namespace testing_support {

class AttachRuntimeDir {
 public:
  AttachRuntimeDir() : saved_(Saved()) { setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1); }
  ~AttachRuntimeDir() {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  AttachRuntimeDir(const AttachRuntimeDir&) = delete;
  AttachRuntimeDir& operator=(const AttachRuntimeDir&) = delete;

  const std::string& Base() const { return dir_; }
  std::string SocketDir() const { return dir_ + "/minvault"; }

 private:
  static std::optional<std::string> Saved() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    return old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  }

  std::optional<std::string> saved_;
  ScratchDir scratch_;
  std::string dir_ = scratch_.Dir().string();
};

// A console's end of the socket, for tests that play mvconsole by hand.
class FrameClient {
 public:
  explicit FrameClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~FrameClient() { Close(); }
  FrameClient(const FrameClient&) = delete;
  FrameClient& operator=(const FrameClient&) = delete;

  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool SendRaw(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool Send(host::attach::FrameType type, const std::string& payload) {
    return SendRaw(host::attach::EncodeFrame(type, payload));
  }
  bool Request(host::attach::FrameType type) {
    return Send(type, std::string(1, static_cast<char>(host::attach::kProtocolVersion)));
  }

  // Frames that arrived within timeout_ms (none waited for once some came).
  std::vector<host::attach::Frame> Receive(int timeout_ms) {
    std::vector<host::attach::Frame> frames;
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, timeout_ms) <= 0) return frames;
    char buffer[16384];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0) closed_ = true;
      if (got <= 0) break;
      parser_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), frames);
    }
    return frames;
  }

  // True once the door closed its end.
  bool Closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  host::attach::FrameParser parser_{host::attach::Direction::ToConsole};
};

}  // namespace testing_support
