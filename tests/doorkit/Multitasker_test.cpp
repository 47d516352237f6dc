// Multitasker detection order and the release of each multitasker, against fake DOS
// and BIOS services that play DESQview, Windows and OS/2.
#include "doorkit/Multitasker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/multitask/MultitaskServices.h"
#include "support/platform/FakeClock.h"

namespace {

// Plays the DOS and BIOS services so that detection and release run without a real multitasker.
// Each override logs its call as a short string in calls, while desqview, windows_al and version
// decide what the queries answer. The fixture installs one instance before each test; the table
// tests set its answers, run detection, and then compare either the number found or the log.
class FakeDos : public platform::multitask::MultitaskServices {
 public:
  bool desqview = false;
  uint8_t windows_al = 0x00;
  platform::multitask::DosVersion version{5, 0};
  std::vector<std::string> calls;

  uint8_t DosSetDate(uint8_t al, uint16_t cx, uint16_t dx) override {
    calls.push_back("setdate");
    // All three register values must match, and desqview be set, for the zero answer; otherwise
    // FFh comes back, which detection must take as no DESQview.
    const bool desq_query = al == 0x01 && cx == 0x4445 && dx == 0x5351;
    return desqview && desq_query ? 0x00 : 0xFF;
  }
  platform::multitask::DosVersion GetDosVersion() override {
    calls.push_back("version");
    return version;
  }
  uint8_t Multiplex(uint16_t ax) override {
    calls.push_back("int2f:" + Hex(ax));
    // Only AX 1600h gets windows_al. The release call 1680h gets zero but is logged all the same.
    return ax == 0x1600 ? windows_al : 0x00;
  }
  void Int15(uint16_t ax) override { calls.push_back("int15:" + Hex(ax)); }
  void Os2IdleHalt() override { calls.push_back("hlt35ca"); }
  void ReleaseWithoutMultitasker() override { calls.push_back("plain"); }

 private:
  static std::string Hex(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
  }
};

class MultitaskerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doorkit::ResetMultitasker();
    platform::multitask::SetServices(&dos);
  }
  void TearDown() override {
    // The services point at a member of this fixture, so they are taken out before it is
    // destroyed.
    platform::multitask::SetServices(nullptr);
    doorkit::ResetMultitasker();
  }
  FakeDos dos;
};

struct DetectCase {
  const char* name;
  bool desqview;
  uint8_t windows_al;
  uint8_t dos_major;
  uint8_t dos_minor;
  int16_t expected;
};

TEST_F(MultitaskerTest, DetectsInOrderDesqviewWindowsOs2) {
  const DetectCase cases[] = {
      {"plain DOS", false, 0x00, 5, 0, 0},
      {"DESQview wins over Windows", true, 0x03, 5, 0, 1},
      {"Windows AL 03h", false, 0x03, 5, 0, 2},
      {"Windows AL 04h", false, 0x04, 5, 0, 2},
      {"Windows AL 01h absent", false, 0x01, 5, 0, 0},
      {"Windows AL 02h absent", false, 0x02, 5, 0, 0},
      {"Windows AL 80h absent", false, 0x80, 5, 0, 0},
      {"Windows AL FFh absent", false, 0xFF, 5, 0, 0},
      {"OS/2 20.00", false, 0x00, 20, 0, 3},
      {"OS/2 20.30", false, 0x00, 20, 30, 4},
      {"Windows before OS/2", false, 0x03, 20, 30, 2},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the number kept from the row before, so CurrentMultitasker cannot pass on a stale
    // value.
    doorkit::ResetMultitasker();
    dos.desqview = c.desqview;
    dos.windows_al = c.windows_al;
    dos.version = {c.dos_major, c.dos_minor};
    EXPECT_EQ(doorkit::DetectMultitasker(), c.expected);
    EXPECT_EQ(doorkit::CurrentMultitasker(), c.expected);
  }
}

TEST_F(MultitaskerTest, DesqviewFoundAsksNothingFurther) {
  dos.desqview = true;
  ASSERT_EQ(doorkit::DetectMultitasker(), 1);
  // The whole log is compared, so a version or Windows query after the DESQview answer would fail
  // here.
  EXPECT_EQ(dos.calls, std::vector<std::string>{"setdate"});
}

struct ReleaseCase {
  const char* name;
  bool desqview;
  uint8_t windows_al;
  // The minor number comes before the major here, the reverse of DetectCase: a row ending 10, 20
  // plays version 20.10.
  uint8_t dos_minor;
  uint8_t dos_major;
  std::vector<std::string> release_calls;
};

TEST_F(MultitaskerTest, ReleaseCarriesOutTheFoundMultitaskersAction) {
  const ReleaseCase cases[] = {
      {"none", false, 0x00, 0, 5, {"plain"}},
      {"DESQview", true, 0x00, 0, 5, {"int15:101A", "int15:1000", "int15:1025"}},
      {"Windows", false, 0x03, 0, 5, {"int2f:1680"}},
      {"OS/2 low minor", false, 0x00, 0, 20, {"int2f:1680"}},
      {"OS/2 high minor", false, 0x00, 10, 20, {"hlt35ca"}},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    doorkit::ResetMultitasker();
    dos.desqview = c.desqview;
    dos.windows_al = c.windows_al;
    dos.version = {c.dos_major, c.dos_minor};
    doorkit::DetectMultitasker();
    // Drops the queries logged by detection, leaving only what the release itself calls.
    dos.calls.clear();
    doorkit::ReleaseTimeSlice();
    EXPECT_EQ(dos.calls, c.release_calls);
  }
}

TEST_F(MultitaskerTest, HostServicesReportNoneAndReleaseByIdling) {
  // With no fake installed the host's own services answer: detection finds 0, and a release is one
  // idle of 55 ms on the fake clock.
  platform::multitask::SetServices(nullptr);
  EXPECT_EQ(doorkit::DetectMultitasker(), 0);
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock installed(clock);
  doorkit::ReleaseTimeSlice();
  EXPECT_EQ(clock.Idles(), 1);
  EXPECT_EQ(clock.ElapsedMs(), 55) << "one timer tick";
}

}  // namespace
