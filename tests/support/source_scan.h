// The port's own sources as a test reads them, for the checks that every
// source keeps a house rule (one file layer, one form of the lines it says).
#pragma once

#include <string>
#include <vector>

// The whole text of the file at `path`; empty when it cannot be read.
std::string source_text(const std::string &path);

// The sources (.cpp, .h, .inc, .c, .mm) of the port's areas runtime/,
// machine/, launcher/ and translated/, as paths below `root`.
std::vector<std::string> port_sources(const std::string &root);
