// Shared help for the fuzz targets: a scratch directory per process (also the current
// directory), files written from fuzz input, a reader run in which the program's end
// is a normal outcome, and the check that stops the run when an invariant breaks.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "tests/support/platform/FakeClock.h"

// An invariant of a target: when it breaks, the run stops with a message and a trace.
#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace fuzz {

// The readers wait through the clock (lock retries, delays); a fake one lets every wait
// pass at once.
inline void InstallFakeClock() {
  static testing_support::FakeClock clock;
  platform::clock::SetClock(&clock);
}

// Created once per process in /dev/shm when there is one (the bank's flushes cost
// nothing there), removed when the process ends.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::error_code error;
    const bool shm = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0;
    std::string pattern = (shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
                          "mv-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz scratch directory");
      std::abort();
    }
    static std::string removed_at_exit;
    removed_at_exit = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed_at_exit, ignored);
    });
    InstallFakeClock();
    return pattern;
  }();
  return dir;
}

// For readers of names relative to the current directory (the bank file). The engine
// must then be given absolute corpus paths, as scripts/fuzz.sh does.
inline void EnterScratchDir() {
  static const bool entered = chdir(ScratchDir().c_str()) == 0;
  FUZZ_CHECK(entered);
}

// The directory as a configuration names it, ending in a backslash.
inline std::string ScratchDosDir() { return ScratchDir() + "\\"; }

inline void WriteScratchFile(const std::string& name, std::string_view bytes) {
  const std::string path = ScratchDir() + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  FUZZ_CHECK(::close(fd) == 0);
}

// The committed sample drop files, copied once into the scratch directory.
inline void CopyDropFixtures() {
  static const bool copied = [] {
    const std::filesystem::path fixtures =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "drop";
    std::error_code error;
    using std::filesystem::copy_options;
    std::filesystem::copy(fixtures, ScratchDir(), copy_options::overwrite_existing | copy_options::recursive, error);
    return !error;
  }();
  FUZZ_CHECK(copied);
}

inline std::string ReadScratchFile(const std::string& name) {
  std::string bytes;
  const int fd = ::open((ScratchDir() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  FUZZ_CHECK(n == 0 && ::close(fd) == 0);
  return bytes;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Runs a reader; true when it ended the program (always with exit code 0).
template <typename Reader>
bool EndsProgram(Reader&& reader) {
  try {
    reader();
  } catch (const platform::ProgramHalt& halt) {
    FUZZ_CHECK(halt.exit_code == 0);
    return true;
  }
  return false;
}

// Every text of the session, so two runs can be compared whole.
inline std::string SessionImage(const doorkit::SessionRecord& s) {
  std::string image;
  for (const std::string* text : {&s.UserName, &s.FirstName, &s.UserCity, &s.UserPhone, &s.BbsName,
                                  &s.SysopName, &s.DropPath, &s.UserAlias}) {
    image += std::to_string(text->size()) + ":" + *text + "|";
  }
  for (const int32_t number : {int32_t{s.AnsiOn}, int32_t{s.SecurityLevel}, s.BaudRate, int32_t{s.TimeLimit},
                               s.LockedBaud, int32_t{s.ErrorCorrecting}, int32_t{s.NodeNumber}, int32_t{s.ComPort}}) {
    image += std::to_string(number) + "|";
  }
  return image;
}

// No text of the session holds more than 255 characters.
inline bool SessionTextsFit(const doorkit::SessionRecord& s) {
  for (const std::string* text : {&s.UserName, &s.FirstName, &s.UserCity, &s.UserPhone, &s.BbsName,
                                  &s.SysopName, &s.DropPath, &s.UserAlias}) {
    if (text->size() > 255) return false;
  }
  return true;
}

// The same text with every line end (CR LF, a lone CR, a lone LF) written as LF; the
// text-file rules read both alike.
inline std::string LfLineEnds(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace fuzz
