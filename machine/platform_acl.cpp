#include "machine/platform_acl.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/platform_fault.h"

void platform_acl_free(PlatformAcl *acl) {
    std::free(acl->bytes);
    acl->bytes = nullptr;
    acl->size = 0;
}

#if defined(__linux__)

#include <sys/xattr.h>

static const char *acl_name(int kind) {
    return kind == PLATFORM_ACL_DEFAULT ? "system.posix_acl_default" : "system.posix_acl_access";
}

// No list there, or a file system that keeps none.
static bool acl_none(int error) { return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP; }

static ssize_t acl_get(const char *path, int fd, int kind, void *out, size_t size) {
    return path != nullptr ? lgetxattr(path, acl_name(kind), out, size) : fgetxattr(fd, acl_name(kind), out, size);
}

// Tries for a list that grows between the look at its size and its read.
enum { ACL_READ_TRIES = 4 };

int platform_acl_read(const char *path, int fd, int kind, PlatformAcl *acl) {
    acl->bytes = nullptr;
    acl->size = 0;
    // The test switch fails the first attribute call itself, as the file
    // system would: one that keeps no lists reads as none.
    int fault = platform_fault_on(PLATFORM_CALL_ACL, path);
    for (int k = 0; k < ACL_READ_TRIES; ++k) {
        const ssize_t n = fault != 0 ? -1 : acl_get(path, fd, kind, nullptr, 0);
        fault = 0;
        if (n < 0) return acl_none(errno) ? 0 : -1;
        if (n == 0) return 0;
        unsigned char *bytes = (unsigned char *)std::malloc((size_t)n);
        if (bytes == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        const ssize_t got = acl_get(path, fd, kind, bytes, (size_t)n);
        if (got >= 0) {
            acl->bytes = bytes;
            acl->size = (size_t)got;
            return 0;
        }
        const int e = errno;
        std::free(bytes);
        errno = e;
        if (acl_none(e)) return 0;  // removed meanwhile
        if (e != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

int platform_acl_give(const char *path, int fd, int kind, const PlatformAcl *acl, const char *named) {
    // As for the read: the switch fails the attribute call itself.
    const int fault = platform_fault_on(PLATFORM_CALL_ACL, path != nullptr ? path : named);
    const char *name = acl_name(kind);
    if (acl->bytes != nullptr)
        return fault == 0 && (path != nullptr ? lsetxattr(path, name, acl->bytes, acl->size, 0)
                                              : fsetxattr(fd, name, acl->bytes, acl->size, 0)) == 0
                   ? 0
                   : -1;
    if (fault == 0 && (path != nullptr ? lremovexattr(path, name) : fremovexattr(fd, name)) == 0) return 0;
    return acl_none(errno) ? 0 : -1;
}

#elif defined(__APPLE__)

// macOS keeps one extended list per file, whose entries say themselves
// whether a folder's new entries inherit them: there is no default list.
// The list travels as its text.
#include <sys/acl.h>

int platform_acl_read(const char *path, int fd, int kind, PlatformAcl *acl) {
    acl->bytes = nullptr;
    acl->size = 0;
    // The test switch fails the list's call itself, as the file system would.
    const int fault = platform_fault_on(PLATFORM_CALL_ACL, path);
    if (fault == 0 && kind == PLATFORM_ACL_DEFAULT) return 0;
    acl_t list = fault != 0        ? nullptr
                 : path != nullptr ? acl_get_link_np(path, ACL_TYPE_EXTENDED)
                                   : acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
    if (list == nullptr) return errno == ENOENT || errno == ENOTSUP ? 0 : -1;
    acl_entry_t entry;
    if (acl_get_entry(list, ACL_FIRST_ENTRY, &entry) != 0) {  // an empty list is none
        acl_free(list);
        return 0;
    }
    ssize_t length = 0;
    char *text = acl_to_text(list, &length);
    const int e = errno;
    acl_free(list);
    if (text == nullptr) {
        errno = e;
        return -1;
    }
    acl->bytes = (unsigned char *)std::malloc((size_t)length + 1);
    if (acl->bytes == nullptr) {
        acl_free(text);
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(acl->bytes, text, (size_t)length + 1);
    acl->size = (size_t)length + 1;
    acl_free(text);
    return 0;
}

int platform_acl_give(const char *path, int fd, int kind, const PlatformAcl *acl, const char *named) {
    const int fault = platform_fault_on(PLATFORM_CALL_ACL, path != nullptr ? path : named);
    if (fault == 0 && kind == PLATFORM_ACL_DEFAULT) return 0;
    acl_t list = acl->bytes != nullptr ? acl_from_text((const char *)acl->bytes) : acl_init(0);
    if (list == nullptr) return -1;
    const int result = fault != 0        ? -1
                       : path != nullptr ? acl_set_link_np(path, ACL_TYPE_EXTENDED, list)
                                         : acl_set_fd_np(fd, list, ACL_TYPE_EXTENDED);
    const int e = fault != 0 ? fault : errno;
    acl_free(list);
    errno = e;
    if (result == 0 || (acl->bytes == nullptr && e == ENOTSUP)) return 0;
    return -1;
}

#else

// A host without lists: every file has none.
int platform_acl_read(const char *path, int, int, PlatformAcl *acl) {
    acl->bytes = nullptr;
    acl->size = 0;
    return platform_fault_on(PLATFORM_CALL_ACL, path) != 0 ? -1 : 0;
}

int platform_acl_give(const char *path, int, int, const PlatformAcl *acl, const char *named) {
    if (platform_fault_on(PLATFORM_CALL_ACL, path != nullptr ? path : named) != 0) return -1;
    if (acl->bytes == nullptr) return 0;
    errno = ENOTSUP;
    return -1;
}

#endif
