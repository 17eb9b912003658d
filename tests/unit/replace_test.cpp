// Saving over every kind of target: one table, each row a set-up, who saves (root, or the
// unprivileged user), and the file expected afterwards. Every row checks the bytes, owner, mode, link
// count and extended attribute of the file that matters, the other names of a hard-linked file, the
// decoy files that must stay untouched, and that no temporary file is left.
#include "messages.h"
#include "save/replace.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <grp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

constexpr uid_t kUser = 65534;  // the unprivileged user who saves in the "user" rows
constexpr gid_t kUserGroup = 65534;
constexpr uid_t kOther = 65533;  // a third user, owner of files the saver does not own
constexpr gid_t kOtherGroup = 65533;

const std::string kOld = "old content\n";
const std::string kNew = "new content\n";
const std::string kDecoy = "decoy\n";
const char kAttribute[] = "user.nfd";
const char kAcl[] = "system.posix_acl_access";
const std::string kAttributeValue = "kept";

enum class Saver { Root, User };

// The file that matters after the save, looked at without following a link.
struct Expected {
    mode_t mode;  // file type and permission bits; 0: nothing may be there
    uid_t uid;
    gid_t gid;
    nlink_t links;
    bool attribute;  // still carries user.nfd ("kept"), as the old file did
};

std::string attributeOf(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

std::string aclOf(const std::string& path) { return attributeOf(path, kAcl); }

// One row's files, under its own folder; undone at the end of the row.
class Scene {
public:
    explicit Scene(const fs::path& folder) : m_folder(folder) { fs::create_directory(folder); }
    ~Scene()
    {
        for (auto mount = m_mounts.rbegin(); mount != m_mounts.rend(); ++mount)
            ::umount2(mount->c_str(), MNT_DETACH);
        if (m_home)
            ::setenv("HOME", m_home->c_str(), 1);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::string operator/(const std::string& relative) const
    {
        return relative.front() == '/' ? relative : (m_folder / relative).string();
    }

    void folder(const std::string& relative, mode_t mode = 0755, uid_t uid = 0, gid_t gid = 0)
    {
        fs::create_directories(*this / relative);
        own(relative, mode, uid, gid);
    }
    // A file with the old content and the attribute user.nfd.
    void oldFile(const std::string& relative, mode_t mode, uid_t uid = 0, gid_t gid = 0,
                 const std::string& bytes = kOld)
    {
        writeFileBytes(*this / relative, bytes);
        if (::setxattr((*this / relative).c_str(), kAttribute, kAttributeValue.data(),
                       kAttributeValue.size(), 0) != 0)
            m_noAttributes = true;
        own(relative, mode, uid, gid);
    }
    void decoy(const std::string& relative) { writeFileBytes(*this / relative, kDecoy); }
    void link(const std::string& pointsTo, const std::string& relative, uid_t uid = 0)
    {
        fs::create_symlink(pointsTo, *this / relative);
        ASSERT_EQ(::lchown((*this / relative).c_str(), uid, uid), 0);
    }
    void hardLink(const std::string& existing, const std::string& relative)
    {
        fs::create_hard_link(*this / existing, *this / relative);
    }
    void deviceNode(const std::string& relative, mode_t mode, dev_t device)
    {
        ASSERT_EQ(::mknod((*this / relative).c_str(), S_IFCHR | mode, device), 0);
        own(relative, mode, 0, 0);
    }
    void fifo(const std::string& relative, mode_t mode)
    {
        ASSERT_EQ(::mkfifo((*this / relative).c_str(), mode), 0);
        own(relative, mode, 0, 0);
    }
    // Gives the file an access ACL (owner read-write, user 65533 and the group read, others
    // nothing), stored as the kernel gives it back.
    void accessAcl(const std::string& relative)
    {
        std::string acl;
        const auto add = [&acl](std::uint32_t value, int bytes) {
            for (int byte = 0; byte < bytes; ++byte)
                acl += static_cast<char>((value >> (8 * byte)) & 0xff);
        };
        add(2, 4);  // version
        const std::uint32_t entries[][3] = {
            {0x01, 6, ~0u}, {0x02, 4, kOther}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
        for (const auto& entry : entries) {
            add(entry[0], 2);  // tag
            add(entry[1], 2);  // permissions
            add(entry[2], 4);  // user id
        }
        if (::setxattr((*this / relative).c_str(), kAcl, acl.data(), acl.size(), 0) != 0)
            return skip("no ACLs on this file system: " + std::string(std::strerror(errno)));
        m_acls[relative] = aclOf(*this / relative);
    }
    void own(const std::string& relative, mode_t mode, uid_t uid, gid_t gid)
    {
        ASSERT_EQ(::chown((*this / relative).c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod((*this / relative).c_str(), mode), 0);
    }
    void mountTmpfs(const std::string& relative, const std::string& options)
    {
        folder(relative);
        if (::mount("tmpfs", (*this / relative).c_str(), "tmpfs", 0, options.c_str()) != 0)
            return skip("cannot mount a small tmpfs here: " + std::string(std::strerror(errno)));
        m_mounts.push_back(*this / relative);
    }
    // Files until the file system has no inode left.
    void useUpInodes(const std::string& relative)
    {
        for (int index = 0;; ++index) {
            const int fd = ::open((*this / (relative + "/filler" + std::to_string(index))).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return;
            ::close(fd);
        }
    }
    void needProtectedSymlinks()
    {
        if (readFileBytes("/proc/sys/fs/protected_symlinks") != "1\n")
            skip("fs.protected_symlinks is off, so the kernel itself follows another user's link");
    }
    void setHome(const std::string& relative)
    {
        m_home = std::getenv("HOME") ? std::getenv("HOME") : "/";
        ::setenv("HOME", (*this / relative).c_str(), 1);
    }
    void limitFileSize(rlim_t bytes) { m_fileSizeLimit = bytes; }
    // What another program does while the content is being written.
    void meanwhile(std::function<void()> action) { m_meanwhile = std::move(action); }
    // The writer stops half-way, as a cancelled save would.
    void giveUpHalfway() { m_givesUpHalfway = true; }
    // The writer fails before it writes anything, as a decode whose input cannot be read would.
    void failAtStart() { m_failsAtStart = true; }
    // The writer writes other bytes first, then starts the content again, as a decode does whose
    // plaintext turns out to be no text.
    void startAgain() { m_startsAgain = true; }
    void skip(const std::string& reason)
    {
        if (m_skipReason.empty())
            m_skipReason = reason;
    }

    const std::map<std::string, std::string>& acls() const { return m_acls; }
    const std::string& skipReason() const { return m_skipReason; }
    bool noAttributes() const { return m_noAttributes; }
    rlim_t fileSizeLimit() const { return m_fileSizeLimit; }
    const std::function<void()>& meanwhileAction() const { return m_meanwhile; }
    bool givesUpHalfway() const { return m_givesUpHalfway; }
    bool failsAtStart() const { return m_failsAtStart; }
    bool startsAgain() const { return m_startsAgain; }
    const fs::path& path() const { return m_folder; }

private:
    fs::path m_folder;
    std::vector<std::string> m_mounts;
    std::optional<std::string> m_home;
    std::map<std::string, std::string> m_acls;
    std::string m_skipReason;
    bool m_noAttributes = false;
    rlim_t m_fileSizeLimit = RLIM_INFINITY;
    std::function<void()> m_meanwhile;
    bool m_givesUpHalfway = false;
    bool m_failsAtStart = false;
    bool m_startsAgain = false;
};

struct Row {
    const char* name;
    Saver saver;
    std::function<void(Scene&)> setUp;
    std::string target;   // what is saved to (relative to the row's folder, or absolute)
    std::string content;  // saved; empty: the target's own bytes, read from a memory map of it
    const char* message;  // the failure reported (formatted with the target); nullptr: saved;
                          // kNotReported: not saved, and nothing reported
    std::string checked;  // the file that matters afterwards
    std::string bytes;    // its content
    Expected expected;
    std::vector<std::string> otherNames;  // hard links of the checked file
    std::vector<std::string> decoys;      // files that keep kDecoy
};

const char kNotReported[] = "";

// gtest prints a row by its name.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::string kLongName = std::string(245, 'n') + ".xml";  // 249 bytes
const std::string kOldTenKilobytes(10000, 'o');
const std::string kMebibyte(1 << 20, 'm');

constexpr mode_t kFile = S_IFREG;
constexpr mode_t kLink = S_IFLNK | 0777;
constexpr Expected kNothing = {0, 0, 0, 0, false};

// clang-format off
const Row kRows[] = {
    // Fault 1: root keeps another user's owner (and with it the set-id bits that are theirs).
    {"setuid_file_of_another_user", Saver::Root,
     [](Scene& s) { s.oldFile("tool", 04755, kUser, kUserGroup); },
     "tool", kNew, nullptr, "tool", kNew, {kFile | 04755, kUser, kUserGroup, 1, true}, {}, {}},
    {"file_only_its_owner_and_group_read", Saver::Root,
     [](Scene& s) { s.oldFile("report.xml", 0640, kUser, kUserGroup); },
     "report.xml", kNew, nullptr, "report.xml", kNew, {kFile | 0640, kUser, kUserGroup, 1, true}, {}, {}},
    // Fault 1 for an unprivileged user in their own folder: the owner cannot be kept, so the set-id
    // bits go, and the new group gets no more than everybody had...
    {"setuid_file_of_another_user_by_user", Saver::User,
     [](Scene& s) {
         s.folder("mine", 0755, kUser, kUserGroup);
         s.oldFile("mine/tool", 06775, kOther, kOtherGroup);
     },
     "mine/tool", kNew, nullptr, "mine/tool", kNew, {kFile | 0755, kUser, kUserGroup, 1, true}, {}, {}},
    // ...and a file its owner could no longer read is rewritten in place.
    {"owner_would_lose_access", Saver::User,
     [](Scene& s) {
         s.folder("mine", 0755, kUser, kUserGroup);
         s.oldFile("mine/drop.xml", 0602, kOther, kOtherGroup);
     },
     "mine/drop.xml", kNew, nullptr, "mine/drop.xml", kNew, {kFile | 0602, kOther, kOtherGroup, 1, true}, {}, {}},
    // Fault 2: another user's link in a sticky world-writable folder is not followed by root.
    {"link_planted_in_a_sticky_folder", Saver::Root,
     [](Scene& s) {
         s.needProtectedSymlinks();
         s.folder("shared", 01777);
         s.folder("private", 0700);
         s.oldFile("private/root-only.conf", 0600);
         s.link(s / "private/root-only.conf", "shared/report.xml", kUser);
     },
     "shared/report.xml", kNew, messages::kSaveCannotOpen,
     "private/root-only.conf", kOld, {kFile | 0600, 0, 0, 1, true}, {}, {}},
    {"dangling_link_planted_in_a_sticky_folder", Saver::Root,
     [](Scene& s) {
         s.needProtectedSymlinks();
         s.folder("shared", 01777);
         s.folder("private", 0700);
         s.link(s / "private/new.conf", "shared/report.xml", kUser);
     },
     "shared/report.xml", kNew, messages::kSaveCannotOpen, "private/new.conf", "", kNothing, {}, {}},
    // Fault 3: the kernel's resolution, not the link's text joined by hand.
    {"link_through_a_linked_folder", Saver::Root,
     [](Scene& s) {
         s.folder("real/A");
         s.folder("real/data");
         s.folder("lk/data");
         s.oldFile("real/data/out.xml", 0644);
         s.decoy("lk/data/out.xml");
         s.link("../real/A", "lk/A");
         s.link("../data/out.xml", "real/A/link.xml");
     },
     "lk/A/link.xml", kNew, nullptr, "real/data/out.xml", kNew, {kFile | 0644, 0, 0, 1, true}, {},
     {"lk/data/out.xml"}},
    {"link_into_a_folder_named_tilde", Saver::Root,
     [](Scene& s) {
         s.folder("~");
         s.folder("home");
         s.oldFile("~/t.xml", 0644);
         s.decoy("home/t.xml");
         s.setHome("home");
         s.link("~/t.xml", "t-link.xml");
     },
     "t-link.xml", kNew, nullptr, "~/t.xml", kNew, {kFile | 0644, 0, 0, 1, true}, {}, {"home/t.xml"}},
    {"link_to_a_name_that_is_not_utf8", Saver::Root,
     [](Scene& s) {
         s.oldFile("caf\xe9.xml", 0644);
         s.link("caf\xe9.xml", "cafe.xml");
     },
     "cafe.xml", kNew, nullptr, "caf\xe9.xml", kNew, {kFile | 0644, 0, 0, 1, true}, {}, {}},
    {"link_loop", Saver::Root,
     [](Scene& s) {
         s.link("loop2", "loop1");
         s.link("loop1", "loop2");
     },
     "loop1", kNew, messages::kSaveCannotOpen, "loop1", "", {kLink, 0, 0, 1, false}, {}, {}},
    // Fault 4: a temporary file that cannot be made or written changes nothing; its short name
    // leaves room beside a long one.
    {"long_name", Saver::Root,
     [](Scene& s) { s.oldFile(kLongName, 0644); },
     kLongName, kNew, nullptr, kLongName, kNew, {kFile | 0644, 0, 0, 1, true}, {}, {}},
    {"long_name_on_a_nearly_full_disk", Saver::Root,
     [](Scene& s) {
         s.mountTmpfs("disk", "size=64k");
         s.oldFile("disk/" + kLongName, 0644, 0, 0, kOldTenKilobytes);
     },
     "disk/" + kLongName, kMebibyte, messages::kSaveCannotWrite,
     "disk/" + kLongName, kOldTenKilobytes, {kFile | 0644, 0, 0, 1, true}, {}, {}},
    {"write_limit", Saver::Root,  // a full disk where no small file system can be mounted
     [](Scene& s) {
         s.oldFile("out.xml", 0644);
         s.limitFileSize(16);
     },
     "out.xml", std::string(100, 'n'), messages::kSaveNoRoom, "out.xml", kOld,
     {kFile | 0644, 0, 0, 1, true}, {}, {}},
    {"no_free_inodes", Saver::Root,
     [](Scene& s) {
         s.mountTmpfs("disk", "size=1m,nr_inodes=8");
         s.oldFile("disk/out.xml", 0644, 0, 0, kOldTenKilobytes);
         s.useUpInodes("disk");
     },
     "disk/out.xml", kNew, messages::kSaveNoTemporary,
     "disk/out.xml", kOldTenKilobytes, {kFile | 0644, 0, 0, 1, true}, {}, {}},
    // A folder that takes no new file: the file is rewritten in place, but only once its new
    // length is known to fit (here: under a write limit, below the old length).
    {"read_only_folder_and_a_write_limit", Saver::User,
     [](Scene& s) {
         s.folder("locked");
         s.oldFile("locked/out.xml", 0666, 0, 0, kOldTenKilobytes);
         s.own("locked", 0555, 0, 0);
         s.limitFileSize(16);
     },
     "locked/out.xml", std::string(100, 'n'), messages::kSaveNoRoom,
     "locked/out.xml", kOldTenKilobytes, {kFile | 0666, 0, 0, 1, true}, {}, {}},
    {"read_only_folder", Saver::User,
     [](Scene& s) {
         s.folder("locked");
         s.oldFile("locked/out.xml", 0666, 0, 0, kOldTenKilobytes);
         s.own("locked", 0555, 0, 0);
     },
     "locked/out.xml", kNew, nullptr, "locked/out.xml", kNew, {kFile | 0666, 0, 0, 1, true}, {}, {}},
    // Fault 5: what is not a regular file is refused and left as it is. The system's own null
    // device only for the unprivileged user, who could not damage it even if this went wrong.
    {"device_node", Saver::Root,
     [](Scene& s) { s.deviceNode("null", 0666, makedev(1, 3)); },
     "null", kNew, messages::kSaveNotRegular, "null", "", {S_IFCHR | 0666, 0, 0, 1, false}, {}, {}},
    {"system_null_device", Saver::User,
     [](Scene&) {},
     "/dev/null", kNew, messages::kSaveNotRegular, "/dev/null", "", {S_IFCHR | 0666, 0, 0, 1, false}, {}, {}},
    {"fifo", Saver::Root,
     [](Scene& s) { s.fifo("pipe", 0644); },
     "pipe", kNew, messages::kSaveNotRegular, "pipe", "", {S_IFIFO | 0644, 0, 0, 1, false}, {}, {}},
    {"folder", Saver::Root,
     [](Scene& s) { s.folder("out.xml"); },
     "out.xml", kNew, messages::kSaveNotRegular, "out.xml", "", {S_IFDIR | 0755, 0, 0, 2, false}, {}, {}},
    // Fault 6: hard links keep sharing the content; attributes and ACLs stay.
    {"file_with_two_names", Saver::Root,
     [](Scene& s) {
         s.oldFile("a.xml", 0644, kUser, kUserGroup);
         s.hardLink("a.xml", "b.xml");
     },
     "a.xml", kNew, nullptr, "a.xml", kNew, {kFile | 0644, kUser, kUserGroup, 2, true}, {"b.xml"}, {}},
    {"file_with_two_names_on_a_full_disk", Saver::Root,
     [](Scene& s) {
         s.mountTmpfs("disk", "size=64k");
         s.oldFile("disk/a.xml", 0644, 0, 0, kOldTenKilobytes);
         s.hardLink("disk/a.xml", "disk/b.xml");
     },
     "disk/a.xml", kMebibyte, messages::kSaveCannotWrite,
     "disk/a.xml", kOldTenKilobytes, {kFile | 0644, 0, 0, 2, true}, {"disk/b.xml"}, {}},
    // A sticky folder lets only the folder's and the file's owner rename over a file: another user
    // who may write the file gets it rewritten in place.
    {"another_users_file_in_a_sticky_folder", Saver::User,
     [](Scene& s) {
         s.folder("shared", 01777);
         s.oldFile("shared/notes.xml", 0666);
     },
     "shared/notes.xml", kNew, nullptr, "shared/notes.xml", kNew, {kFile | 0666, 0, 0, 1, true}, {}, {}},
    {"access_control_list", Saver::Root,
     [](Scene& s) {
         s.oldFile("acl.xml", 0640, kUser, kUserGroup);
         s.accessAcl("acl.xml");
     },
     "acl.xml", kNew, nullptr, "acl.xml", kNew, {kFile | 0640, kUser, kUserGroup, 1, true}, {}, {}},
    {"access_control_list_by_user", Saver::User,
     [](Scene& s) {
         s.folder("mine", 0755, kUser, kUserGroup);
         s.oldFile("mine/acl.xml", 0640, kUser, kUserGroup);
         s.accessAcl("mine/acl.xml");
     },
     "mine/acl.xml", kNew, nullptr, "mine/acl.xml", kNew, {kFile | 0640, kUser, kUserGroup, 1, true}, {}, {}},
    // Another program at work during the save: the name is checked again before the rename.
    {"replaced_by_another_program_meanwhile", Saver::Root,
     [](Scene& s) {
         s.oldFile("out.xml", 0644);
         s.decoy("other.xml");
         s.meanwhile([&s] { fs::rename(s / "other.xml", s / "out.xml"); });
     },
     "out.xml", kNew, messages::kSaveChanged, "out.xml", kDecoy, {kFile | 0644, 0, 0, 1, false}, {}, {}},
    {"made_by_another_program_meanwhile", Saver::Root,
     [](Scene& s) { s.meanwhile([&s] { s.decoy("new.xml"); }); },
     "new.xml", kNew, messages::kSaveChanged, "new.xml", kDecoy, {kFile | 0644, 0, 0, 1, false}, {}, {}},
    // A writer that gives up (a cancelled save) or fails changes nothing, in place too: the old bytes
    // and the old length stay, and only the writer's own failure is reported.
    {"writer_gives_up", Saver::Root,
     [](Scene& s) {
         s.oldFile("out.xml", 0644);
         s.giveUpHalfway();
     },
     "out.xml", kNew, kNotReported, "out.xml", kOld, {kFile | 0644, 0, 0, 1, true}, {}, {}},
    {"writer_gives_up_in_place", Saver::Root,
     [](Scene& s) {
         s.oldFile("a.xml", 0644);
         s.hardLink("a.xml", "b.xml");
         s.giveUpHalfway();
     },
     "a.xml", kOldTenKilobytes + "NEW CONTENT\n", kNotReported, "a.xml", kOld,
     {kFile | 0644, 0, 0, 2, true}, {"b.xml"}, {}},
    {"writer_fails_in_place", Saver::Root,
     [](Scene& s) {
         s.oldFile("a.xml", 0644);
         s.hardLink("a.xml", "b.xml");
         s.failAtStart();
     },
     "a.xml", kOldTenKilobytes, messages::kCannotRead, "a.xml", kOld,
     {kFile | 0644, 0, 0, 2, true}, {"b.xml"}, {}},
    {"writer_gives_up_in_a_read_only_folder", Saver::User,
     [](Scene& s) {
         s.folder("locked");
         s.oldFile("locked/out.xml", 0666, 0, 0, kOldTenKilobytes);
         s.own("locked", 0555, 0, 0);
         s.giveUpHalfway();
     },
     "locked/out.xml", kMebibyte, kNotReported, "locked/out.xml", kOldTenKilobytes,
     {kFile | 0666, 0, 0, 1, true}, {}, {}},
    // Content started again replaces what was written before, whichever way the file is replaced.
    {"started_again", Saver::Root,
     [](Scene& s) {
         s.oldFile("out.xml", 0644);
         s.startAgain();
     },
     "out.xml", kNew, nullptr, "out.xml", kNew, {kFile | 0644, 0, 0, 1, true}, {}, {}},
    {"started_again_in_place", Saver::Root,
     [](Scene& s) {
         s.oldFile("a.xml", 0644);
         s.hardLink("a.xml", "b.xml");
         s.startAgain();
     },
     "a.xml", kNew, nullptr, "a.xml", kNew, {kFile | 0644, 0, 0, 2, true}, {"b.xml"}, {}},
    // The plain cases.
    {"new_file", Saver::Root,
     [](Scene&) {},
     "new.xml", kNew, nullptr, "new.xml", kNew, {kFile | 0644, 0, 0, 1, false}, {}, {}},
    {"new_file_by_user", Saver::User,
     [](Scene& s) { s.folder("mine", 0755, kUser, kUserGroup); },
     "mine/new.xml", kNew, nullptr, "mine/new.xml", kNew, {kFile | 0644, kUser, kUserGroup, 1, false}, {}, {}},
    {"new_file_in_a_read_only_folder", Saver::User,
     [](Scene& s) { s.folder("locked", 0555); },
     "locked/new.xml", kNew, messages::kSaveNoTemporary, "locked/new.xml", "", kNothing, {}, {}},
    {"private_file_of_another_user", Saver::Root,
     [](Scene& s) { s.oldFile("p.xml", 0600, kUser, kUserGroup); },
     "p.xml", kNew, nullptr, "p.xml", kNew, {kFile | 0600, kUser, kUserGroup, 1, true}, {}, {}},
    {"private_file_by_its_owner", Saver::User,
     [](Scene& s) {
         s.folder("mine", 0755, kUser, kUserGroup);
         s.oldFile("mine/p.xml", 0600, kUser, kUserGroup);
     },
     "mine/p.xml", kNew, nullptr, "mine/p.xml", kNew, {kFile | 0600, kUser, kUserGroup, 1, true}, {}, {}},
    // Set-id bits go as on a write: kept by root, dropped for a user without CAP_FSETID.
    {"set_id_file_by_its_owner", Saver::User,
     [](Scene& s) {
         s.folder("mine", 0755, kUser, kUserGroup);
         s.oldFile("mine/tool", 06755, kUser, kUserGroup);
     },
     "mine/tool", kNew, nullptr, "mine/tool", kNew, {kFile | 0755, kUser, kUserGroup, 1, true}, {}, {}},
    {"set_id_file_by_root", Saver::Root,
     [](Scene& s) { s.oldFile("tool", 06755, kUser, kUserGroup); },
     "tool", kNew, nullptr, "tool", kNew, {kFile | 06755, kUser, kUserGroup, 1, true}, {}, {}},
    {"link_to_a_file_in_another_folder", Saver::Root,
     [](Scene& s) {
         s.folder("here");
         s.folder("there");
         s.oldFile("there/real.xml", 0640, kUser, kUserGroup);
         s.link("../there/real.xml", "here/link.xml");
     },
     "here/link.xml", kNew, nullptr, "there/real.xml", kNew, {kFile | 0640, kUser, kUserGroup, 1, true}, {}, {}},
    // A dangling link is followed as the kernel follows it for any program writing there.
    {"dangling_link", Saver::Root,
     [](Scene& s) {
         s.folder("made");
         s.link("made/new.xml", "link.xml");
     },
     "link.xml", kNew, nullptr, "made/new.xml", kNew, {kFile | 0644, 0, 0, 1, false}, {}, {}},
    // The decoded text saved over the very file it came from, read from a map of it meanwhile.
    {"input_file_itself", Saver::Root,
     [](Scene& s) { s.oldFile("in.xml.enc", 0640, kUser, kUserGroup); },
     "in.xml.enc", "", nullptr, "in.xml.enc", kOld, {kFile | 0640, kUser, kUserGroup, 1, true}, {}, {}},
};
// clang-format on

// The result of a save and what it reported.
struct SaveResult {
    bool saved = false;
    std::vector<std::string> messages;
};

// Writes the bytes in pieces, as a decode does, up to the first the replacement refuses.
Outcome writeInPieces(FileReplacement& output, std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        Outcome written =
            output.write(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
        if (!written.succeeded())
            return written;
    }
    return Outcome::ok();
}

// Saves the content in pieces, as a decode does, with the scene's interruptions: another program at
// work before the first piece, a writer that stops half-way, fails at the start or starts again.
Outcome save(const std::string& target, std::string_view content, const Scene& scene)
{
    FileReplacement output;
    const Outcome opened = output.open(wxString::FromUTF8(target));
    if (!opened.succeeded())
        return opened;
    if (scene.meanwhileAction())
        scene.meanwhileAction()();
    if (scene.failsAtStart())
        return Outcome::failed(Failure::cannotRead, messages::kCannotRead);
    if (scene.startsAgain()) {
        Outcome restarted = writeInPieces(output, std::string(content.size() + 5000, 'x'));
        if (restarted.succeeded())
            restarted = output.restart();
        if (!restarted.succeeded())
            return restarted;
    }
    const Outcome written = writeInPieces(
        output, scene.givesUpHalfway() ? content.substr(0, content.size() / 2) : content);
    if (!written.succeeded())
        return written;
    return scene.givesUpHalfway() ? Outcome::stopped() : output.commit();
}

SaveResult saveHere(const std::string& target, std::string_view content, const Scene& scene)
{
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = scene.fileSizeLimit();
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const Outcome outcome = save(target, content, scene);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    SaveResult result;
    result.saved = outcome.succeeded();
    if (!outcome.message().empty())
        result.messages.push_back(outcome.message());
    return result;
}

// Saves in a child process that has become the unprivileged user; the outcome comes back through a
// pipe, one byte for the result and then the logged lines.
SaveResult saveAsUser(const std::string& target, std::string_view content, const Scene& scene)
{
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kUserGroup, kUserGroup, kUserGroup) != 0 ||
            ::setresuid(kUser, kUser, kUser) != 0)
            ::_exit(2);
        ::prctl(PR_SET_DUMPABLE,
                1);  // as after an exec: the process's own /proc entries are its own
        const SaveResult outcome = saveHere(target, content, scene);
        std::string report(1, outcome.saved ? '1' : '0');
        for (const std::string& message : outcome.messages)
            report += message + '\n';
        const bool sent = ::write(channel[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty())
        throw std::runtime_error("the unprivileged child failed");
    SaveResult outcome;
    outcome.saved = report[0] == '1';
    for (std::size_t at = 1; at < report.size();) {
        const std::size_t end = report.find('\n', at);
        outcome.messages.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    return outcome;
}

// A file's bytes, mapped (read only) for as long as this lives.
class MappedFile {
public:
    explicit MappedFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat status;
        if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size == 0)
            throw std::runtime_error("cannot map " + path);
        m_size = static_cast<std::size_t>(status.st_size);
        m_map = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (m_map == MAP_FAILED)
            throw std::runtime_error("cannot map " + path);
    }
    ~MappedFile() { ::munmap(m_map, m_size); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(m_map), m_size}; }

private:
    void* m_map = nullptr;
    std::size_t m_size = 0;
};

std::vector<std::string> temporaryFilesUnder(const fs::path& folder)
{
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder,
                                                    fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().rfind(".nfd-", 0) == 0)
            found.push_back(it->path().string());
    }
    return found;
}

std::string formatted(const char* message, const std::string& target)
{
    return wxString::Format(message, wxString::FromUTF8(target)).utf8_string();
}

class Replace : public testing::TestWithParam<Row> {
protected:
    testsupport::TempDir m_dir;
};

TEST_P(Replace, LeavesTheExpectedFile)
{
    const Row& row = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "the set-up needs root (other owners, device nodes, mounts)";
    Scene scene(m_dir.path() / "row");
    row.setUp(scene);
    if (!scene.skipReason().empty())
        GTEST_SKIP() << scene.skipReason();
    ASSERT_FALSE(HasFatalFailure());

    const std::string target = scene / row.target;
    const std::string checked = scene / row.checked;
    // An empty content stands for the target's own bytes, read from the file while it is replaced.
    std::optional<MappedFile> input;
    if (row.content.empty())
        input.emplace(target);
    const std::string_view content = input ? input->bytes() : std::string_view(row.content);
    const SaveResult outcome = row.saver == Saver::Root ? saveHere(target, content, scene)
                                                        : saveAsUser(target, content, scene);

    // The result and the report.
    EXPECT_EQ(outcome.saved, row.message == nullptr);
    if (row.message == nullptr || *row.message == '\0') {
        EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front();
    } else {
        ASSERT_FALSE(outcome.messages.empty());
        // Before the system's reason.
        EXPECT_NE(outcome.messages.front().find(formatted(row.message, target)), std::string::npos)
            << outcome.messages.front();
    }

    // The file that matters.
    struct stat status;
    if (row.expected.mode == 0) {
        EXPECT_NE(::lstat(checked.c_str(), &status), 0) << checked << " must not exist";
    } else {
        ASSERT_EQ(::lstat(checked.c_str(), &status), 0) << checked;
        EXPECT_EQ(status.st_mode, row.expected.mode) << std::oct << status.st_mode;
        EXPECT_EQ(status.st_uid, row.expected.uid);
        EXPECT_EQ(status.st_gid, row.expected.gid);
        EXPECT_EQ(status.st_nlink, row.expected.links);
        if (S_ISREG(status.st_mode)) {
            EXPECT_EQ(readFileBytes(checked), row.bytes);
        }
        if (!scene.noAttributes()) {
            EXPECT_EQ(attributeOf(checked, kAttribute),
                      row.expected.attribute ? kAttributeValue : std::string());
        }
    }
    for (const std::string& name : row.otherNames) {
        struct stat other;
        ASSERT_EQ(::lstat((scene / name).c_str(), &other), 0) << name;
        EXPECT_EQ(other.st_ino, status.st_ino) << name;
        EXPECT_EQ(readFileBytes(scene / name), row.bytes) << name;
    }
    for (const auto& [name, acl] : scene.acls())
        EXPECT_EQ(aclOf(scene / name), acl) << name;
    for (const std::string& name : row.decoys)
        EXPECT_EQ(readFileBytes(scene / name), kDecoy) << name;
    // A link that was saved through stays a link.
    if (row.target != row.checked && row.target.front() != '/') {
        EXPECT_TRUE(fs::is_symlink(target)) << target;
    }
    EXPECT_EQ(temporaryFilesUnder(scene.path()), std::vector<std::string>());
    if (row.target.front() == '/') {
        EXPECT_EQ(temporaryFilesUnder(fs::path(target).parent_path()), std::vector<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replace, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ::umask(022);
    std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the file size limit fails instead
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    return RUN_ALL_TESTS();
}
