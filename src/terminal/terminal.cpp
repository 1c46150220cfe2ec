#include "terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include "platform/cp437.h"

namespace orbdex {
namespace {

// What the signal handlers saw; they do nothing else. gEnded holds the
// first of SIGHUP and SIGTERM.
volatile std::sig_atomic_t gEnded = 0;
volatile std::sig_atomic_t gBreak = 0;
volatile std::sig_atomic_t gResized = 0;

void OnEnd(int sig) {
  if (gEnded == 0) gEnded = sig;
}
void OnBreak(int) {
  gBreak = 1;
}
void OnResize(int) {
  gResized = 1;
}

constexpr int kSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH};

void InstallSignals() {
  struct sigaction sa {};
  // Each handler runs with the others held back, so gEnded keeps the first.
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  // A hang-up or a request to terminate: nobody is there to press a key.
  sa.sa_handler = OnEnd;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // An interrupt from outside is a user break, as Ctrl-C is.
  sa.sa_handler = OnBreak;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  // A file-size limit (ulimit -f) then fails the write with EFBIG, which
  // ends the program as a full disk does, its files whole, instead of
  // killing it with the terminal left raw.
  sigaction(SIGXFSZ, &sa, nullptr);
}

// The terminfo keys, beside the common sequences the decoder knows already.
void DefineTerminfoKeys(KeyDecoder* decoder) {
  static const struct {
    const char* cap;
    KeyEvent key;
  } caps[] = {
      {"kf1", {KeyEvent::Kind::Extended, 59}},   {"kf2", {KeyEvent::Kind::Extended, 60}},
      {"kf3", {KeyEvent::Kind::Extended, 61}},   {"kf4", {KeyEvent::Kind::Extended, 62}},
      {"kf5", {KeyEvent::Kind::Extended, 63}},   {"kf6", {KeyEvent::Kind::Extended, 64}},
      {"kf7", {KeyEvent::Kind::Extended, 65}},   {"kf8", {KeyEvent::Kind::Extended, 66}},
      {"kf9", {KeyEvent::Kind::Extended, 67}},   {"kf10", {KeyEvent::Kind::Extended, 68}},
      {"kf11", {KeyEvent::Kind::Extended, 133}}, {"kf12", {KeyEvent::Kind::Extended, 134}},
      {"khome", {KeyEvent::Kind::Extended, 71}}, {"ka1", {KeyEvent::Kind::Extended, 71}},
      {"kcuu1", {KeyEvent::Kind::Extended, 72}}, {"kpp", {KeyEvent::Kind::Extended, 73}},
      {"ka3", {KeyEvent::Kind::Extended, 73}},   {"kcub1", {KeyEvent::Kind::Extended, 75}},
      {"kb2", {KeyEvent::Kind::Extended, 76}},   {"kcuf1", {KeyEvent::Kind::Extended, 77}},
      {"kend", {KeyEvent::Kind::Extended, 79}},  {"kc1", {KeyEvent::Kind::Extended, 79}},
      {"kcud1", {KeyEvent::Kind::Extended, 80}}, {"knp", {KeyEvent::Kind::Extended, 81}},
      {"kc3", {KeyEvent::Kind::Extended, 81}},   {"kich1", {KeyEvent::Kind::Extended, 82}},
      {"kdch1", {KeyEvent::Kind::Extended, 83}}, {"kcbt", {KeyEvent::Kind::Extended, 15}},
      {"kent", {KeyEvent::Kind::Char, 13}},
  };
  for (const auto& c : caps) {
    const char* s = tigetstr(c.cap);
    if (s && s != reinterpret_cast<char*>(-1)) decoder->Define(s, c.key);
  }
}

int EscapeDelay() {
  if (const char* env = std::getenv("ESCDELAY")) {
    char* end = nullptr;
    long ms = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && ms >= 0 && ms <= 10000) return static_cast<int>(ms);
  }
  return 25;
}

short CursesColor(int dos, int colorCount) {
  static const short base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  short c = base[dos & 7];
  if ((dos & 8) && colorCount >= 16) c = static_cast<short>(c + 8);
  return c;
}

}  // namespace

bool TerminalFrontEnd::Usable(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "this program needs a terminal";
    return false;
  }
  std::setlocale(LC_ALL, "");
  const char* termEnv = std::getenv("TERM");
  std::string term = termEnv && *termEnv ? termEnv : "";
  // Look the terminal up before newterm(), which starts writing to it.
  int found = 0;
  if (term.empty() || setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
    *error = term.empty() ? "TERM is not set" : "unknown terminal type " + term;
    return false;
  }
  const char* cup = tigetstr("cup");
  bool placesCursor = cup && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!placesCursor) {
    *error = "the terminal type " + term + " cannot place the cursor";
    return false;
  }
  return true;
}

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::Open(std::string* error) {
  if (!Usable(error)) return nullptr;
  const char* termEnv = std::getenv("TERM");
  std::string term = termEnv ? termEnv : "";
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) {
    *error = "unknown terminal type " + term;
    return nullptr;
  }
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::unique_ptr<TerminalFrontEnd> fe(new TerminalFrontEnd(utf8, EscapeDelay()));
  fe->open_ = true;
  raw();
  noecho();
  nonl();
  // The keys' application mode, which their terminfo strings are written
  // for; endwin() switches it back.
  keypad(stdscr, TRUE);
  typeahead(-1);
  // All eight bits of every byte, without asking the terminal for its own
  // meta mode (which would send Alt keys as bytes above 127).
  termios tio{};
  if (tcgetattr(STDIN_FILENO, &tio) == 0) {
    tio.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
    tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    tcsetattr(STDIN_FILENO, TCSANOW, &tio);
  }
  DefineTerminfoKeys(&fe->decoder_);
  // NO_COLOR (no-color.org) set to anything but the empty text: no colour
  // at all, the highlight drawn in reverse video as on a monochrome terminal.
  const char* noColor = std::getenv("NO_COLOR");
  if (has_colors() && !(noColor && *noColor)) {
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

KeyDecoder::Millis TerminalFrontEnd::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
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

void TerminalFrontEnd::Take(const std::vector<KeyEvent>& keys) {
  for (const KeyEvent& k : keys) {
    if (k.kind == KeyEvent::Kind::Interrupted) {
      // Ctrl-C breaks at once; what was typed before it is dropped with it.
      queue_.clear();
      breakSeen_ = true;
    } else {
      queue_.push_back(k);
    }
  }
}

void TerminalFrontEnd::TakeSignals(const Console& con) {
  if (int sig = gEnded) End(sig == SIGHUP ? Interrupt::HangUp : Interrupt::Terminate);
  if (gBreak) {
    gBreak = 0;
    queue_.clear();
    breakSeen_ = true;
  }
  if (gResized) {
    gResized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    if (final_ != Interrupt::HangUp) Present(con, true);  // a resize redraws and is no key
  }
}

void TerminalFrontEnd::ReadInput() {
  std::vector<KeyEvent> keys;
  char buf[1024];
  // What is there now, in a few reads at most: a paste need not be read whole.
  for (int reads = 0; reads < 64; ++reads) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), Now(), &keys);
      if (static_cast<std::size_t>(n) < sizeof buf) break;
      pollfd more{STDIN_FILENO, POLLIN, 0};
      if (::poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) break;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      End(Interrupt::HangUp);  // end of input, or the terminal is gone (EIO)
      break;
    } else {
      break;
    }
  }
  Take(keys);
}

void TerminalFrontEnd::Pump(const Console& con, int timeoutMs) {
  TakeSignals(con);
  if (final_ == Interrupt::HangUp) return;  // nothing more to read
  // The signals are held back from the last look at their flags until the
  // wait starts, so that one arriving in between cuts the wait short.
  sigset_t held, old;
  sigemptyset(&held);
  for (int s : kSignals) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &old);
  if (gEnded || gBreak || gResized) timeoutMs = 0;
  if (int left = decoder_.MsToDeadline(Now()); left >= 0) timeoutMs = std::min(timeoutMs, left);
  timespec ts{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = ::ppoll(&p, 1, &ts, &old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (r > 0) {
    if (p.revents & POLLIN) {
      ReadInput();
    } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      End(Interrupt::HangUp);
    }
  }
  std::vector<KeyEvent> keys;
  decoder_.Tick(Now(), &keys);  // a lone Esc, once the escape delay is over
  Take(keys);
  TakeSignals(con);
}

KeyEvent TerminalFrontEnd::WaitKey(const Console& con) {
  for (bool first = true;; first = false) {
    if (final_ != Interrupt::None) {
      finalReported_ = true;
      return {KeyEvent::Kind::Interrupted, 0, final_};
    }
    if (breakSeen_) {
      breakSeen_ = false;
      return {KeyEvent::Kind::Interrupted, 0, Interrupt::Break};
    }
    if (!queue_.empty()) {
      KeyEvent ev = queue_.front();
      queue_.pop_front();
      return ev;
    }
    if (first) Present(con, false);
    Pump(con, 1000);
    if (final_ == Interrupt::None) Present(con, false);
  }
}

Interrupt TerminalFrontEnd::PendingInterrupt(const Console& con) {
  TakeSignals(con);
  auto now = Clock::now();
  if (now - lastPoll_ >= std::chrono::milliseconds(20)) {
    lastPoll_ = now;
    Pump(con, 0);
    // Long work shows its progress while it runs, not only at the next key.
    if (final_ != Interrupt::HangUp && now - lastPresent_ >= std::chrono::milliseconds(50))
      Present(con, false);
  }
  if (final_ != Interrupt::None && !finalReported_) {
    finalReported_ = true;
    return final_;
  }
  if (!breakSeen_) return Interrupt::None;
  breakSeen_ = false;
  return Interrupt::Break;
}

void TerminalFrontEnd::Beep() {
  if (final_ != Interrupt::HangUp) ::beep();
}

void TerminalFrontEnd::Delay(const Console& con, int milliseconds) {
  Present(con, false);
  auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Keys typed meanwhile wait in the queue; a resize still redraws. An
  // interrupt ends the wait: the program has to act on it now.
  while (final_ == Interrupt::None && !breakSeen_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    Pump(con, static_cast<int>(std::min<long long>(left, 100)));
  }
}

}  // namespace orbdex
