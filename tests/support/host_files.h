// Small host-file helpers for tests that build folders of fixture files in
// their own temporary folder.
#pragma once

#include <string>

// Writes bytes to path, creating missing parent folders; false on failure.
bool write_file(const std::string &path, const std::string &bytes);
// The whole file, or "<missing>" when it cannot be read.
std::string read_file(const std::string &path);
// Creates path and its missing parents.
bool make_dir(const std::string &path);
bool path_is_dir(const std::string &path);
bool path_exists(const std::string &path);
// The folder the test process runs in (its own temporary folder).
std::string test_dir();
