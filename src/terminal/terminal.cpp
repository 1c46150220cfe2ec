#include "terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "platform/cp437.h"

namespace orbdex {
namespace {

volatile std::sig_atomic_t gHangUp = 0;
volatile std::sig_atomic_t gBreak = 0;

void OnHangUp(int) {
  gHangUp = 1;
}
void OnBreak(int) {
  gBreak = 1;
}

void InstallSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // A hang-up or a request to terminate: nobody is there to press a key.
  sa.sa_handler = OnHangUp;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // An interrupt from outside is a user break, as Ctrl-C is.
  sa.sa_handler = OnBreak;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
}

// Key sequences that some terminals send and their terminfo entry misses.
void DefineExtraKeys() {
  static const struct {
    const char* seq;
    int code;
  } extra[] = {
      {"\033[[A", KEY_F(1)},
      {"\033[[B", KEY_F(2)},
      {"\033[[C", KEY_F(3)},
      {"\033[[D", KEY_F(4)},
      {"\033[[E", KEY_F(5)},
      {"\033[11~", KEY_F(1)},
      {"\033[12~", KEY_F(2)},
      {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},
      {"\033[15~", KEY_F(5)},
      {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},
      {"\033OR", KEY_F(3)},
      {"\033OS", KEY_F(4)},
      {"\033[1~", KEY_HOME},
      {"\033[4~", KEY_END},
      {"\033[7~", KEY_HOME},
      {"\033[8~", KEY_END},
      {"\033[H", KEY_HOME},
      {"\033[F", KEY_END},
      {"\033OH", KEY_HOME},
      {"\033OF", KEY_END},
      {"\033[Z", KEY_BTAB},
      {"\033[A", KEY_UP},
      {"\033[B", KEY_DOWN},
      {"\033[C", KEY_RIGHT},
      {"\033[D", KEY_LEFT},
      {"\033OA", KEY_UP},
      {"\033OB", KEY_DOWN},
      {"\033OC", KEY_RIGHT},
      {"\033OD", KEY_LEFT},
      {"\033[2~", KEY_IC},
      {"\033[3~", KEY_DC},
      {"\033[5~", KEY_PPAGE},
      {"\033[6~", KEY_NPAGE},
      // VT220 and xterm function keys, for terminal types that lack them.
      {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},
      {"\033[19~", KEY_F(8)},
      {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)},
      {"\033[23~", KEY_F(11)},
      {"\033[24~", KEY_F(12)},
  };
  for (const auto& k : extra) define_key(k.seq, k.code);
}

// The console's scan code for a curses key, or -1 for none (a resize).
int ScanCode(int k) {
  if (k >= KEY_F(1) && k <= KEY_F(10)) return 59 + (k - KEY_F(1));
  if (k == KEY_F(11)) return 133;
  if (k == KEY_F(12)) return 134;
  if (k >= KEY_F(13) && k <= KEY_F(22)) return 84 + (k - KEY_F(13));  // Shift-F1..F10
  if (k >= KEY_F(25) && k <= KEY_F(34)) return 94 + (k - KEY_F(25));  // Ctrl-F1..F10
  switch (k) {
    case KEY_HOME:
    case KEY_A1: return 71;
    case KEY_UP: return 72;
    case KEY_PPAGE:
    case KEY_A3: return 73;
    case KEY_LEFT: return 75;
    case KEY_B2: return 76;
    case KEY_RIGHT: return 77;
    case KEY_END:
    case KEY_C1: return 79;
    case KEY_DOWN: return 80;
    case KEY_NPAGE:
    case KEY_C3: return 81;
    case KEY_IC: return 82;
    case KEY_DC: return 83;
    case KEY_BTAB: return 15;
    case KEY_RESIZE: return -1;
    default: return 0xC0 + (k & 0x3F);  // a key of its own that no mode acts on
  }
}

short CursesColor(int dos, int colorCount) {
  static const short base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  short c = base[dos & 7];
  if ((dos & 8) && colorCount >= 16) c = static_cast<short>(c + 8);
  return c;
}

}  // namespace

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::Open(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "this program needs a terminal";
    return nullptr;
  }
  std::setlocale(LC_ALL, "");
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) {
    const char* term = std::getenv("TERM");
    *error = std::string("unknown terminal type ") + (term ? term : "(TERM is not set)");
    return nullptr;
  }
  std::unique_ptr<TerminalFrontEnd> fe(new TerminalFrontEnd);
  fe->open_ = true;
  fe->utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  typeahead(-1);
  DefineExtraKeys();
  if (has_colors()) {
    start_color();
    fe->colors_ = true;
    fe->colorCount_ = COLORS;
  }
  InstallSignals();
  return fe;
}

TerminalFrontEnd::~TerminalFrontEnd() {
  Close();
}

void TerminalFrontEnd::Close() {
  if (!open_) return;
  open_ = false;
  endwin();
}

void TerminalFrontEnd::Present(const Console& con, bool force) {
  int rows = std::min(LINES, Console::kRows);
  int cols = std::min(COLS, Console::kCols);
  if (rows != shownRows_ || cols != shownCols_) force = true;
  if (force) {
    shown_.assign(static_cast<std::size_t>(Console::kRows * Console::kCols), Cell{0, 0});
    shownRows_ = rows;
    shownCols_ = cols;
    clearok(stdscr, TRUE);
    erase();
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const Cell& c = con.At(x + 1, y + 1);
      Cell& s = shown_[static_cast<std::size_t>(y * Console::kCols + x)];
      if (!force && s.ch == c.ch && s.attr == c.attr) continue;
      s = c;
      int fg = c.attr & 0x0F, bg = (c.attr >> 4) & 0x07;
      bool blink = c.attr & 0x80;
      attr_t a = blink ? A_BLINK : A_NORMAL;
      short pair = 0;
      if (colors_) {
        int keyed = (fg << 8) | bg;
        auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](auto& p) { return p.first == keyed; });
        if (it != pairs_.end()) {
          pair = it->second;
        } else if (static_cast<int>(pairs_.size()) + 1 < COLOR_PAIRS) {
          pair = static_cast<short>(pairs_.size() + 1);
          init_pair(pair, CursesColor(fg, colorCount_), CursesColor(bg, colorCount_));
          pairs_.emplace_back(keyed, pair);
        }
      } else if (bg != 0) {
        a |= A_REVERSE;
      }
      if (utf8_) {
        wchar_t w[2] = {static_cast<wchar_t>(cp437::ToUnicode(c.ch)), 0};
        cchar_t cc;
        setcchar(&cc, w, a, pair, nullptr);
        mvadd_wch(y, x, &cc);
      } else {
        mvaddch(y, x,
                static_cast<chtype>(static_cast<unsigned char>(cp437::ToAscii(c.ch))) | a | COLOR_PAIR(pair));
      }
    }
  }
  int cx = con.CursorX() - 1, cy = con.CursorY() - 1;
  if (cx < cols && cy < rows) move(cy, cx);
  refresh();
  lastPresent_ = Clock::now();
}

void TerminalFrontEnd::Translate(int status, unsigned int ch, const Console& con) {
  if (status == KEY_CODE_YES) {
    if (static_cast<int>(ch) == KEY_BACKSPACE) {
      queue_.push_back({KeyEvent::Kind::Char, 8});
    } else if (static_cast<int>(ch) == KEY_ENTER) {
      queue_.push_back({KeyEvent::Kind::Char, 13});
    } else if (int scan = ScanCode(static_cast<int>(ch)); scan >= 0) {
      queue_.push_back({KeyEvent::Kind::Extended, static_cast<unsigned char>(scan)});
    } else {
      Present(con, true);  // a resize redraws and is no key
    }
    return;
  }
  if (ch == 3) {
    // Ctrl-C breaks at once; what was typed before it is dropped with it.
    queue_.clear();
    breakSeen_ = true;
    return;
  }
  if (ch == 127 || ch == 8) {
    queue_.push_back({KeyEvent::Kind::Char, 8});
  } else if (ch == 10 || ch == 13) {
    queue_.push_back({KeyEvent::Kind::Char, 13});
  } else if (ch < 128) {
    if (ch != 0) queue_.push_back({KeyEvent::Kind::Char, static_cast<unsigned char>(ch)});
  } else if (!utf8_ && ch < 256) {
    queue_.push_back({KeyEvent::Kind::Char, static_cast<unsigned char>(ch)});  // a byte, as typed
  } else if (auto b = cp437::FromUnicode(static_cast<char32_t>(ch))) {
    queue_.push_back({KeyEvent::Kind::Char, *b});
  }
}

bool TerminalFrontEnd::Drain(const Console& con) {
  bool any = false;
  for (;;) {
    wint_t ch = 0;
    int status = wget_wch(stdscr, &ch);
    if (status == ERR) return any;
    any = true;
    Translate(status, static_cast<unsigned int>(ch), con);
  }
}

void TerminalFrontEnd::Pump(const Console& con, int timeoutMs) {
  if (gBreak) {
    gBreak = 0;
    queue_.clear();
    breakSeen_ = true;
  }
  if (gHangUp) inputGone_ = true;
  if (Drain(con) || timeoutMs < 0) return;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs);
  if (r > 0) {
    bool got = Drain(con);
    // Readable but nothing to read: the terminal has gone.
    if (!got && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) inputGone_ = true;
  }
  if (gHangUp) inputGone_ = true;
}

KeyEvent TerminalFrontEnd::WaitKey(const Console& con) {
  Present(con, false);
  for (;;) {
    if (breakSeen_) {
      breakSeen_ = false;
      return {KeyEvent::Kind::Interrupted, 0, Interrupt::Break};
    }
    if (!queue_.empty()) {
      KeyEvent ev = queue_.front();
      queue_.pop_front();
      return ev;
    }
    if (inputGone_) return {KeyEvent::Kind::Interrupted, 0, Interrupt::HangUp};
    Pump(con, 200);
    Present(con, false);
  }
}

Interrupt TerminalFrontEnd::PendingInterrupt(const Console& con) {
  auto now = Clock::now();
  if (now - lastPoll_ < std::chrono::milliseconds(20)) return Interrupt::None;
  lastPoll_ = now;
  Pump(con, -1);
  // Long work shows its progress while it runs, not only at the next key.
  if (now - lastPresent_ >= std::chrono::milliseconds(50)) Present(con, false);
  if (!breakSeen_) return Interrupt::None;
  breakSeen_ = false;
  return Interrupt::Break;
}

void TerminalFrontEnd::Beep() {
  ::beep();
}

void TerminalFrontEnd::Delay(const Console& con, int milliseconds) {
  Present(con, false);
  auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Keys typed meanwhile wait in the queue; a resize still redraws.
  while (Clock::now() < until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (inputGone_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(left));
      break;
    }
    Pump(con, static_cast<int>(std::min<long long>(left, 100)));
  }
}

}  // namespace orbdex
