// A test bed for the door's own modules: a scratch directory as the current
// directory, a fake clock and keyboard that both take pictures of the local screen
// (at each delay, and each time a key is read), a fresh session record and door state,
// and the local text window as DoorInit leaves it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/Handback.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"
#include "support/formats/BankRecords.h"
#include "support/platform/FakeClock.h"
#include "support/platform/RunToHalt.h"
#include "support/platform/ScratchDir.h"

namespace door_test {

// Rows 1-23 of a screen, each with its trailing blanks removed, one per line.
inline std::string WorkAreaText(const platform::screen::ScreenBuffer& screen = platform::screen::LocalScreen()) {
  std::string text;
  for (int row = 1; row <= 23; ++row) {
    std::string line = screen.RowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

// The cell where text first starts on rows 1-23, or nullopt.
struct CellPos {
  int col = 0;
  int row = 0;
};
inline std::optional<CellPos> FindOnScreen(
    std::string_view text, const platform::screen::ScreenBuffer& screen = platform::screen::LocalScreen()) {
  for (int row = 1; row <= 23; ++row) {
    const std::string line = screen.RowText(row);
    const std::string::size_type at = line.find(text);
    if (at != std::string::npos) return CellPos{static_cast<int>(at) + 1, row};
  }
  return std::nullopt;
}

inline uint8_t AttrAt(CellPos pos,
                      const platform::screen::ScreenBuffer& screen = platform::screen::LocalScreen()) {
  return screen.At(pos.col, pos.row).attr;
}

// The local screen at one moment.
struct ScreenShot {
  ScreenShot() : cells(platform::screen::LocalScreen()), text(WorkAreaText(cells)) {}
  bool Shows(std::string_view wanted) const { return text.find(wanted) != std::string::npos; }
  // The attribute where wanted starts; 0xFF when it is not on the screen.
  uint8_t AttrOf(std::string_view wanted) const {
    const std::optional<CellPos> pos = FindOnScreen(wanted, cells);
    return pos ? AttrAt(*pos, cells) : 0xFF;
  }
  platform::screen::ScreenBuffer cells;
  std::string text;
};

// A delay the program asked for, with the screen as it stood while it waited.
struct DelayShot {
  uint32_t ms = 0;
  ScreenShot screen;
};

class RecordingClock : public testing_support::FakeClock {
 public:
  void Delay(uint32_t ms) override {
    delays.push_back({ms, ScreenShot()});
    FakeClock::Delay(ms);
  }
  std::vector<DelayShot> delays;
};

// Keys for the program; each key read records the screen the caller was looking at.
class RecordingKeyboard : public platform::bios::KeySource {
 public:
  bool KeyPressed() override { return !keys_.empty(); }
  uint8_t ReadKey() override {
    if (keys_.empty()) return 0;
    screens.emplace_back();
    const uint8_t key = keys_.front();
    keys_.pop_front();
    if (on_key) on_key(key);
    return key;
  }
  // Runs as each key is read, to play what another node does meanwhile.
  std::function<void(uint8_t)> on_key;
  void Type(std::string_view text) {
    for (char c : text) keys_.push_back(static_cast<uint8_t>(c));
  }
  bool Empty() const { return keys_.empty(); }
  std::vector<ScreenShot> screens;

 private:
  std::deque<uint8_t> keys_;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// One record of minvault.dat: the length-prefixed name, HostWord and TimeStored.
inline std::vector<uint8_t> BankRecordBytes(std::string_view name, int16_t host_word, int16_t time_stored) {
  return testing_support::RecordBytes(name, host_word, time_stored);
}

inline int16_t WordAt(const std::vector<uint8_t>& bytes, std::size_t offset) {
  return static_cast<int16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

using testing_support::RunToHalt;

class DoorTestBed : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_dir_.emplace(true);
    scratch_ = scratch_dir_->Dir();
    ASSERT_FALSE(scratch_.empty());

    platform::clock::SetClock(&clock);
    platform::bios::SetLocalKeyboard(&keyboard);

    doorkit::Session = doorkit::SessionRecord{};
    doorkit::Session.UserName = "Test Caller";
    doorkit::Session.BbsName = "Sample BBS";
    const platform::clock::TimeOfDay now = clock.Now();
    doorkit::Session.StartTime = {now.hour, now.minute, now.second};
    door::AccountName = "TEST CALLER";
    door::RipOn = false;
    door::EventPending = false;
    door::QuitRequested = false;
    door::MaxStore = 0;
    door::NodePath.clear();
    door::NodeRecord = door::NodeRecordData{};
    door::BankRecord = door::BankRecordData{};
    door::RecordIndex = 0;
    door::Handback = door::handback::DefaultForms();
    door::StartHandback(true);

    platform::screen::TextWindow& crt = platform::screen::Crt();
    crt.Window(1, 1, 80, 25);
    crt.SetTextAttr(0x07);
    crt.ClrScr();
    crt.Window(1, 1, 80, 23);
    crt.SetBeepHandler([this] { ++beeps; });
    doorkit::ResetLocalInterpreter();
  }

  void TearDown() override {
    platform::screen::Crt().SetBeepHandler({});
    platform::bios::SetLocalKeyboard(nullptr);
    platform::clock::SetClock(nullptr);
    scratch_dir_.reset();
  }

  // A bank file holding the caller's record (and others before it), read the way the
  // door does at start-up.
  void MakeBank(int16_t time_stored, int records_before = 0) {
    std::vector<uint8_t> file;
    for (int i = 0; i < records_before; ++i) {
      const std::vector<uint8_t> other = BankRecordBytes("OTHER CALLER " + std::to_string(i), 7, 99);
      file.insert(file.end(), other.begin(), other.end());
    }
    const std::vector<uint8_t> mine = BankRecordBytes("Test Caller", 0x1234, time_stored);
    file.insert(file.end(), mine.begin(), mine.end());
    WriteBytes("minvault.dat", file);
    door::FindOrCreateAccount();
    door::ReadAccount();
  }

  int16_t StoredOnDisk(int record = 0) const {
    return testing_support::RecordAt(ReadBytes(scratch_ / "minvault.dat"), static_cast<std::size_t>(record)).TimeStored;
  }

  RecordingClock clock;
  RecordingKeyboard keyboard;
  int beeps = 0;
  std::filesystem::path scratch_;

 private:
  std::optional<testing_support::ScratchDir> scratch_dir_;
};

}  // namespace door_test
