// Access control lists of host files: the entries past a file's permission
// bits that let named users and groups in, or keep them out. A save's new
// file and the import's carried files are given the lists of the files
// they stand for, so that no save or import leaves a file more open than
// its user made it, nor shuts out a user it let in. Linux keeps a list as
// an attribute of the file (system.posix_acl_access, and a folder's
// system.posix_acl_default), read and written with the C library's
// attribute calls; macOS as its extended list, with its own calls. Each
// call here asks the test switch (PLATFORM_CALL_ACL) first; a failure it
// arms stands for the host's call, so that an armed ENOTSUP plays a file
// system that keeps no lists.
#pragma once

#include <cstddef>

enum PlatformAclKind {
    PLATFORM_ACL_ACCESS,   // who may reach the file or folder
    PLATFORM_ACL_DEFAULT,  // a folder's: the list its new entries take (Linux only; none on macOS)
};

struct PlatformAcl {
    unsigned char *bytes;  // the list as the host hands it over (malloc'ed); null: none
    size_t size;
};

// Reads the list of `kind` of the file or folder at `path` (a link is not
// followed) or, with `path` null, of the open file `fd`, into *acl. 0, with
// acl->bytes null where it has none or its file system keeps none; -1 with
// errno set when the list could not be read.
int platform_acl_read(const char *path, int fd, int kind, PlatformAcl *acl);

// Gives the file or folder at `path` (or, with `path` null, the open file
// `fd`) the list of `kind` in *acl. A list of none removes the one the
// file has (one it took from its folder's default list when it was made);
// a file without one, or on a file system that keeps none, is left as it
// is. 0, or -1 with errno set. `named`, with `path` null, is the path the
// test switch's record names for `fd`.
int platform_acl_give(const char *path, int fd, int kind, const PlatformAcl *acl, const char *named = nullptr);

void platform_acl_free(PlatformAcl *acl);
