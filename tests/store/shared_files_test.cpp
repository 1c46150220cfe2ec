// DataFiles shared with other users and refused by the system: a save by a
// member of the file's group keeps what the file carries (owner where it
// may, group, mode, ACL, extended attributes); a user who may only read
// the file never locks out its owner; writes the system refuses although
// the checks before them passed (a sticky folder, an append-only file, a
// bind mount) are Error 5 with nothing changed, and the program goes on.
// Other users are real users (setgroups, setgid, setuid in a child, as
// setpriv does); a case is skipped where that cannot be done.

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/writers_lock.h"
#include "store/lock.h"
#include "support/in_child.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

namespace fs = std::filesystem;

const char* const kRefused = "Error 5:No File access-Press <ESC>";

constexpr uid_t kOwner = 4100;  // the file's owner
constexpr uid_t kSaver = 4200;  // a member of the file's group
constexpr gid_t kGroup = 4300;  // the file's group
constexpr gid_t kSaversOwnGroup = 4400;

// The figures, printed once for the robustness table.
struct Figures {
  int kept = 0, cases = 0, refused = 0, ended = 0;
  ~Figures() {
    std::cout << "permissions cases kept: " << kept << " of " << cases << "\n";
    std::cout << "refused writes that ended the program: " << ended << " of " << refused << "\n";
  }
};
Figures gFigures;

// A POSIX ACL as the kernel keeps it in system.posix_acl_access: the
// owner rw, user kOwner + 1 rw, the group rw, the mask rw, others r.
std::string Acl() {
  std::string a;
  auto u32 = [&a](std::uint32_t v) { a.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&a](std::uint16_t v) { a.append(reinterpret_cast<const char*>(&v), 2); };
  auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    u16(tag);
    u16(perm);
    u32(id);
  };
  u32(2);
  entry(0x01, 6, 0xFFFFFFFF);  // the owner
  entry(0x02, 6, kOwner + 1);  // a named user
  entry(0x04, 6, 0xFFFFFFFF);  // the group
  entry(0x10, 6, 0xFFFFFFFF);  // the mask
  entry(0x20, 4, 0xFFFFFFFF);  // others
  return a;
}

std::string Attribute(const std::string& path, const char* name) {
  char buf[512];
  ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? std::string("(none)") : std::string(buf, static_cast<std::size_t>(n));
}

// Becomes `uid` with these groups, the first the primary one.
bool Become(uid_t uid, const std::vector<gid_t>& groups) {
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(groups[0]) == 0 && ::setuid(uid) == 0;
}

class SharedFilesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to be other users";
    // Everyone may pass through and write the folders (the EnvironmentFile
    // included); the DataFile's own permissions are each case's.
    for (const std::string& d : {root_, work_, driveC_, driveC_ + "/_DAT"}) ::chmod(d.c_str(), 0777);
  }
  void Open(const std::string& bytes) {
    WriteFile("r.dat", bytes);
    WriteEnv("r.dat");
    ::chmod(EnvPath().c_str(), 0666);
  }
  static std::string Two() { return DataFileBytes({Rec10({"r1"}), Rec10({"r2"})}); }
};

// Owner, group, mode, the ACL and an extended attribute across a save (a
// delete), by root and by a member of the file's group who is not its
// owner: the group is kept whenever the saver belongs to it, the owner
// where the saver may set it (root), the mode and the attributes always.
TEST_F(SharedFilesTest, ASaveKeepsWhatTheFileCarries) {
  const struct {
    const char* name;
    bool asRoot;
  } savers[] = {{"root", true}, {"a member of the file's group", false}};
  for (const auto& s : savers) {
    SCOPED_TRACE(s.name);
    Open(Two());
    const std::string path = Path("r.dat");
    ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    const bool acl = ::setxattr(path.c_str(), "system.posix_acl_access", Acl().data(), Acl().size(), 0) == 0;
    const bool xattr = ::setxattr(path.c_str(), "user.orbdex.note", "kept", 4, 0) == 0;
    const std::string aclBefore = Attribute(path, "system.posix_acl_access");
    ChildResult r = InChild([&] {
      if (!s.asRoot && !Become(kSaver, {kSaversOwnGroup, kGroup})) return std::string("cannot");
      Run(Keys().Right().F(7).Enter().Mark("deleted").F(10));
      return Row(At("deleted"), 1);
    });
    if (r.out == "cannot") GTEST_SKIP() << "cannot become another user here";
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.out, "r.dat            1/1              Browse");
    ASSERT_EQ(ReadFile("r.dat"), DataFileBytes({Rec10({"r1"})}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    auto count = [](bool kept) {
      ++gFigures.cases;
      if (kept) ++gFigures.kept;
      return kept;
    };
    EXPECT_TRUE(count(st.st_gid == kGroup)) << "group " << st.st_gid;
    EXPECT_TRUE(count(st.st_mode % 010000 == 0664)) << std::oct << "mode " << st.st_mode;
    if (s.asRoot) {
      EXPECT_TRUE(count(st.st_uid == kOwner)) << "owner " << st.st_uid;
    } else {
      EXPECT_EQ(st.st_uid, kSaver);  // a user may give nobody else a file
    }
    if (acl) {
      EXPECT_TRUE(count(Attribute(path, "system.posix_acl_access") == aclBefore));
    }
    if (xattr) {
      EXPECT_TRUE(count(Attribute(path, "user.orbdex.note") == "kept"));
    }
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

// Takes `cap` from this process's capabilities (root without it stays
// root for everything else).
bool DropCapability(int cap) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const std::uint32_t bit = 1u << (cap % 32);
  data[cap / 32].effective &= ~bit;
  data[cap / 32].permitted &= ~bit;
  data[cap / 32].inheritable &= ~bit;
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Who saves, and what mode, owner and group the saved file then has.
struct SetIdCase {
  const char* name;
  mode_t before;
  enum { kRoot, kRootWithoutChown, kUser } saver;
  std::vector<gid_t> groups;  // a user's
  mode_t after;
  uid_t owner;
  gid_t group;
};

class SetIdBitsTest : public SharedFilesTest {
 protected:
  // The DataFile kOwner's and kGroup's with mode `c.before`; the saver
  // deletes a record.
  void Check(const SetIdCase& c) {
    SCOPED_TRACE(c.name);
    // The case before ended its program at _exit, as a killed one, and
    // left its lock file (of another mode, which a saver of this case may
    // not open); no program holds it.
    for (const auto& e : std::filesystem::directory_iterator(work_))
      if (IsLockFileName(e.path().filename().string())) std::filesystem::remove(e.path());
    Open(Two());
    const std::string path = Path("r.dat");
    ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, c.before);
    ChildResult r = InChild([&] {
      if (c.saver == SetIdCase::kUser && !Become(kSaver, c.groups)) return std::string("cannot");
      if (c.saver == SetIdCase::kRootWithoutChown) {
        // Without the right, a file of its own cannot be given away.
        UniqueFd probe(::open(Path("probe").c_str(), O_WRONLY | O_CREAT, 0600));
        if (!DropCapability(CAP_CHOWN) || !probe ||
            ::fchown(probe.get(), kOwner, static_cast<gid_t>(-1)) == 0)
          return std::string("cannot");
      }
      Run(Keys().Right().F(7).Enter().Mark("deleted").F(10));
      return Row(At("deleted"), 1);
    });
    std::remove(Path("probe").c_str());
    if (r.out == "cannot") GTEST_SKIP() << "cannot be that saver here";
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.out, "r.dat            1/1              Browse");
    ASSERT_EQ(ReadFile("r.dat"), DataFileBytes({Rec10({"r1"})})) << "no save";
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ++gFigures.cases;
    if ((st.st_mode & 07777) == c.after) ++gFigures.kept;
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << "mode " << (st.st_mode & 07777);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_TRUE(LeftoverTemps().empty());
  }
};

// The set-user-ID and set-group-ID bits across a save (a delete). Changing
// a file's owner or group clears them, so the mode is set after both; and a
// bit goes where its owner or group could not be kept, for it would pass to
// the saver's (a set-user-ID file of root's, from root without the right to
// give files away). The files are executable: only there does a change of
// owner clear the bits.
TEST_F(SetIdBitsTest, KeptOnlyWithTheirOwnerAndGroup) {
  const SetIdCase cases[] = {
      {"root", 06755, SetIdCase::kRoot, {}, 06755, kOwner, kGroup},
      {"root, set-group-ID alone", 02775, SetIdCase::kRoot, {}, 02775, kOwner, kGroup},
      {"root without CAP_CHOWN", 06755, SetIdCase::kRootWithoutChown, {}, 00755, 0, ::getegid()},
      {"a user outside the file's group",
       06777,
       SetIdCase::kUser,
       {kSaversOwnGroup},
       00777,
       kSaver,
       kSaversOwnGroup},
  };
  for (const SetIdCase& c : cases) Check(c);
}

// A member of the file's group keeps the group, so set-group-ID stays;
// set-user-ID goes with the owner it cannot keep.
TEST_F(SetIdBitsTest, AGroupMemberKeepsSetGroupId) {
  Check({"a member of the file's group",
         06775,
         SetIdCase::kUser,
         {kSaversOwnGroup, kGroup},
         02775,
         kSaver,
         kGroup});
}

// A process of its own running `body`, with what it returns sent back
// through `out` (read with ReadAll).
pid_t Spawn(int out[2], const std::function<std::string()>& body) {
  if (::pipe(out) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    ::close(out[0]);
    std::string s = body();
    if (::write(out[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) ::_exit(1);
    ::_exit(0);
  }
  ::close(out[1]);
  return pid;
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

void Signal(int fd) {
  char c = 1;
  if (::write(fd, &c, 1) != 1) ::_exit(6);
}
void WaitFor(int fd) {
  char c;
  if (::read(fd, &c, 1) != 1) ::_exit(7);
}

// A user who may only read the DataFile holds no lock: its owner opens the
// file meanwhile and writes it. A move that then finds the file changed
// reads it anew. When the file becomes writable to the reader, its first
// write takes the lock first, after the change check: the owner holds it,
// so the write is refused and nothing changes.
TEST_F(SharedFilesTest, AReaderLocksNobodyOutAndLocksBeforeItsFirstWrite) {
  Open(Two());
  const std::string path = Path("r.dat");
  ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  int opened[2], go[2], ownerDone[2], ownerEnd[2];
  for (int* p : {opened, go, ownerDone, ownerEnd}) ASSERT_EQ(::pipe(p), 0);
  int readerOut[2], ownerOut[2];
  pid_t reader = Spawn(readerOut, [&] {
    if (!Become(kSaver, {kSaversOwnGroup})) return std::string("cannot");
    betweenKeys = [&](int n) {
      if (n == 0) {
        Signal(opened[1]);
        WaitFor(go[0]);
      }
    };
    Run(Keys().Mark("open").Right().Mark("moved").F(8).Mark("f8").Esc().Mark("after").F(10));
    std::string rows;
    for (const char* m : {"open", "moved", "f8", "after"}) rows += Row(At(m), 1) + "\n";
    return rows;
  });
  char c;
  const bool readerOpened = ::read(opened[0], &c, 1) == 1;
  pid_t owner = -1;
  if (readerOpened) {
    owner = Spawn(ownerOut, [&] {
      Run(Keys().F(8).Mark("f8").F(10));
      // Its App, and so its lock, lives on while the reader tries.
      ::chmod(path.c_str(), 0666);
      Signal(ownerDone[1]);
      WaitFor(ownerEnd[0]);
      return Row(At("f8"), 1);
    });
    WaitFor(ownerDone[0]);
    Signal(go[1]);
  }
  const std::string readerRows = ReadAll(readerOut[0]);
  ::waitpid(reader, nullptr, 0);
  std::string ownerRow;
  if (owner > 0) {
    Signal(ownerEnd[1]);
    ownerRow = ReadAll(ownerOut[0]);
    ::waitpid(owner, nullptr, 0);
  }
  for (int* p : {opened, go, ownerDone, ownerEnd}) {
    ::close(p[0]);
    ::close(p[1]);
  }
  if (readerRows == "cannot") GTEST_SKIP() << "cannot become another user here";
  ASSERT_TRUE(readerOpened);
  EXPECT_EQ(ownerRow, "r.dat            3/3              Browse");
  EXPECT_EQ(readerRows,
            "r.dat            1/2              Browse\n"
            "r.dat            2/3              Browse\n" +
                std::string(kRefused) + "\nr.dat            2/3              Browse\n");
  EXPECT_EQ(ReadFile("r.dat"), DataFileBytes({Rec10({"r1"}), Rec10({"r2"}), Repeat(0xFE, 9)}));
}

// Writes the system refuses although every check before them passes: each
// rewrite reports Error 5, changes nothing, and the program goes on (an
// append is no rewrite and is allowed where the system allows it).
TEST_F(SharedFilesTest, WritesTheSystemRefusesChangeNothingAndTheProgramGoesOn) {
  const struct {
    const char* name;
    // Sets the case up in a child (its mounts and user its own); false
    // where it cannot be done here.
    std::function<bool(const std::string& dir)> setUp;
  } refusals[] = {
      {"a sticky folder: the file is another user's",
       [](const std::string& dir) {
         return ::chmod(dir.c_str(), 01777) == 0 && ::chown((dir + "/r.dat").c_str(), kOwner, kGroup) == 0 &&
                ::chmod((dir + "/r.dat").c_str(), 0666) == 0 && Become(kSaver, {kSaversOwnGroup});
       }},
      {"an append-only file (chattr +a)",
       [](const std::string& dir) {
         UniqueFd fd(::open((dir + "/r.dat").c_str(), O_RDONLY));
         int flags = 0;
         if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
         flags |= FS_APPEND_FL;
         return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
       }},
      {"a bind mount on the DataFile (rename gives EBUSY)",
       [this](const std::string& dir) {
         WriteFile(dir + "/../mounted.dat", ReadFile(dir + "/r.dat"));
         return PrivateMounts() && ::mount((dir + "/../mounted.dat").c_str(), (dir + "/r.dat").c_str(),
                                           nullptr, MS_BIND, nullptr) == 0;
       }},
  };
  const struct {
    const char* name;
    Keys keys;
  } rewrites[] = {
      {"delete", Keys().F(7).Enter()},
      {"edit save", Keys().F(9).Text("e").F(2)},
      {"leaving Layout", Keys().F(2).F(10)},
      {"sort", Keys().Right().F(6).F(6).Enter()},
  };
  const std::string dir = Path("shared");
  for (const auto& f : refusals) {
    for (const auto& w : rewrites) {
      SCOPED_TRACE(std::string(f.name) + ", " + w.name);
      fs::create_directories(dir);
      const std::string data = DataFileBytes({Rec10({"b"}), Rec10({"a"})});
      WriteFile(dir + "/r.dat", data);
      WriteEnv(dir + "/r.dat");
      ::chmod(EnvPath().c_str(), 0666);
      ChildResult r = InChild([&] {
        if (!f.setUp(dir)) return std::string("cannot");
        int code = Run(Keys(w.keys).Mark("refused").Esc().Mark("after").Right().Mark("going on").F(8).F(10));
        std::string out = Row(At("refused"), 1) + "\n" + Row(At("after"), 1).substr(34) + "\n" +
                          Row(At("going on"), 4) + "\n" + std::to_string(code) + "\n";
        // Back as it was, so that the test can clean up.
        UniqueFd fd(::open((dir + "/r.dat").c_str(), O_RDONLY));
        int flags = 0;
        if (fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL)) {
          flags &= ~FS_APPEND_FL;
          (void)::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
        }
        return out + (LeftoverTemps(dir).empty() ? "no temporary file" : "a temporary file left");
      });
      if (r.out == "cannot") {
        std::cout << "not tried here: " << f.name << "\n";
        fs::remove_all(dir);
        break;
      }
      ++gFigures.refused;
      if (!r.finished || r.out.find("\n0\n") == std::string::npos) ++gFigures.ended;
      EXPECT_TRUE(r.finished);
      // Error 5, Browse mode, the program going on (F8 then appends where
      // the system allows an append), and nothing of the rewrite done.
      EXPECT_EQ(r.out, std::string(kRefused) + "\nBrowse\nField 1: a\n0\nno temporary file");
      const std::string now = ReadFile(dir + "/r.dat");
      EXPECT_TRUE(now == data || now == data + Repeat(0xFE, 9) + "\r\n");
      fs::remove_all(dir);
    }
  }
}

}  // namespace
}  // namespace orbdex::test
