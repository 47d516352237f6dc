// Chat between sysop and caller: split screen for ANSI callers, running text otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

void ChatMode();

// Makes F10 on the local keyboard open chat, unless chat already runs; the kit's
// start-up calls it.
void RegisterChatKey();

// True while the split form runs with ANSI sequences of its own (see Repaint.h), so
// a repaint from within chat keeps the panes' colours.
bool ChatSpeaksAnsi();

// Plain form: writes one character, moving a word that reaches column 80 whole to the
// next line.
void ChatPutChar(char ch);
// Split form: scrolls the sysop's pane (colour 15) or the caller's pane (colour 11) so
// that its last four rows become its first four.
void ChatScroll(int16_t colour);
// Split form: given the 79 characters of a full pane line and the character that did
// not fit, erases the unfinished last word from the screen and gives in fragment the
// text that starts the next line.
void ChatWrapWord(std::string_view line, std::string& fragment, char ch);

}  // namespace doorkit
