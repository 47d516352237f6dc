// Telnet callers on TCP: a connected socket inherited from the BBS, one caller accepted
// from a listener, or a connection the door opens. Each runs through the telnet filter.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/Halt.h"
#include "platform/screen/EarlyConsole.h"
#include "host/lines/HostLines.h"
#include "host/lines/StreamLine.h"
#include "host/lines/TelnetFilter.h"

namespace host::lines {
namespace {

// Turns a TCP stream into a UART line by three routes: an inherited descriptor, a caller accepted
// from a listener, or an outgoing connection. Each opener gets a connected socket and hands it to
// TelnetOn, which makes it non-blocking and builds a StreamLine from a SocketEndpoint and a telnet
// filter. From then on StreamLine does the reading and calls Write for output. An opener that
// fails returns nullptr with error set, which ConnectLine answers with a dead line.
class SocketEndpoint : public LineEndpoint {
 public:
  explicit SocketEndpoint(platform::file::UniqueFd fd) : fd_(std::move(fd)) {}
  int InputFd() const override { return fd_.Get(); }
  int OutputFd() const override { return fd_.Get(); }
  bool Write(const char* data, size_t size, size_t& written) override {
    // MSG_NOSIGNAL: a caller who hung up is a lost carrier, not a SIGPIPE.
    const ssize_t n = ::send(fd_.Get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The host may take fewer bytes than offered; StreamLine erases only the written count from
    // its queue and sends the rest later.
    if (n >= 0) {
      written = static_cast<size_t>(n);
      return true;
    }
    written = 0;
    // True with nothing written means try again later. Any other error, such as EPIPE or
    // ECONNRESET, returns false, and StreamLine then ends the connection.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
  // Holds because each send carries MSG_DONTWAIT. StreamLine therefore skips its poll before
  // writing and offers the whole queue at once.
  bool WritesWithoutBlocking() const override { return true; }

 private:
  platform::file::UniqueFd fd_;
};

std::string Describe(const std::string& what) { return what + ": " + std::strerror(errno); }

// Owns the descriptor from the call on, so a failed set-up does not leave it with the opener.
std::unique_ptr<platform::pc::UartLine> TelnetOn(platform::file::UniqueFd fd, platform::pc::Uart& uart,
                                                 std::string& error, Charset charset) {
  // The present flags are read first so that O_NONBLOCK is added to them. Without it, a read with
  // nothing waiting would stop the whole program. Close-on-exec matters for an inherited socket;
  // the other two routes set it when the socket is made.
  const int flags = fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(fd.Get(), F_SETFD, FD_CLOEXEC) != 0) {
    error = Describe("socket set-up");
    return nullptr;
  }
  const int one = 1;
  // Keys are echoed one at a time: no Nagle delay on the way back.
  (void)setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The socket must be ready by now: the StreamLine constructor already sends the filter's opening
  // offers.
  return std::make_unique<StreamLine>(uart, std::make_unique<SocketEndpoint>(std::move(fd)),
                                      WithCharset(std::make_unique<TelnetFilter>(), charset));
}

}  // namespace

std::unique_ptr<platform::pc::UartLine> OpenSocketLine(int fd, platform::pc::Uart& uart, std::string& error,
                                                       Charset charset) {
  int type = 0;
  socklen_t length = sizeof type;
  // Checked before UniqueFd takes the descriptor, so a refused one is left open.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    error = "descriptor " + std::to_string(fd) + " is not a connected stream socket";
    return nullptr;
  }
  return TelnetOn(platform::file::UniqueFd(fd), uart, error, charset);
}

std::unique_ptr<platform::pc::UartLine> OpenListenLine(const std::string& address, uint16_t tcp_port,
                                                       platform::pc::Uart& uart, std::string& error,
                                                       Charset charset) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(tcp_port);
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    error = address + " is not an IPv4 address";
    return nullptr;
  }
  platform::file::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.Valid()) {
    error = Describe("socket");
    return nullptr;
  }
  const int one = 1;
  // SO_REUSEADDR lets the door listen again on a port where connections of an earlier run still
  // linger in TIME_WAIT. The chain stops at the first failure, so errno belongs to that step.
  if (setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener.Get(), 1) != 0) {
    error = Describe("listen on " + address + ":" + std::to_string(tcp_port));
    return nullptr;
  }
  platform::screen::ConsoleEarlyWrite("Waiting for a telnet caller on " + address + ":" +
                                      std::to_string(tcp_port) + "\r\n");
  // One caller; a termination signal while waiting gives up (the door then finds no
  // carrier and ends in its usual way).
  while (!platform::TerminationRequested()) {
    pollfd pfd{listener.Get(), POLLIN, 0};
    // The wait is cut into 250 ms pieces so that a termination request is noticed even if its
    // signal arrives just before poll begins.
    const int ready = ::poll(&pfd, 1, 250);
    if (ready < 0 && errno != EINTR) {
      error = Describe("waiting for a caller");
      return nullptr;
    }
    if (ready <= 0) continue;
    platform::file::UniqueFd caller(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    // The listener closes on return, so no second caller is taken.
    if (caller.Valid()) return TelnetOn(std::move(caller), uart, error, charset);
    // A caller who dropped out before being accepted, or an interrupted call, is no reason to give
    // up; the wait goes on.
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
      error = Describe("accept");
      return nullptr;
    }
  }
  error = "no caller came before the program was told to end";
  return nullptr;
}

std::unique_ptr<platform::pc::UartLine> OpenConnectLine(const std::string& host, uint16_t tcp_port,
                                                        platform::pc::Uart& uart, std::string& error,
                                                        Charset charset) {
  addrinfo hints{};
  // Lets the name resolve to IPv4 and IPv6 addresses alike.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(tcp_port);
  const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    // getaddrinfo reports through its own status codes, so Describe, which reads errno, does not
    // fit here.
    error = host + ": " + gai_strerror(status);
    return nullptr;
  }
  platform::file::UniqueFd fd;
  // Addresses are tried in the order the resolver gave them and the first that connects wins. A
  // failed attempt's socket goes away with its loop pass.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    platform::file::UniqueFd attempt(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!attempt.Valid()) continue;
    // The socket is still blocking, so connect returns with the outcome; TelnetOn makes it
    // non-blocking afterwards.
    if (::connect(attempt.Get(), a->ai_addr, a->ai_addrlen) == 0) {
      fd = std::move(attempt);
      break;
    }
  }
  freeaddrinfo(found);
  if (!fd.Valid()) {
    error = Describe("connect to " + host + ":" + service);
    return nullptr;
  }
  return TelnetOn(std::move(fd), uart, error, charset);
}

}  // namespace host::lines
