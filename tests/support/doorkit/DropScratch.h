// Test help for the drop-file readers: a scratch directory for the drop files,
// drop files written line by line (or byte by byte), the committed sample drop files,
// and a reader run that reports whether it ended the program and with which message.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doorkit/Session.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"
#include "support/platform/RunToHalt.h"
#include "support/platform/ScratchDir.h"
#include "support/platform/ScreenConsole.h"

namespace testing_support {

class DropScratch {
 public:
  const std::filesystem::path& Dir() const { return scratch_.Dir(); }
  // The directory as the configuration names it: ending in a backslash.
  std::string DropPath() const { return Dir().string() + "\\"; }
  // The drop directory as the kit's messages name it: the host path, slash-ended.
  std::string MessageDir() const { return Dir().string() + "/"; }

  void WriteBytes(const std::string& name, const std::string& bytes) const { ScratchDir::Write(Dir() / name, bytes); }
  void WriteLines(const std::string& name, const std::vector<std::string>& lines,
                  const std::string& line_end = "\r\n") const {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + line_end;
    WriteBytes(name, bytes);
  }

 private:
  ScratchDir scratch_;
};

inline std::filesystem::path DropFixtureDir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "drop";
}

// The lines of a committed sample drop file (CR LF line ends).
inline std::vector<std::string> DropFixtureLines(const std::string& name) {
  std::ifstream in(DropFixtureDir() / name, std::ios::binary);
  if (!in) ADD_FAILURE() << "missing fixture " << name;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct ReaderOutcome {
  std::optional<int> exit_code;  // set when the reader ended the program
  std::string screen;            // the whole local screen, row after row
};

// A fresh session pointing at drop_path and a blank local screen, then the reader,
// whose messages land on that screen.
inline ReaderOutcome RunDropReader(void (*reader)(), const std::string& drop_path) {
  const ScopedScreenConsole console;
  doorkit::Session = doorkit::SessionRecord{};
  doorkit::Session.DropPath = drop_path;
  platform::screen::TextWindow& crt = platform::screen::Crt();
  crt.SetTextAttr(7);
  crt.Window(1, 1, 80, 25);
  crt.ClrScr();
  ReaderOutcome outcome;
  outcome.exit_code = RunToHalt(reader);
  for (int row = 1; row <= platform::screen::kScreenRows; ++row)
    outcome.screen += platform::screen::LocalScreen().RowText(row);
  return outcome;
}

}  // namespace testing_support
