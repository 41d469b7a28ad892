// The standard regular expressions, for the tests that match text with them.
//
// GCC 12's <regex>, built optimised (the sanitizers' build, a Release
// build), warns that compiling an expression moves a std::function it has
// not set (-Wmaybe-uninitialized inside the library's automaton): every
// state it moves was made whole first. The library's own headers are read
// here with that warning off; the tests' code keeps it. Clang has no such
// warning and would refuse a pragma that names it, so it reads <regex> as is.
#pragma once

// std::function's own header first, outside the quiet part, so that the
// tests' own uses of it keep the warning.
#include <functional>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
