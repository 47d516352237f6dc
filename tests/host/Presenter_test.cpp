// The console without a terminal: the presenter declines, its calls are harmless, and
// early sysop text goes to standard error as UTF-8 and into the screen buffer.
#include "host/console/Presenter.h"
#include "platform/bios/Cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/screen/EarlyConsole.h"

namespace {

// Points standard output and standard error at a pipe for the life of the object, so
// the code under test sees no terminal, and collects what was written.
class CapturedOutput {
 public:
  CapturedOutput() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    if (dup2(fds_[1], STDOUT_FILENO) < 0 || dup2(fds_[1], STDERR_FILENO) < 0) ADD_FAILURE() << "dup2";
  }
  ~CapturedOutput() {
    Restore();
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string Text() {
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }
  void Restore() {
    if (saved_out_ < 0) return;
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_out_ = -1;
  int saved_err_ = -1;
};

TEST(HeadlessConsoleTest, PresenterDeclinesWithoutATerminalAndItsCallsAreHarmless) {
  CapturedOutput output;
  EXPECT_FALSE(host::console::PresenterStart());
  EXPECT_FALSE(host::console::PresenterActive());
  host::console::PresenterRefresh();
  host::console::PresenterSuspend();
  host::console::PresenterResume();
  platform::bios::SetCursorVisible(false);
  platform::bios::SetCursorVisible(true);
  host::console::PresenterBeep();
  host::console::PresenterStop();
  host::console::PresenterStop();
  EXPECT_EQ(host::console::StartupVideoMode(), 3);
  output.Restore();
  EXPECT_EQ(output.Text(), "") << "no terminal control codes without a terminal";
}

TEST(HeadlessConsoleTest, EarlyTextIsUtf8OnStandardErrorAndOnTheScreen) {
  platform::screen::LocalScreen().Fill(' ', 0x07);
  platform::screen::Crt().Window(1, 1, 80, 25);
  CapturedOutput output;
  platform::screen::ConsoleEarlyWrite("\a\a\xfe ERROR: \xc9\xcd\xbb!\r\n");
  output.Restore();
  EXPECT_EQ(output.Text(), "\a\a\xE2\x96\xA0 ERROR: \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97!\r\n");
  EXPECT_EQ(platform::screen::LocalScreen().RowText(1).substr(0, 14), "\xfe ERROR: \xc9\xcd\xbb! ");
  EXPECT_EQ(platform::screen::Crt().WhereY(), 2);
  EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
}

}  // namespace
