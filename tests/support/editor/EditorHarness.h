// Test fixture for the bank editor: a scratch directory with a configuration file
// and a bank file in the door's format, a fake clock and keyboard, and a script of
// steps, each run when the editor waits for a key and none is left.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/formats/BankRecords.h"
#include "support/platform/FakeClock.h"
#include "support/platform/FakeKeyboard.h"
#include "support/platform/RunToHalt.h"
#include "support/platform/ScratchDir.h"
#include "support/platform/ScreenText.h"
#include "editor/EditorMain.h"
#include "platform/Halt.h"
#include "platform/screen/ScreenBuffer.h"

namespace editor_test {

using Bytes = std::vector<uint8_t>;

// The key bytes of an extended key: the BIOS's 0, then the scan code.
inline std::string Extended(uint8_t scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

// Exit code of a run whose script ran out while the editor still waited for keys.
constexpr int kScriptEnded = 99;

// A 260-byte record as the door writes it; the bytes after the name hold filler so
// a test sees whether they survive a rewrite.
inline Bytes MakeRecord(const std::string& name, uint16_t host_word, int16_t time_stored,
                        uint8_t filler = 0xA5) {
  return testing_support::RecordBytes(name, static_cast<int16_t>(host_word), time_stored, filler);
}

inline Bytes Concat(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline int16_t TimeStoredIn(const Bytes& file, int index) {
  return testing_support::RecordAt(file, static_cast<size_t>(index)).TimeStored;
}

// A configuration file as the door and the editor read it.
constexpr const char* kGoodConfig = "GAP\r\nC:\\BBS\\\r\nSample BBS\r\nSysop\r\n0\r\nnode1\\\r\n30\r\n10,20\r\n";

// Reading the screen the sysop sees.
inline std::string TextAt(int col, int row, int length) {
  return testing_support::ScreenText(platform::screen::LocalScreen(), col, row, length);
}
inline uint8_t AttrAt(int col, int row) { return platform::screen::LocalScreen().At(col, row).attr; }
inline uint8_t CharAt(int col, int row) { return platform::screen::LocalScreen().At(col, row).ch; }

// Where text first stands on the screen, as column and row.
inline std::optional<std::pair<int, int>> Find(const std::string& text) {
  for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
    const size_t at = platform::screen::LocalScreen().RowText(row).find(text);
    if (at != std::string::npos) return std::make_pair(static_cast<int>(at) + 1, row);
  }
  return std::nullopt;
}
inline bool OnScreen(const std::string& text) { return Find(text).has_value(); }

using Snapshot = std::array<uint8_t, platform::screen::kScreenBytes>;
inline Snapshot TakeSnapshot() {
  Snapshot shot{};
  const uint8_t* bytes = std::as_const(platform::screen::LocalScreen()).Bytes();
  std::copy(bytes, bytes + shot.size(), shot.begin());
  return shot;
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(true);
    ASSERT_FALSE(scratch_->Dir().empty());
    platform::screen::LocalScreen().Fill(' ', 0x07);
    clock_.on_wait = [this] { OnWait(); };
  }

  void TearDown() override { scratch_.reset(); }

  // Runs once the editor waits for a key with the keyboard empty: look at the
  // screen, then type the keys.
  void Then(std::function<void()> look, std::string keys) {
    steps_.push_back(Step{std::move(look), std::move(keys)});
  }
  void Type(std::string keys) { Then(nullptr, std::move(keys)); }

  // Runs the editor with the arguments; returns its exit code.
  int Run(std::vector<std::string> args) {
    std::vector<std::string> argv_text = {"mvedit"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = 0;
    const std::optional<int> halted =
        testing_support::RunToHalt([&] { code = editor::RunEditor(static_cast<int>(argv_text.size()), argv.data()); });
    return halted.value_or(code);
  }

  void WriteConfig(const std::string& text = kGoodConfig) { WriteFile("minvault.cfg", text); }
  void WriteBank(const std::vector<Bytes>& records) { WriteFile("minvault.dat", Concat(records)); }

  testing_support::FakeClock clock_;
  testing_support::FakeKeyboard keyboard_;
  int steps_run_ = 0;

 private:
  struct Step {
    std::function<void()> look;
    std::string keys;
  };

  void OnWait() {
    if (clock_.Idles() == seen_idles_) return;  // a delay of an animation, no key wait
    seen_idles_ = clock_.Idles();
    if (!keyboard_.Empty()) return;
    if (steps_.empty()) platform::Halt(kScriptEnded);
    Step step = std::move(steps_.front());
    steps_.pop_front();
    ++steps_run_;
    if (step.look) step.look();
    keyboard_.Type(step.keys);
  }

  testing_support::ScopedFakeClock scoped_clock_{clock_};
  testing_support::ScopedFakeKeyboard scoped_keyboard_{keyboard_};
  std::deque<Step> steps_;
  int seen_idles_ = 0;
  std::optional<testing_support::ScratchDir> scratch_;
};

}  // namespace editor_test
