/*
 * Holds the import lock in a forked child, with one pipe reporting that it is taken and another
 * keeping the child alive. Call import_lock_take first, then import_lock_let_go once.
 */
#include "tests/support/data_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include "launcher/dataguard.h"

void import_lock_take(ImportLock *l) {
    if (pipe2(l->up, O_CLOEXEC) != 0 || pipe2(l->down, O_CLOEXEC) != 0) return;
    const int up_write = l->up[1], up_read = l->up[0], down_read = l->down[0], down_write = l->down[1];
    l->child = start_bounded([=] {
        close(up_read);
        close(down_write);
        Do2DataPlaces places;
        int fd = -1;
        if (do2_data_places(&places) != 0 || do2_data_lock_import(&places, &fd) != DO2_LOCK_TAKEN || fd < 0)
            return std::string("no lock");
        if (write(up_write, "L", 1) != 1) return std::string("no pipe");
        char b;
        while (read(down_read, &b, 1) > 0) {
        }
        return std::string("held");
    });
    // Without this close, a child that failed to take the lock would leave the read below waiting
    // for ever.
    close(l->up[1]);
    close(l->down[0]);
    char b;
    l->held = read(l->up[0], &b, 1) == 1;
}

std::string import_lock_let_go(ImportLock *l) {
    // End of file on this pipe ends the child's read loop, so it must come before the wait.
    close(l->down[1]);
    BoundedRun r = finish_bounded(&l->child);
    close(l->up[0]);
    return r.text;
}
