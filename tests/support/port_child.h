// How the tests' own forked children start the port (or another program):
// as the test's user or as the user nobody, and, where it cannot be run, a
// line on the child's standard error that says why.
#pragma once

// Runs `path` with `argv` (null-ended) and the environment as it stands, in a
// child just forked; it never returns. With `as_nobody`, a child of root first
// becomes the user nobody (uid and gid 65534, no other groups), so that the
// permission bits of the folders and files the program uses count as they do
// for a user. The program is opened before the user changes and run through
// that descriptor: it runs as nobody wherever it lies, in a folder that only
// root may enter too (a wrapper in a private temporary folder, named by
// DO2_PORT_BINARY). The child that cannot become nobody says so and ends
// with status 125; the one that cannot run the program says "test child:
// cannot run P: <cause>" (or "... P as the user nobody: <cause>") and ends
// with 127.
[[noreturn]] void port_child_exec(const char *path, char *const argv[], bool as_nobody);
