#pragma once
// The screen frame: title bar, body, key bar, record display, messages.

#include <string_view>

#include "state/app.h"

namespace orbdex {

enum HighlightState { HighlightOff, HighlightOn };

constexpr std::uint8_t kNormalAttr = 0x0F;
constexpr std::uint8_t kHighlightAttr = 0x70;
constexpr std::uint8_t kBlinkHighlightAttr = 0xF0;

void Highlight(App& app, HighlightState state);
void ShowTitleBar(App& app);
void ShowKeyBar(App& app);
void ClearBody(App& app, bool helpHeading);
void ShowRecord(App& app);
void SetMode(App& app, Mode m);
void FlashMessage(App& app, std::string_view text);
bool CheckIo(App& app);
void Beep(App& app);

// The message window: row 1, columns 1 to 40.
inline void MessageWindow(App& app) {
  app.console.Window(1, 1, 40, 1);
}

}  // namespace orbdex
