// The farewell picture: the product's name in block letters with a shade shadow, in
// light blue, light green, light red and white on black, and the credit at the top
// right. Built by a constexpr function, so the 4000 bytes are compiled in.
#include "editor/ExitScreen.h"

#include <cstring>
#include <string_view>

#include "platform/tui/VirtualScreen.h"

namespace editor {
namespace {

constexpr int kGlyphRows = 5;

struct Glyph {
  int width;
  const char* rows[kGlyphRows];
};

// '#' is a full block; everything else is background.
constexpr Glyph kLetters[] = {
    {7, {"##   ##", "### ###", "## # ##", "##   ##", "##   ##"}},  // M
    {4, {"####", " ## ", " ## ", " ## ", "####"}},                 // I
    {7, {"##   ##", "###  ##", "## # ##", "##  ###", "##   ##"}},  // N
    {7, {"##   ##", "##   ##", "##   ##", " ## ## ", "  ###  "}},  // V
    {7, {" ##### ", "##   ##", "#######", "##   ##", "##   ##"}},  // A
    {7, {"##   ##", "##   ##", "##   ##", "##   ##", " ##### "}},  // U
    {7, {"##     ", "##     ", "##     ", "##     ", "#######"}},  // L
    {7, {"#######", "  ###  ", "  ###  ", "  ###  ", "  ###  "}},  // T
};
constexpr uint8_t kLetterColours[] = {0x09, 0x0A, 0x0C, 0x0F};

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kLightShade = 0xB0;
constexpr uint8_t kUpperHalf = 0xDF;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kBlackAttr = 0x0F;

constexpr int kNameTop = 7;
constexpr int kLetterGap = 2;

constexpr void Put(ScreenImage& image, int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 1 || col > platform::screen::kScreenCols || row < 1 || row > platform::screen::kScreenRows) return;
  const int index = ((row - 1) * platform::screen::kScreenCols + (col - 1)) * 2;
  image[static_cast<size_t>(index)] = ch;
  image[static_cast<size_t>(index) + 1] = attr;
}

constexpr void PutText(ScreenImage& image, int col, int row, std::string_view text, uint8_t attr) {
  for (char c : text) Put(image, col++, row, static_cast<uint8_t>(c), attr);
}

constexpr void PutCentred(ScreenImage& image, int row, std::string_view text, uint8_t attr) {
  PutText(image, (platform::screen::kScreenCols - static_cast<int>(text.size())) / 2 + 1, row, text, attr);
}

constexpr ScreenImage BuildExitScreen() {
  ScreenImage image{};
  for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
    for (int col = 1; col <= platform::screen::kScreenCols; ++col) Put(image, col, row, kBlank, kBlackAttr);
  }

  int name_width = 0;
  for (const Glyph& glyph : kLetters) name_width += glyph.width + kLetterGap;
  name_width -= kLetterGap;

  // Shadows first, one cell down and right of every block, so blocks cover them.
  for (int pass = 0; pass < 2; ++pass) {
    int left = (platform::screen::kScreenCols - name_width) / 2 + 1;
    int letter = 0;
    for (const Glyph& glyph : kLetters) {
      const uint8_t colour = kLetterColours[letter % 4];
      for (int r = 0; r < kGlyphRows; ++r) {
        for (int c = 0; c < glyph.width; ++c) {
          if (glyph.rows[r][c] != '#') continue;
          if (pass == 0) {
            Put(image, left + c + 1, kNameTop + r + 1, kLightShade, colour);
          } else {
            Put(image, left + c, kNameTop + r, kFullBlock, colour);
          }
        }
      }
      left += glyph.width + kLetterGap;
      ++letter;
    }
  }

  // A rule under the name in the four colours.
  for (int col = 6; col <= platform::screen::kScreenCols - 5; ++col) {
    Put(image, col, kNameTop + kGlyphRows + 2, kUpperHalf, kLetterColours[(col / 4) % 4]);
  }

  PutText(image, 45, 2, "MVEdit v4.1 - by the Minvault team", 0x0F);
  PutText(image, 45, 3, "bank editor for the time bank door", 0x09);
  PutCentred(image, 17, "Your callers' minutes, kept safe between calls.", 0x0A);
  PutCentred(image, 19, "Thank you for using MVEdit.", 0x0C);
  return image;
}

constexpr ScreenImage kExitScreen = BuildExitScreen();

}  // namespace

const ScreenImage& ExitScreenImage() { return kExitScreen; }

void ShowExitScreen() {
  platform::tui::VirtualScreen picture(kBlackAttr);
  std::memcpy(picture.Buffer().Bytes(), kExitScreen.data(), kExitScreen.size());
  picture.SlideOnto(platform::screen::LocalScreen(), 1, 1, platform::screen::kScreenCols,
                    platform::screen::kScreenRows, platform::tui::SlideEffect::kDownFromTop);
}

}  // namespace editor
