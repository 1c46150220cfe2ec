// The prompt line's editing keys.

#include "screen/prompt.h"

#include "platform/exit.h"
#include "screen/screen.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

// Asks single questions with scripted keys and checks the answer together with what the user saw:
// row 1, the cursor and the beeps. Ask builds a fresh front end, console and app for a question,
// so cases share no state. The answer is what Prompt returns, while row and cursor are those of
// the last key request, before the closing key acts; Esc after abc therefore gives an empty answer
// with Q:abc on the row.
struct PromptRun {
  std::string answer;
  std::string row;  // row 1 while the last key was awaited... and after
  int cursorX = 0;
  int beeps = 0;
};

// Asks one question with the keys given, Enter appended unless the keys end
// it themselves; the row and cursor are those before the closing key.
PromptRun Ask(const std::string& caption, const std::string& def, Keys keys) {
  HeadlessFrontEnd fe;
  fe.Push(keys);
  Console con(fe);
  FileSystem files(DriveMap{}, "/");
  App app(con, files, ProgramModes());
  app.state.titleMode = Mode::Browse;
  PromptRun r;
  try {
    r.answer = Prompt(app, caption, def);
  } catch (const ProgramExit&) {
    // A text that no case expects, so a session end inside Prompt shows up as a mismatch where the
    // answer is checked.
    r.answer = "<no answer>";
  }
  const auto& last = fe.snapshots().back();
  r.row = RightTrim(last.text[0].substr(0, 40));
  r.cursorX = last.cursorX;
  r.beeps = fe.beeps();
  EXPECT_EQ(ModeTitle(app), "Browse");
  return r;
}

// The caption takes two columns, so the answer starts at column 3 and the cursor can go one past
// its end, column 5 for ab. Typing first replaces the default; after a cursor key the default is
// text to edit, so Right then X makes aXb.
TEST(Prompt, Keys) {
  const struct {
    const char* name;
    std::string def;
    Keys keys;
    std::string answer, row;
    int cursorX, beeps;
  } cases[] = {
      {"Enter keeps the default", "y", Keys().Enter(), "y", "Q:y", 3, 0},
      {"Esc gives nothing", "y", Keys().Text("abc").Esc(), "", "Q:abc", 6, 0},
      {"typing replaces the default", "y", Keys().Text("n").Enter(), "n", "Q:n", 4, 0},
      {"Home then typing inserts in front", "yes", Keys().Home().Text("ab").Enter(), "abyes", "Q:abyes", 5,
       0},
      {"End then typing appends", "yes", Keys().End().Text("ab").Enter(), "yesab", "Q:yesab", 8, 0},
      {"empty default, Enter", "", Keys().Enter(), "", "Q:", 3, 0},
      {"Backspace at the first position", "ab", Keys().Backspace().Enter(), "ab", "Q:ab", 3, 0},
      {"Left at the first position beeps", "ab", Keys().Left().Enter(), "ab", "Q:ab", 3, 1},
      {"Right one past the end, then beeps", "ab", Keys().Right().Right().Right().Enter(), "ab", "Q:ab", 5,
       1},
      {"Del past the end removes nothing", "ab", Keys().End().Del().Enter(), "ab", "Q:ab", 5, 0},
      {"Del under the cursor", "abc", Keys().Right().Del().Enter(), "ac", "Q:ac", 4, 0},
      {"Backspace in the middle", "abc", Keys().End().Left().Backspace().Enter(), "ac", "Q:ac", 4, 0},
      {"function keys and Tab do nothing", "ab", Keys().F(1).F(10).Tab().Up().PgDn().Enter(), "ab", "Q:ab", 3,
       0},
      {"a cursor key keeps the default for editing", "ab", Keys().Right().Text("X").Enter(), "aXb", "Q:aXb",
       5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromptRun r = Ask("Q:", c.def, c.keys);
    EXPECT_EQ(r.answer, c.answer);
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.cursorX, c.cursorX);
    EXPECT_EQ(r.beeps, c.beeps);
  }
}

TEST(Prompt, FirstTypedKeyClearsTheOldDefaultFromTheRow) {
  PromptRun r = Ask("Confirm: Delete record #3 (y/n)? ", "y", Keys().Text("n").Esc());
  EXPECT_EQ(r.row, "Confirm: Delete record #3 (y/n)? n");
  // Two typed letters stand where eleven were; without clearing, the row would read
  // Find:abNGDEFAULT.
  r = Ask("Find:", "LONGDEFAULT", Keys().Text("ab").Esc());
  EXPECT_EQ(r.row, "Find:ab");
}

TEST(Prompt, LongAnswerStaysReadable) {
  // 22 + 30 characters would run past column 40: the row shows the part of
  // the answer around the cursor instead of scrolling blank.
  std::string path = "/home/someone/cards/people.dat";
  PromptRun r = Ask("Filename for New File:", "", Keys().Text(path).Esc());
  // The 22-column caption leaves 17 columns to use, 23 to 39. With the cursor behind the last
  // character it needs one of them, so 16 characters show; after Home the cursor stands on a
  // character and 17 fit.
  EXPECT_EQ(r.row, "Filename for New File:" + path.substr(path.size() - 16));
  EXPECT_EQ(r.cursorX, 39);
  r = Ask("Filename for New File:", "", Keys().Text(path).Home().Esc());
  EXPECT_EQ(r.row, "Filename for New File:" + path.substr(0, 17));
  EXPECT_EQ(r.cursorX, 23);
  r = Ask("Filename for New File:", "", Keys().Text(path).Enter());
  EXPECT_EQ(r.answer, path);
  // Shortened again, it is the plain row once more.
  r = Ask("Filename for New File:", path, Keys().End().Backspace(13).Home().Esc());
  // 30 - 13 = 17 characters are left, just enough to show whole.
  EXPECT_EQ(r.row, "Filename for New File:" + path.substr(0, 17));
}

TEST(Prompt, AnswerHoldsAtMost255Characters) {
  PromptRun r = Ask("Q:", "", Keys().Text(std::string(260, 'x')).Enter());
  EXPECT_EQ(r.answer, std::string(255, 'x'));
  // One beep for each of the 260 - 255 characters refused.
  EXPECT_EQ(r.beeps, 5);
}

}  // namespace
}  // namespace orbdex::test
