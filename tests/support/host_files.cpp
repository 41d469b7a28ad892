/*
 * Builds, copies, compares and clears folders of fixture files on the real file system, and
 * changes the process state that file tests lean on: working folder, HOME, file-size limit and
 * access control lists. Failures come back as values (false, an errno, "<missing>" or an empty
 * result), and a test has to check them. Reading a tree goes through stat and so follows links,
 * while copying and removing go through lstat or O_NOFOLLOW and treat a link as itself. The
 * working folder and the size limit belong to the whole process, so the objects that change them
 * put them back on destruction.
 */
#include "tests/support/host_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Makes one prefix per "/" and then the whole path: "a/b" gives mkdir "a", then "a/b". Starting at
// 1 skips the empty prefix before a leading "/". The mkdir results are ignored because a prefix
// may well exist already; the closing look at the path decides, so an empty path gives false.
bool make_dir(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        mkdir(path.substr(0, i).c_str(), 0755);
    }
    return path_is_dir(path);
}

// With a base of 10 bytes and a length of 300, 290 bytes remain: one folder of 200 "d" brings the
// path to 211, and "/" with 88 "f" fills it to 300. The subtraction is unsigned, so a base longer
// than `length` would wrap around.
std::string deep_path(const std::string &base, size_t length) {
    std::string path = base;
    // Each folder leaves at least 2 bytes for the last name's "/" and first
    // byte: no name is ever empty, whatever the base's length.
    while (length - path.size() > 201) path += "/" + std::string(std::min<size_t>(200, length - path.size() - 3), 'd');
    return path + "/" + std::string(length - path.size() - 1, 'f');
}

bool write_file(const std::string &path, const std::string &bytes) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) make_dir(path.substr(0, slash));
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts too. It stands first
    // so that the file is closed after a short write as well.
    return std::fclose(f) == 0 && ok;
}

std::string read_file(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // A folder can open for reading and fail only at the first read; the error flag tells that
    // from an empty file.
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    return bad ? "<missing>" : out;
}

bool path_is_dir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string test_dir() {
    char buf[1024];
    if (getcwd(buf, sizeof buf) == nullptr) return ".";
    return buf;
}

#include <dirent.h>

// `rel` is "" at the root and begins with "/" below it, so keys look like "/a/b". A folder that
// cannot be opened adds nothing beyond the key its parent gave it.
static void snapshot_into(const std::string &root, const std::string &rel, std::map<std::string, std::string> *out) {
    DIR *dir = opendir((root + rel).c_str());
    if (dir == nullptr) return;
    for (struct dirent *e; (e = readdir(dir)) != nullptr;) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = rel + "/" + name;
        // The listing tells folders and files apart without a look of its
        // own; a link, or a file system that does not say, is looked at.
        const bool folder = e->d_type == DT_DIR || (e->d_type != DT_REG && path_is_dir(root + path));
        if (folder) {
            (*out)[path + "/"] = "";
            snapshot_into(root, path, out);
        } else {
            (*out)[path] = read_file(root + path);
        }
    }
    closedir(dir);
}

bool TreesSeen::first(const std::map<std::string, std::string> &tree) {
    for (const auto &t : trees)
        if (t == tree) return false;
    trees.push_back(tree);
    return true;
}

std::map<std::string, std::string> tree_snapshot(const std::string &root) {
    std::map<std::string, std::string> out;
    snapshot_into(root, "", &out);
    return out;
}

std::vector<std::string> side_files(const std::string &path, const std::string &suffix) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // For "game/HI.TAB" and ".~new" the folder is "game/" and the beginning looked for is
    // "HI.TAB.~new".
    const std::string begin = path.substr(folder.size()) + suffix;
    std::vector<std::string> out;
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return out;
    for (struct dirent *e; (e = readdir(dir)) != nullptr;)
        if (std::string(e->d_name).compare(0, begin.size(), begin) == 0) out.push_back(folder + e->d_name);
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Only the soft limit goes down. The hard one stays, so the destructor can raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }

// Removes everything inside the folder open at `fd`, and closes it. Each
// entry is reached from its own folder's descriptor, never by a path: a
// tree deeper than the longest path the system takes (the cases that make
// one through a link) goes as wholly as any other.
static void remove_inside(int fd) {
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    // The names are gathered before anything is removed, since removing entries during a readdir
    // pass may change what the pass returns.
    std::vector<std::string> names;
    for (struct dirent *e; (e = readdir(dir)) != nullptr;)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    for (const std::string &name : names) {
        // A file, a link or a FIFO goes at once; a folder is emptied first.
        if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) continue;
        const int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        remove_inside(sub);
        unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
    closedir(dir);
}

// Empties the folder at `path`, or removes what stands there when it is no
// folder (a link is removed, not followed); true when it was a folder.
static bool empty_folder_at(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.c_str());
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) remove_inside(fd);
    // True even when the folder could not be opened, so remove_path still tries rmdir, which
    // succeeds if the folder is empty.
    return true;
}

void empty_dir(const std::string &path) { empty_folder_at(path); }

bool copy_tree(const std::string &from, const std::string &to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return false;
    const mode_t bits = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        // Some file systems report size 0 for a link, hence the fallback of 255. The extra byte is
        // for the terminator, which readlink does not write.
        std::vector<char> target((size_t)(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0) return false;
        target[(size_t)n] = '\0';
        return symlink(target.data(), to.c_str()) == 0;
    }
    if (S_ISREG(st.st_mode)) {
        const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        // O_EXCL makes an existing target a failure instead of overwriting it. The final bits wait
        // until the data is written, because the umask would cut bits given here and a write may
        // clear set-user-ID bits.
        const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = out >= 0;
        char buf[65536];
        for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;)
            ok = n > 0 && write(out, buf, (size_t)n) == n;
        close(in);
        if (out >= 0) ok = fchmod(out, bits) == 0 && close(out) == 0 && ok;
        return ok;
    }
    // The new folder starts as 0700 so that entries can be made in it even when the source is,
    // say, 0555; its own bits are set after the last entry.
    if (!S_ISDIR(st.st_mode) || mkdir(to.c_str(), 0700) != 0) return false;
    DIR *dir = opendir(from.c_str());
    bool ok = dir != nullptr;
    for (struct dirent *e; ok && (e = readdir(dir)) != nullptr;) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") ok = copy_tree(from + "/" + name, to + "/" + name);
    }
    if (dir != nullptr) closedir(dir);
    return chmod(to.c_str(), bits) == 0 && ok;
}

void remove_path(const std::string &path) {
    if (empty_folder_at(path)) rmdir(path.c_str());
}

#include <cstdlib>
#include <gtest/gtest.h>

TestPlace::TestPlace() {
    const char *h = std::getenv("HOME");
    had_home = h != nullptr;
    home = h ? h : "";
    folder = test_dir();
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized tests carry "/" in their names, so the place can be several folders deep;
    // make_dir makes them all.
    std::string place = folder + "/" + (info ? std::string(info->test_suite_name()) + "." + info->name() : "place");
    // Emptied, not removed: a death test's child runs the case again in the
    // folder its parent stays in.
    empty_dir(place);
    if (!make_dir(place) || chdir(place.c_str()) != 0) std::perror(place.c_str());
}

TestPlace::~TestPlace() {
    if (had_home)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
    if (chdir(folder.c_str()) != 0) std::perror(folder.c_str());
}

bool open_place_to_all(const TestPlace &place) {
    bool ok = true;
    const char *const folders[] = {std::getenv("DO2_TEST_TMP"), place.folder.c_str()};
    for (const char *folder : folders)
        if (folder != nullptr && chmod(folder, 0755) != 0) {
            std::perror(folder);
            ok = false;
        }
    return ok;
}

int ended_process() {
    // Flushed before the fork so that the child holds no copy of pending output. The child leaves
    // by _exit, which runs no exit handlers, and waitpid must reap it, as an unreaped process
    // still holds its number.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return (int)pid;
}

std::string acl_bytes(const std::vector<AclEntry> &entries) {
    std::string out;
    // Appends the low byte first, as the attribute is stored. An entry takes 8 bytes: user 1000
    // with rights 6 becomes 02 00 06 00 E8 03 00 00.
    auto put = [&](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += (char)((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry &e : entries) {
        const bool named = e.tag == ACL_TAG_USER || e.tag == ACL_TAG_GROUP;
        put(e.tag, 2);
        put(e.perm, 2);
        put(named ? e.id : 0xFFFFFFFFu, 4);
    }
    return out;
}

#if defined(__linux__)
#include <sys/xattr.h>

int acl_set(const std::string &path, const std::string &bytes, bool folder_default) {
    const char *name = folder_default ? "system.posix_acl_default" : "system.posix_acl_access";
    return lsetxattr(path.c_str(), name, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

std::string acl_get(const std::string &path, bool folder_default) {
    const char *name = folder_default ? "system.posix_acl_default" : "system.posix_acl_access";
    char buf[4096];
    // No list, an error and a list larger than the buffer all give "". The l-forms of these calls
    // act on a link itself, not on its target.
    const ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

int acl_remove(const std::string &path, bool folder_default) {
    const char *name = folder_default ? "system.posix_acl_default" : "system.posix_acl_access";
    return lremovexattr(path.c_str(), name) == 0 ? 0 : errno;
}
#else
int acl_set(const std::string &, const std::string &, bool) { return ENOTSUP; }
int acl_remove(const std::string &, bool) { return ENOTSUP; }
std::string acl_get(const std::string &, bool) { return std::string(); }
#endif

// The mask caps the named user's rights: with mask 4 the user's 6 works as 6 & 4 = 4, read only. A
// list that names a user must have a mask entry.
std::string acl_letting_in(unsigned uid, unsigned mask) {
    return acl_bytes({{ACL_TAG_USER_OBJ, 6, 0},
                      {ACL_TAG_USER, 6, uid},
                      {ACL_TAG_GROUP_OBJ, 0, 0},
                      {ACL_TAG_MASK, mask, 0},
                      {ACL_TAG_OTHER, 0, 0}});
}

gid_t other_group() {
    if (geteuid() == 0) return getegid() == 4242 ? 4243 : 4242;
    gid_t groups[64];
    // On failure, as with more than 64 groups, n is -1, the loop does not run and the result is
    // (gid_t)-1.
    const int n = getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != getegid()) return groups[i];
    return (gid_t)-1;
}

gid_t group_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_gid : (gid_t)-1;
}

std::string group_name(gid_t gid) {
    const struct group *g = getgrgid(gid);
    return g != nullptr && g->gr_name != nullptr && g->gr_name[0] != '\0' ? g->gr_name : std::to_string(gid);
}
