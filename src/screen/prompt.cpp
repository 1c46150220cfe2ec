/*
 * Edits a one-line answer in the message window until Enter or Esc. Run reads the keys and passes
 * the others to Handle, which changes the answer and the cursor and then redraws through
 * ShowAnswer or Place. Both ask Fits whether to use the plain row or the scrolled slice, so the
 * answer and cursorPos_ have to be updated before the call. Finish gives row 1 back to the title
 * bar.
 */
#include "screen/prompt.h"

#include "screen/screen.h"

namespace orbdex {
namespace {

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
  int AnswerLength() const { return static_cast<int>(answer_.size()); }

  // The answer is drawn as the plain row while caption and answer stay clear
  // of column 40, where a write would scroll the one-row window blank. A
  // longer answer is shown as a slice that keeps the cursor in sight.
  bool Fits() const { return scroll_ == 0 && answerColumn_ - 1 + AnswerLength() <= 39; }
  // With a caption of 22 characters the answer starts at column 23 and the view is 17 wide,
  // columns 23 to 39.
  int ViewWidth() const { return 40 - answerColumn_; }

  void Redraw() {
    int width = ViewWidth();
    if (width < 1) {  // a caption that fills the row leaves no room for a view
      scroll_ = 0;
      con_.GotoXY(1, 1);
      con_.Write(caption_);
      con_.Write(answer_);
      MoveCursor();
      return;
    }
    int at = cursorPos_ - 1;
    // Scrolls just far enough to show the cursor: with a width of 17, a cursor behind 18
    // characters (at = 18) turns scroll_ 0 into 2.
    if (at < scroll_) scroll_ = at;
    if (at > scroll_ + width - 1) scroll_ = at - width + 1;
    // When the answer shrinks, the slice moves back to fill the view: 17 characters in a width of
    // 17 turn scroll_ 2 into 1.
    if (AnswerLength() - scroll_ < width - 1 && scroll_ > 0)
      scroll_ = std::max(0, std::min(at, AnswerLength() - width + 1));
    con_.ClrScr();
    con_.GotoXY(1, 1);
    con_.Write(caption_);
    con_.Write(
        std::string_view(answer_).substr(static_cast<std::size_t>(scroll_), static_cast<std::size_t>(width)));
    con_.GotoXY(answerColumn_ + cursorPos_ - 1 - scroll_, 1);
  }

  void MoveCursor() { con_.GotoXY(answerColumn_ + cursorPos_ - 1, 1); }

  // Rewrites the answer from its column, with a trailing blank when it shrank.
  void ShowAnswer(bool trailingBlank) {
    if (!Fits()) {
      Redraw();
      return;
    }
    con_.GotoXY(answerColumn_, 1);
    con_.Write(answer_);
    if (trailingBlank && answerColumn_ + AnswerLength() <= 39) con_.Write(" ");
    MoveCursor();
  }

  void Place() {
    if (Fits())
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
    // Extended keys start at 300, so those without a case above end here, as do control
    // characters.
    if (code < 32 || code > 254) return;
    // The first typed character replaces the whole default, unless one of the editing keys above
    // came before it, even one that only beeped.
    if (replaceDefault_) {
      answer_.clear();
      cursorPos_ = 1;
      scroll_ = 0;
      replaceDefault_ = false;
      // The plain path of ShowAnswer(false) erases nothing, so the rest of a longer default would
      // stay on the row without this.
      con_.GotoXY(1, 1);
      con_.Write(std::string(40, ' '));
      con_.GotoXY(1, 1);
      con_.Write(caption_);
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
  // Counts from 1 to the answer's length plus 1, where a typed character is appended.
  int cursorPos_ = 1;
  // The number of leading answer characters hidden to the left of the view.
  int scroll_ = 0;
  bool replaceDefault_ = true;
};

}  // namespace

std::string Prompt(App& app, std::string_view caption, std::string_view defaultAnswer) {
  return PromptLine(app, caption, defaultAnswer).Run();
}

}  // namespace orbdex
