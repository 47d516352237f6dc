// What the editor draws: its texts and colours, the bottom line, the main box with
// the record fields, and the boxes that tell the sysop something or end the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/EditorBank.h"

namespace editor {

// Colours of the editor's screen (PC attributes).
constexpr uint8_t kBackgroundAttr = 0x0F;
constexpr uint8_t kBackgroundChar = 0xB2;  // dark shade
constexpr uint8_t kBottomLineAttr = 0x1F;
constexpr uint8_t kMainBorderAttr = 0x4C;
constexpr uint8_t kMainTitleAttr = 0x4E;
constexpr uint8_t kMainInteriorAttr = 0x44;
constexpr uint8_t kLabelAttr = 0x4F;
constexpr uint8_t kValueAttr = 0x40;
constexpr uint8_t kPromptAttr = 0x1F;
constexpr uint8_t kClearedAttr = 0x07;
constexpr int kBoxStyle = 3;

// The main box and the places of its fields.
constexpr int kMainLeft = 7, kMainTop = 10, kMainRight = 73, kMainBottom = 13;
constexpr int kNameCol = 20, kNameRow = 11;
constexpr int kTimeCol = 22, kTimeRow = 12;
constexpr int kLabelCol = 8;
// The prompt windows and the question window.
constexpr int kPromptLeft = 10, kPromptTop = 17, kPromptRight = 70, kPromptBottom = 19;

constexpr std::string_view kMainTitle = "Minvault Time Editor v4.1";
constexpr std::string_view kNameLabel = "User Name: ";
constexpr std::string_view kTimeLabel = "Time Stored: ";
constexpr std::string_view kVersionLine =
    "MVEdit v4.1  -  the bank editor of the Minvault time bank door";
constexpr std::string_view kCommandLine =
    "          <P>revious User, <N>ext User, <E>dit Time, <S>earch, <Q>uit";
constexpr std::string_view kEditHelpLine = "                         Input users new amount of time";
constexpr std::string_view kSearchHelpLine =
    "                       Input string to search for in name";
constexpr std::string_view kNoticeTitle = "Notice";

// Row 25 shows the text from column 1, the rest of the row blank, in 1Fh; it slides
// in from the right off a fresh virtual screen.
void ShowBottomLine(std::string_view text);

// The shaded background of the whole screen.
void DrawBackground();
// The main box with its two labels.
void DrawMainBox();
// The record in the two fields, in 40h over blanks.
void ShowRecord(const BankRecord& record);
// Blanks the fields in the interior colour before another record comes.
void BlankFields(const BankRecord& record);
void BlankTimeField();

// A message box acknowledged with Enter or Esc.
void ShowMessage(std::string_view title, const std::vector<std::string>& lines);
// A message box titled "Notice" with one line.
void ShowNotice(std::string_view line);

// A message box, then a cleared screen and the end of the program (exit code 0).
[[noreturn]] void EndWithBox(std::string_view title, const std::vector<std::string>& lines);
// The "Error!" box with one line, then the end of the program.
[[noreturn]] void EndWithError(std::string_view message);

// Strings are at most 255 characters.
std::string Cut255(std::string text);

}  // namespace editor
