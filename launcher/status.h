// The status line's words: a line that names a file or folder and says
// what happened to it, fitted to the characters the launcher's GAME FILES
// panel shows, with its cause always whole. The rooms that keep the user's
// files (the settings, the data folder, the import) say their lines through
// here, and the window shows them.
#pragma once

#include <cstddef>

// Characters of the status line that the GAME FILES panel holds: from x 30
// in 8-pixel glyphs, the last ends at x 613, inside the panel's border
// (x 619) and the window's frame (x 631).
constexpr int LAUNCHER_STATUS_COLUMNS = 73;
// The one rule of a line's remedy (what the user may do, "; give it its
// rights"): it stands whole where it fits beside what the line must keep
// (its subject, the name's least, the count of the others, the cause);
// else its short form does ("; fix rights"; status.cpp holds the remedies
// that have one); only where even that does not fit is it left out.
// Standard error says the full steps in every case.

// Writes "<before><name>: <cause>." into out as launcher_status_fit does, so
// that the cause at the end is always seen. A damaged file system's cause
// adds that the file system needs a check; where the name would not stand
// whole beside those words, the line says only "the file system needs a
// check" in place of the cause.
void launcher_status_cause(char *out, size_t size, const char *before, const char *name, const char *cause);
// launcher_status_cause for a line whose words before the name end in
// `kept`, which says what of the name the line is of ("the folder above ",
// "the disk of "): where the line's own words give way, kept stands whole
// and only before is cut, while before keeps 12 characters and the name 4
// beside it; else they give way as one. before and kept are the line's own
// few words.
void launcher_status_cause_kept(char *out, size_t size, const char *before, const char *kept, const char *name,
                                const char *cause);
// Writes "<before><name>: <cause><remedy>." into out for a line whose name
// is a folder's own last name (a staging folder's "game.import-Ab12Cd"), the
// cause said as launcher_status_cause says it and `remedy` what the user may
// do ("; remove it by hand", "" none; a damaged file system's cause takes
// none but its check): the cause and the remedy stand whole,
// and the name whole beside them. Where the whole does not fit, before gives
// way first (cut at a word's end, "... ", where 12 characters or more are
// left for it; else left out), then the name, shortened from its start to no fewer
// than its last `least` characters behind "..."; only where the cause and the
// remedy leave no room even for that does the remedy give way, to its short
// form (the remedy's rule above), then to none, the line fitted again. The
// cause is cut at its end only where it alone leaves the name no room.
void launcher_status_named(char *out, size_t size, const char *before, const char *name, const char *cause,
                           const char *remedy, int least);
// launcher_status_cause and launcher_status_named for a cause whose error
// number, at the path that failed, is known too: where do2_error_damaged
// takes it for a damaged file system's (ESTALE on a local disk, beside
// EUCLEAN and EBADMSG), the line says the check as for those. A damaged
// file system's line says its check once, and no other remedy.
void launcher_status_error(char *out, size_t size, const char *before, const char *name, const char *cause, int error,
                           const char *path);
void launcher_status_named_error(char *out, size_t size, const char *before, const char *name, const char *cause,
                                 int error, const char *path, const char *remedy, int least);
// launcher_status_error with `remedy` after the cause ("; check the disk"),
// for a line whose name is a path, shortened from its start as
// launcher_status_fit shortens it: the whole remedy where the name keeps
// "..." and its last `least` characters beside it and the line's words,
// else its short form (the remedy's rule above) where that does, else none.
void launcher_status_error_remedy(char *out, size_t size, const char *before, const char *name, const char *cause,
                                  int error, const char *path, const char *remedy, int least);
// launcher_status_named_error for a line whose opening says what the line
// is of, its subject ("Earlier folder kept in "): where the whole does not
// fit, the name gives way first, shortened from its start to no fewer than
// its last `least` characters behind "..."; then the opening takes its
// `brief` form, which still says the subject ("Earlier folder in "); then
// the remedy takes its short form (the remedy's rule above), beside the
// whole opening where that fits, else the brief one; then it is left out.
// `more` follows the name and stays whole, as launcher_status_named_more's.
// Only a cause too long for the brief opening beside the name's least makes
// the opening give way further, as launcher_status_named's words do, so
// that the cause stays whole.
void launcher_status_subject(char *out, size_t size, const char *before, const char *brief, const char *name,
                             const char *more, const char *cause, int error, const char *path, const char *remedy,
                             int least);
// launcher_status_named_error for a line of several folders, named by the
// first: `more` follows the name and stays whole ("game.import-Ab12Cd and 2
// more: ..."); `subject` ("" none), the name of what gave the cause, comes
// before it ("...: game.lock: Is a directory"). Where the name would not
// keep its last `least` characters, the subject gives way first, shortened
// from its start to no fewer than "..." and `least` of its own, then the
// remedy, as launcher_status_named's does.
void launcher_status_named_more(char *out, size_t size, const char *before, const char *name, const char *more,
                                const char *subject, const char *cause, int error, const char *path,
                                const char *remedy, int least);
// Writes "<before><name><after>" into out within the status line's
// LAUNCHER_STATUS_COLUMNS characters and out: the name shortened from its
// start ("...") where the whole would not fit; where before and after leave
// it no room even for that, before is cut at its end ("... ", at a word's
// end where it can) so that the name keeps its whole, or half of what after
// leaves; a text without a name, or whose after leaves fewer than 24
// characters for before and the name, is cut at its end, "..." saying so.
// Counted and cut by characters (UTF-8), never inside one.
void launcher_status_fit(char *out, size_t size, const char *before, const char *name, const char *after);
// Writes "<before><name> <what><note>." into out as launcher_status_fit
// does, `what` being what is wrong with the name ("does not exist",
// "cannot be reached: <cause>", a damaged file system's cause followed by
// PLATFORM_CHECK_WORDS) and `note` what the line adds of the name where it has
// room ("" for nothing). Where the three cannot stand together, the note
// goes first, then a damaged file system's cause gives way to "the file
// system needs a check", then the name is shortened; the cause is never
// cut: where the name has no room beside it, the line's own words give way
// as well.
void launcher_status_problem(char *out, size_t size, const char *before, const char *name, const char *what,
                             const char *note);
