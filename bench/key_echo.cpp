// Key-to-echo latency of a remote caller on a telnet line: the caller sends a key, the
// door's line input (DoorReadLine, as at the deposit amount prompt) echoes it through the
// serial driver, the UART model and the telnet line, and the caller times the echo. A
// minimal loopback echo of the same bytes over the same kind of socket is the baseline,
// both running all the while and measured in rounds of keys to each, in turn first.
// Last, the processor time of a remote door idle in its key wait (the menu).
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Rounds.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/clock/Clock.h"
#include "host/lines/HostLines.h"
#include "host/lines/LineRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeys = 10000;
constexpr int kLineLength = 10;  // a CR after this many keys, as amounts are typed
constexpr auto kIdleMeasure = std::chrono::seconds(3);
constexpr uint8_t kIac = 255;  // telnet's command escape

// The sysop's keyboard stays silent until the bench presses Enter to end a line wait.
class BenchKeyboard : public platform::bios::KeySource {
 public:
  bool KeyPressed() override { return enter_.load(); }
  uint8_t ReadKey() override {
    enter_.store(false);
    return '\r';
  }
  void PressEnter() { enter_.store(true); }

 private:
  std::atomic<bool> enter_{false};
};

BenchKeyboard keyboard;

bool ReadByte(int fd, uint8_t& byte, int timeout_ms) {
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) != 1) return false;
  return read(fd, &byte, 1) == 1;
}

// Reads until the wanted data byte, skipping telnet commands (IAC and its option byte).
bool AwaitEcho(int fd, uint8_t wanted) {
  uint8_t byte = 0;
  while (ReadByte(fd, byte, 5000)) {
    if (byte == kIac) {  // the door's option offers at the start
      uint8_t verb = 0, option = 0;
      if (!ReadByte(fd, verb, 5000) || !ReadByte(fd, option, 5000)) return false;
      continue;
    }
    if (byte == wanted) return true;
  }
  return false;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

uint8_t KeyAt(int i) {
  return (i % (kLineLength + 1)) == kLineLength ? '\r' : static_cast<uint8_t>('0' + i % 10);
}

// Sends keys first .. first + count - 1 and waits for each echo; a CR comes back as
// CR LF, so its echo is CR.
std::vector<double> TimeEchoes(int caller_fd, int first, int count) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(count));
  for (int i = first; i < first + count; ++i) {
    const uint8_t key = KeyAt(i);
    const auto sent = Clock::now();
    if (write(caller_fd, &key, 1) != 1) break;
    if (!AwaitEcho(caller_fd, key)) break;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  return micros;
}

// The door's line input on COM1, a telnet line over a unix socket, in a thread of its
// own that reads lines until the caller hangs up; the caller's end is caller_fd.
class DoorEcho {
 public:
  bool Start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    host::lines::SetLineOverride(1, [fd = pair[0]](platform::pc::Uart& uart) {
      std::string error;
      auto line = host::lines::OpenSocketLine(fd, uart, error);
      return line ? std::move(line) : host::lines::MakeDeadLine(uart);
    });
    caller_fd = pair[1];
    doorkit::Session.BaudRate = 38400;
    doorkit::Session.ComPort = 1;
    doorkit::Session.TimeLimit = 600;
    // The session starts now, as the kit's start-up sets it; left at midnight, the
    // time limit would run out by ten in the morning.
    const platform::clock::TimeOfDay now = platform::clock::GetClock().Now();
    doorkit::Session.StartTime = doorkit::StartTimeOfDay{now.hour, now.minute, now.second};
    doorkit::ComOpen(1);
    doorkit::ComSetParams(38400, 8, 0, 1);
    door_ = std::thread([this] {
      try {
        for (;;) (void)doorkit::DoorReadLine();
      } catch (const platform::ProgramHalt&) {
        // the caller hung up
      }
      ended_.store(true);
    });
    return true;
  }
  void Stop() {
    close(caller_fd);
    // The loss of carrier is seen at the start of the next key wait: a local Enter
    // ends the line the door is waiting in, and a wait after the hang-up finds no
    // carrier. Only the door's thread touches the port, so this one presses Enter
    // until the door has ended.
    while (!ended_.load()) {
      keyboard.PressEnter();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    door_.join();
  }

  int caller_fd = -1;

 private:
  std::thread door_;
  std::atomic<bool> ended_{false};
};

// A minimal echo thread on the other end of a unix socket.
class LoopbackEcho {
 public:
  bool Start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    caller_fd = pair[1];
    echo_ = std::thread([fd = pair[0]] {
      uint8_t byte = 0;
      while (ReadByte(fd, byte, 5000)) {
        if (write(fd, &byte, 1) != 1) break;
      }
      close(fd);
    });
    return true;
  }
  void Stop() {
    close(caller_fd);
    echo_.join();
  }

  int caller_fd = -1;

 private:
  std::thread echo_;
};

// Rounds of keys to the door and to the loopback echo, in turn first; each round's
// figure is the median of its keys. Empty when a key went unanswered.
bench::Rounds EchoRounds(int door_fd, int loopback_fd) {
  constexpr int kKeysPerRound = 50;
  bench::Rounds rounds;
  for (int first = 0; first < kKeys; first += kKeysPerRound) {
    std::vector<double> door;
    std::vector<double> loopback;
    if ((first / kKeysPerRound) % 2 == 0) {
      door = TimeEchoes(door_fd, first, kKeysPerRound);
      loopback = TimeEchoes(loopback_fd, first, kKeysPerRound);
    } else {
      loopback = TimeEchoes(loopback_fd, first, kKeysPerRound);
      door = TimeEchoes(door_fd, first, kKeysPerRound);
    }
    if (door.size() != kKeysPerRound || loopback.size() != kKeysPerRound) return {};
    rounds.Add(Median(door), Median(loopback));
  }
  return rounds;
}

double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A door waiting for a key, the caller silent: processor time per second of waiting.
double IdleCpuMsPerSecond() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
  host::lines::SetLineOverride(2, [fd = pair[0]](platform::pc::Uart& uart) {
    std::string error;
    auto line = host::lines::OpenSocketLine(fd, uart, error);
    return line ? std::move(line) : host::lines::MakeDeadLine(uart);
  });
  doorkit::ComOpen(2);
  doorkit::ComSetParams(38400, 8, 0, 1);
  uint8_t byte = 0;
  while (ReadByte(pair[1], byte, 200)) {
  }  // the door's offers
  double cpu_ms = 0;
  std::thread door([] {
    try {
      (void)doorkit::DoorReadKey();
    } catch (const platform::ProgramHalt&) {
    }
  });
  const double cpu_before = ProcessCpuMs();
  const auto start = Clock::now();
  std::this_thread::sleep_for(kIdleMeasure);
  cpu_ms = ProcessCpuMs() - cpu_before;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const uint8_t key = 'q';
  if (write(pair[1], &key, 1) != 1) std::perror("write");
  door.join();
  doorkit::ComClose();
  close(pair[1]);
  return cpu_ms / seconds;
}

}  // namespace

int main() {
  platform::bios::SetLocalKeyboard(&keyboard);
  DoorEcho door;
  LoopbackEcho loopback;
  if (!door.Start() || !loopback.Start()) {
    std::fprintf(stderr, "key echo: cannot make the socket pairs\n");
    return 1;
  }
  // The door's option offers come first; the first echo waits them out.
  const bench::Rounds rounds = EchoRounds(door.caller_fd, loopback.caller_fd);
  door.Stop();
  loopback.Stop();
  doorkit::ComClose();
  const bool whole = !rounds.subject.empty();
  if (whole) {
    std::printf("key echo, %d keys each in rounds of 50 (median microseconds of the rounds' medians):\n", kKeys);
    std::printf("  door line input over telnet  %9.1f\n", bench::Percentile(rounds.subject, 0.5));
    std::printf("  minimal loopback echo        %9.1f\n", bench::Percentile(rounds.reference, 0.5));
    // A median of echoes that stopped short measures nothing: the figures are given
    // only when every key came back on both lines.
    bench::PrintRounds("inprocess_echo", rounds, "us");
  } else {
    std::fprintf(stderr, "key echo: a key of the %d did not come back\n", kKeys);
  }
  const double idle_ms_per_s = IdleCpuMsPerSecond();
  std::printf("remote door idle in its key wait: %.2f ms processor time per second\n", idle_ms_per_s);
  // For scripts: one line each, name, value, unit.
  std::printf("RESULT inprocess_remote_idle_cpu %.4f percent\n", idle_ms_per_s / 10.0);
  std::printf("RESULT inprocess_remote_idle_wall %.1f s\n",
              std::chrono::duration<double>(kIdleMeasure).count());
  platform::bios::SetLocalKeyboard(nullptr);
  return whole ? 0 : 1;
}
