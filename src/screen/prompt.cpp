#include "screen/prompt.h"

#include <algorithm>
#include <string>

#include "screen/screen.h"

namespace orbdex {
namespace {

// The row shows the question as written while caption and answer stay
// clear of column 40, where a write would scroll the one-row window blank.
// A longer line (a long answer, or a caption that fills the row itself, as
// the delete question does from record 1,000,000 on) is shown as a view of
// 39 columns over caption and answer together, which follows the cursor:
// it moves on when the cursor would leave it on the right, so that typing
// at the end shows the last 39 characters with the cursor after them, and
// back by half a row when the cursor leaves it on the left, so that Home
// shows the caption's end before the answer.
class PromptLine {
 public:
  PromptLine(App& app, std::string_view caption, std::string_view answer)
      : app_(app), con_(app.console), caption_(caption), answer_(answer) {}

  std::string Run() {
    replaceDefault_ = true;
    MessageWindow(app_);
    con_.ClrScr();
    answerColumn_ = static_cast<int>(caption_.size()) + 1;
    cursorPos_ = 1;
    if (Fits()) {
      con_.GotoXY(1, 1);
      con_.Write(caption_);
      con_.Write(answer_);
      MoveCursor();
    } else {
      Redraw();
    }
    for (;;) {
      int code = ReadKeyCode(con_);
      // An emptied answer confirmed with Enter also returns the empty text, so the caller cannot
      // tell it from Esc.
      if (code == key::kEnter) return Finish(answer_.str());
      if (code == key::kEsc) return Finish({});
      Handle(code);
    }
  }

 private:
  // The columns a view shows text in; the cursor may stand one further,
  // after the last character.
  static constexpr int kViewWidth = 39;
  // Where the cursor lands when it leaves the view on the left.
  static constexpr int kBackTo = 19;

  int AnswerLength() const { return static_cast<int>(answer_.size()); }
  int LineLength() const { return static_cast<int>(caption_.size()) + AnswerLength(); }
  // The cursor's place in caption and answer together, from 0.
  int CursorIndex() const { return answerColumn_ + cursorPos_ - 2; }

  bool Fits() const { return LineLength() <= kViewWidth; }
  // Whether the row shows the question as written (no view), so that the
  // answer can be rewritten in place.
  bool Plain() const { return Fits() && plain_; }

  void MoveCursor() { con_.GotoXY(answerColumn_ + cursorPos_ - 1, 1); }

  // The whole row anew: the question as written when it fits, else the
  // view that holds the cursor.
  void Redraw() {
    con_.ClrScr();
    con_.GotoXY(1, 1);
    if (Fits()) {
      scroll_ = 0;
      plain_ = true;
      con_.Write(caption_);
      con_.Write(answer_);
      MoveCursor();
      return;
    }
    plain_ = false;
    const int length = LineLength();
    const int at = CursorIndex();
    // On a character the cursor shows it, so it stays in the view's columns;
    // after the last one it may stand in column 40.
    const int lastColumn = at < length ? kViewWidth - 1 : kViewWidth;
    if (at - scroll_ > lastColumn) scroll_ = at - lastColumn;
    if (at < scroll_) scroll_ = std::max(0, at - kBackTo);
    // No blank columns at the end while there is text before the view.
    scroll_ = std::min(scroll_, length - kViewWidth);
    const std::string line = caption_.str() + answer_.str();
    con_.Write(std::string_view(line).substr(static_cast<std::size_t>(scroll_), kViewWidth));
    con_.GotoXY(at - scroll_ + 1, 1);
  }

  // Rewrites the answer from its column, with a trailing blank when it shrank.
  void ShowAnswer(bool trailingBlank) {
    if (!Plain()) {
      Redraw();
      return;
    }
    con_.GotoXY(answerColumn_, 1);
    con_.Write(answer_);
    if (trailingBlank && answerColumn_ + AnswerLength() <= kViewWidth) con_.Write(" ");
    MoveCursor();
  }

  void Place() {
    if (Plain())
      MoveCursor();
    else
      Redraw();
  }

  void Handle(int code) {
    switch (code) {
      case key::kRight:
        replaceDefault_ = false;
        if (cursorPos_ <= AnswerLength()) {
          ++cursorPos_;
          Place();
        } else {
          Beep(app_);
        }
        return;
      case key::kLeft:
        replaceDefault_ = false;
        if (cursorPos_ > 1) {
          --cursorPos_;
          Place();
        } else {
          Beep(app_);
        }
        return;
      case key::kEnd:
        replaceDefault_ = false;
        cursorPos_ = AnswerLength() + 1;
        Place();
        return;
      case key::kHome:
        replaceDefault_ = false;
        cursorPos_ = 1;
        Place();
        return;
      case key::kBackspace:
        replaceDefault_ = false;
        if (cursorPos_ > 1) {
          --cursorPos_;
          answer_.erase(static_cast<std::size_t>(cursorPos_ - 1));
          ShowAnswer(true);
        }
        return;
      case key::kDel:
        replaceDefault_ = false;
        answer_.erase(static_cast<std::size_t>(cursorPos_ - 1));
        ShowAnswer(true);
        return;
      default: break;
    }
    if (code < 32 || code > 254) return;
    if (replaceDefault_) {
      answer_.clear();
      cursorPos_ = 1;
      scroll_ = 0;
      replaceDefault_ = false;
      // The caption alone on a cleared row, as written, when it fits;
      // else the view is drawn once the character is in.
      plain_ = Fits();
      if (plain_) {
        con_.GotoXY(1, 1);
        con_.Write(std::string(40, ' '));
        con_.GotoXY(1, 1);
        con_.Write(caption_);
      }
    }
    // A full answer keeps its 255 characters: the typed one is refused.
    if (answer_.size() >= LongText::kMax) {
      Beep(app_);
      return;
    }
    answer_.insert(static_cast<std::size_t>(cursorPos_ - 1), static_cast<char>(code));
    ++cursorPos_;
    ShowAnswer(false);
  }

  std::string Finish(std::string result) {
    MessageWindow(app_);
    con_.ClrScr();
    ShowTitleBar(app_);
    return result;
  }

  App& app_;
  Console& con_;
  LongText caption_;
  LongText answer_;
  int answerColumn_ = 1;
  int cursorPos_ = 1;
  int scroll_ = 0;  // the first character of caption and answer in the view
  bool plain_ = true;
  bool replaceDefault_ = true;
};

}  // namespace

std::string Prompt(App& app, std::string_view caption, std::string_view defaultAnswer) {
  return PromptLine(app, caption, defaultAnswer).Run();
}

}  // namespace orbdex
