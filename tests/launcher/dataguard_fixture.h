// What the data folder's guard tests share (tests/launcher/dataguard_test.cpp
// defines it): a home of its own with the folder the data folder lies in, a
// staging folder made as an import makes it, a launcher's start and what it
// says, the look that gives a part of a stage the data folder's identity,
// the listings in an order a test sets, and the guard's seams set for a body
// and put back after it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>

namespace dataguard {

struct Home {
    std::string home, parent, data, stage;
};

// A home of its own (HOME set to it), the folder the data folder lies in
// and the name of a staging folder beside it (not made yet).
Home fresh_home(const std::string &name);
// The staging folder h.stage, of mkdtemp's mode, with its marker and the
// record that vouches for its names.
bool make_stage(const Home &h);
// A staging folder at root with its marker, without the record.
bool make_unvouched_stage(const std::string &root);
// How many times text holds part.
int times_in(const std::string &text, const std::string &part);
// A launcher's start: what it says on standard error, and its status line of
// the data folder into note ("" none).
std::string start_saying(std::string *note);
// A start beside nothing, so that what the last start said of the data
// folder is no later case's status line.
void start_beside_nothing();

// The guard's look (g_do2_path_look) that gives g_aliased the identity of
// g_alias_of, as a power loss on a file system without a journal can leave
// a stage's part naming the folder at the data folder's place.
extern std::string g_aliased, g_alias_of;
int look_aliasing(const char *path, struct stat *st);
// Folders listed in the order of their names (true: in reverse) while the
// seams are set.
extern std::map<std::string, bool> g_sorted;

// Runs body with the guard's seams recording its renames and listing as
// g_sorted says, and puts every seam back after it.
void with_seams(const std::function<void()> &body);

}  // namespace dataguard
