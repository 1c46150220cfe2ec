// Names beyond ASCII, names the host cannot take, and drive C's default place.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/dos_names.h"
#include "platform/text_file.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

// "ä" and "Ö" as code page 437 bytes (typed at a prompt) and as UTF-8.
constexpr const char* kTypedA = "k\x84se.dat";
constexpr const char* kUtf8A = "k\xc3\xa4se.dat";

class NamesTest : public ProgramTest {
 protected:
  FileSystem Fs(bool utf8) {
    DriveMap d;
    d.roots[2] = driveC_;
    FileSystem f(d, work_);
    f.SetUtf8Names(utf8);
    return f;
  }
  int OpenCode(FileSystem& f, const std::string& name) {
    TextFile t(f);
    t.OpenRead(name);
    return f.TakeResult();
  }
};

// Typed code page 437 letters name the host file by their UTF-8 under a
// UTF-8 locale; where only the file of the code page 437 bytes exists, that
// one is used; a name that is UTF-8 already is taken as it is.
TEST_F(NamesTest, TypedLettersAreUtf8OnTheHost) {
  FileSystem u = Fs(true);
  std::string p, host;
  // Nothing there yet: a new file is made under the UTF-8 name.
  ASSERT_EQ(u.Resolve(kTypedA, &p, &host), 0);
  EXPECT_EQ(p, work_ + "/" + kUtf8A);
  EXPECT_EQ(host, kUtf8A);
  {
    TextFile t(u);
    ASSERT_TRUE(t.Create(kTypedA));
    t.Close();
  }
  EXPECT_TRUE(Exists(kUtf8A));
  EXPECT_FALSE(Exists(kTypedA));
  EXPECT_EQ(OpenCode(u, kTypedA), 0);
  EXPECT_EQ(OpenCode(u, kUtf8A), 0);  // the host's own name, as the command line gives it

  // A file of an older version, named by the bytes: found while no UTF-8 one exists.
  WriteFile("\x94l.dat", "old");
  ASSERT_EQ(u.Resolve("\x94l.dat", &p, &host), 0);
  EXPECT_EQ(p, work_ + "/\x94l.dat");
  EXPECT_EQ(host, "\x94l.dat");
  WriteFile("\xc3\xb6l.dat", "new");
  ASSERT_EQ(u.Resolve("\x94l.dat", &p, &host), 0);
  EXPECT_EQ(p, work_ + "/\xc3\xb6l.dat");  // the UTF-8 one first

  // Folders on the way too, found case-blind; the drive and separators stay as given.
  fs::create_directories(driveC_ + "/Caf\xc3\xa9");
  ASSERT_EQ(u.Resolve("c:\\caf\x82\\x.dat", &p, &host), 0);
  EXPECT_EQ(p, driveC_ + "/Caf\xc3\xa9/x.dat");
  EXPECT_EQ(host, "c:\\caf\xc3\xa9\\x.dat");

  // Outside UTF-8, the bytes are the name.
  FileSystem b = Fs(false);
  ASSERT_EQ(b.Resolve(kTypedA, &p, &host), 0);
  EXPECT_EQ(p, work_ + "/" + kTypedA);
  EXPECT_EQ(host, kTypedA);
}

// The 255 bytes the program keeps are the host's: typed letters whose UTF-8
// is longer are a name too long for the host, with a code of its own.
TEST_F(NamesTest, TheLimitCountsTheHostsBytes) {
  FileSystem u = Fs(true);
  std::string p;
  const std::string fits(127, '\x84');     // 254 bytes in UTF-8
  const std::string tooLong(128, '\x84');  // 256 bytes in UTF-8
  EXPECT_EQ(u.Resolve(fits, &p), 0);
  EXPECT_EQ(u.Resolve(tooLong, &p), exitcode::kNameTooLong);
  EXPECT_EQ(OpenCode(u, tooLong), exitcode::kNameTooLong);
  EXPECT_EQ(Fs(false).Resolve(tooLong, &p), 0);  // 128 bytes as they are
  // The host's own limits: a part past 255 bytes, and a symlink loop; each
  // with a code of its own, neither "path not found" (3) nor 2 or 5.
  FileSystem b = Fs(false);
  EXPECT_EQ(OpenCode(b, std::string(300, 'x')), exitcode::kNameTooLong);
  ASSERT_EQ(::symlink("loop-b", Path("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", Path("loop-b").c_str()), 0);
  EXPECT_EQ(OpenCode(b, "loop-a"), exitcode::kSymlinkLoop);
  EXPECT_EQ(OpenCode(b, "loop-a/x"), exitcode::kSymlinkLoop);
  {
    TextFile t(b);
    EXPECT_FALSE(t.Create("loop-a"));
    EXPECT_EQ(b.TakeResult(), exitcode::kSymlinkLoop);
  }
  for (int code : {exitcode::kNameTooLong, exitcode::kSymlinkLoop}) {
    EXPECT_NE(code, 2);
    EXPECT_NE(code, 3);
    EXPECT_NE(code, 5);
    EXPECT_TRUE(code < 100 || code >= 150) << code;
    EXPECT_STREQ(ResultCodeText(code), "Other");
  }
}

// The title bar shows a host name by its code page 437 letters.
TEST_F(NamesTest, ShownNames) {
  FileSystem u = Fs(true);
  EXPECT_EQ(u.ShownName(kUtf8A), kTypedA);
  EXPECT_EQ(u.ShownName(kTypedA), kTypedA);  // typed letters as they are
  EXPECT_EQ(u.ShownName("cards.dat"), "cards.dat");
  // No code page 437 letter: "?"; nor a glyph that is a control byte (♪ is CR).
  EXPECT_EQ(u.ShownName("\xd0\x96uk\xe2\x99\xaa.dat"), "?uk?.dat");
  EXPECT_EQ(u.ShownName("\xf0\x9f\x98\x80"), "?");
  // Outside UTF-8 every name is its bytes.
  EXPECT_EQ(Fs(false).ShownName(kUtf8A), kUtf8A);
}

// Drive C: ORBDEX_DRIVE_C, else $XDG_DATA_HOME/orbdex/C (an absolute path
// only) unless only the old place ~/.local/share/orbdex/C holds drive C.
TEST_F(NamesTest, DriveCUnderXdgDataHome) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"HOME", {}}, {"ORBDEX_DRIVE_C", {}}, {"XDG_DATA_HOME", {}}};
  for (auto& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v;
  ::unsetenv("ORBDEX_DRIVE_C");
  const std::string home = root_ + "/home", xdg = root_ + "/xdg";
  const std::string old = home + "/.local/share/orbdex/C", place = xdg + "/orbdex/C";
  ::setenv("HOME", home.c_str(), 1);

  const struct {
    const char* xdg;  // null: not set
    bool oldExists, placeExists;
    std::string expected;
  } cases[] = {
      {nullptr, false, false, old},
      {"", false, false, old},
      {"relative/data", false, false, old},  // only an absolute path counts
      {"ABS", false, false, place},
      {"ABS", true, false, old},  // only the old place holds drive C: kept
      {"ABS", true, true, place},
      {"ABS", false, true, place},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    fs::remove_all(xdg);
    if (c.oldExists) fs::create_directories(old);
    if (c.placeExists) fs::create_directories(place);
    if (!c.xdg)
      ::unsetenv("XDG_DATA_HOME");
    else
      ::setenv("XDG_DATA_HOME", std::string(c.xdg) == "ABS" ? xdg.c_str() : c.xdg, 1);
    DriveMap d = DriveMap::FromEnvironment();
    EXPECT_EQ(d.roots[2], c.expected) << (c.xdg ? c.xdg : "(unset)") << c.oldExists << c.placeExists;
    EXPECT_TRUE(d.defaultDriveC);
    MakeDefaultDriveC(d);
    EXPECT_TRUE(fs::is_directory(c.expected + "/_DAT"));
  }
  // Without a home, the XDG place still is one.
  ::unsetenv("HOME");
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(DriveMap::FromEnvironment().roots[2], place);

  for (auto& s : saved)
    if (s.value)
      ::setenv(s.name, s.value->c_str(), 1);
    else
      ::unsetenv(s.name);
}

}  // namespace
}  // namespace orbdex::test
