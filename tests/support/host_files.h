// Small host-file helpers for tests that build folders of fixture files in
// their own temporary folder.
#pragma once

#include <string>
#include <vector>

#include <sys/resource.h>

// Writes bytes to path, creating missing parent folders; false on failure.
bool write_file(const std::string &path, const std::string &bytes);
// The whole file, or "<missing>" when it cannot be read.
std::string read_file(const std::string &path);
// Creates path and its missing parents.
bool make_dir(const std::string &path);
bool path_is_dir(const std::string &path);
// A path below base of exactly `length` bytes, through folders named "d..."
// of at most 200 bytes down to a last name "f..." (base shorter than length
// by more than 1), which the caller makes a file, or a folder.
std::string deep_path(const std::string &base, size_t length);
bool path_exists(const std::string &path);
// The folder the test process runs in (its own temporary folder).
std::string test_dir();

#include <map>
// Every file below root (relative path to contents) and every folder
// (relative path with a trailing "/" to ""), for comparing whole trees.
std::map<std::string, std::string> tree_snapshot(const std::string &root);

#include <vector>
// The trees met so far, each once: a table that runs the same step from many
// starting folders runs it once from each.
struct TreesSeen {
    // True the first time `tree` is met, false after.
    bool first(const std::map<std::string, std::string> &tree);
    std::vector<std::map<std::string, std::string>> trees;
};

// Copies the tree at `from` to `to` (which must not exist yet) as "cp -a"
// copies it, in this process: folders, regular files and links, each with
// its permission bits; links are copied, not followed. False when anything
// could not be read or made, or `from` holds another kind of file.
bool copy_tree(const std::string &from, const std::string &to);

// Removes path and everything below it; links are removed, not followed.
void remove_path(const std::string &path);
// Removes everything below the folder path and keeps the folder; a file or
// link standing there is removed.
void empty_dir(const std::string &path);

// A fresh working folder for one test, named after it, entered on making
// and left on destruction with HOME put back as it was: tests that share one
// process (a run of the whole binary) then see nothing of one another.
struct TestPlace {
    TestPlace();
    ~TestPlace();
    bool had_home;
    std::string home;
    std::string folder;
};

// Lets every user through the folders above a test's working folder (the
// test root and the place itself), so that a case run as the user nobody
// reaches what it makes there; false when one of them cannot be opened up.
bool open_place_to_all(const TestPlace &place);

// The number of a process that has ended: it names no process until the
// system hands it out again (a cut save's writer, for its leftovers).
int ended_process();

// The side files of `path` in its folder: every name that begins with its
// last component followed by `suffix` ("HI.TAB.~new.4242.0" for
// "game/HI.TAB"), each with the folder part of `path` before it; sorted.
std::vector<std::string> side_files(const std::string &path, const std::string &suffix = ".~new");

// A file-size limit of `bytes` while it lives, with SIGXFSZ ignored as the
// port ignores it: a write past the limit fails, as on a full disk, instead
// of killing the process.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    struct rlimit saved;
    bool ok;
};

// Access control lists as Linux keeps them (the attribute
// system.posix_acl_access, and a folder's system.posix_acl_default), built
// entry by entry for a fixture: the entries in the order the host keeps
// them (by tag, then by id).
enum {
    ACL_TAG_USER_OBJ = 0x01,
    ACL_TAG_USER = 0x02,
    ACL_TAG_GROUP_OBJ = 0x04,
    ACL_TAG_GROUP = 0x08,
    ACL_TAG_MASK = 0x10,
    ACL_TAG_OTHER = 0x20,
};
struct AclEntry {
    unsigned tag, perm;  // perm: 4 read, 2 write, 1 run
    unsigned id;         // a user's or group's number; ignored for the owner, group, mask and others
};
// The attribute's bytes: version 2, then each entry's tag, rights and id.
std::string acl_bytes(const std::vector<AclEntry> &entries);
// Gives path the list (with folder_default, a folder's default list): 0, or
// the errno (ENOTSUP where the file system, or the host, keeps none).
int acl_set(const std::string &path, const std::string &bytes, bool folder_default = false);
// The list path has, "" for none.
std::string acl_get(const std::string &path, bool folder_default = false);
// Takes path's list off: 0, or the errno.
int acl_remove(const std::string &path, bool folder_default = false);
// A list for a file of 600 that lets the user `uid` read and write it: the
// owner rw-, that user rw-, the group ---, the mask `mask`, others ---. The
// file's group bits then read as the mask.
std::string acl_letting_in(unsigned uid, unsigned mask = 6);

#include <sys/types.h>
// A group that is not the process's own and that it may give a file (root
// may give any), or (gid_t)-1 where there is none.
gid_t other_group();
// The group of the file at path, or (gid_t)-1.
gid_t group_of(const std::string &path);
// The group's name as the host knows it, else its number.
std::string group_name(gid_t gid);
