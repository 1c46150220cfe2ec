#pragma once
// The screen frame: title bar, body, key bar, record display, messages.

#include <string_view>

#include "screen/app.h"

namespace orbdex {

enum HighlightState { HighlightOff, HighlightOn };

constexpr std::uint8_t kNormalAttr = 0x0F;
constexpr std::uint8_t kHighlightAttr = 0x70;
constexpr std::uint8_t kBlinkHighlightAttr = 0xF0;

void Highlight(App& app, HighlightState state);
// The title at the right of the title bar: the mode's, or "Wait" while busy.
std::string_view ModeTitle(const App& app);
// Long work starts: "Wait" in the title, the "Please Wait..." box shown.
void StartBusy(App& app);
void ShowTitleBar(App& app);
void ShowKeyBar(App& app);
void ClearBody(App& app, bool helpHeading);
// Makes `m` the current mode: its key bar and (unless it keeps the one
// shown) its title, both drawn.
void SetMode(App& app, Mode m);
void FlashMessage(App& app, std::string_view text);
// Reports a failed tested open (the file system's last result, or `code`)
// on row 1 and waits for a key; true when there was no failure.
bool CheckIo(App& app);
bool CheckIo(App& app, int code);
// One whole key: a character, or 300 + the scan code of an extended key.
KeyCode ReadKeyCode(Console& console);
void Beep(App& app);

// The message window: row 1, columns 1 to 40.
inline void MessageWindow(App& app) {
  app.console.Window(1, 1, 40, 1);
}

}  // namespace orbdex
