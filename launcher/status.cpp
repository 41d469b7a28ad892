#include "launcher/status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/datadir.h"
#include "launcher/retro.h"
#include "machine/platform_file.h"

// Whether "<before><kept><name><after>" fits the status line with the name
// whole: a line with the long words of a damaged file system takes the
// short ones where the name would be shortened beside the long.
static bool status_fits(const char *before, const char *kept, const char *name, const char *after) {
    return retro_utf8_length(name) <= LAUNCHER_STATUS_COLUMNS - retro_utf8_length(before) - retro_utf8_length(kept) -
                                          retro_utf8_length(after);
}

// The fewest characters of a shortened name: "..." and one of its own.
const int STATUS_LEAST_NAME = 4;
// The fewest characters that the line's own words and the name each keep
// when the words give way: below that neither would say anything.
const int STATUS_LEAST_SHARE = 12;

// The line's own words, longer than `columns` characters, cut to at most
// that many: at the end of a word where one ends early enough (else between
// two characters), the blanks and marks before the cut dropped, and "... "
// after it.
static void status_words_cut(char *out, size_t size, const char *words, int columns) {
    static const char k_cut[] = "... ";
    const int keep = columns - (int)(sizeof k_cut - 1);
    int end = keep > 0 ? retro_utf8_offset(words, keep) : 0;
    // The last blank within the kept characters ends the last word kept.
    int at = end;
    while (at > 0 && words[at] != ' ') --at;
    if (at > 0) end = at;
    while (end > 0 && std::strchr(" ,;:", words[end - 1]) != nullptr) --end;
    std::snprintf(out, size, "%.*s%s", end, words, k_cut);
}

// launcher_status_fit, the line's own words giving way only where the end
// leaves at least 2 * least_share characters; `kept`, the words that follow
// before and say what of the name the line is of, stands whole where it
// and the least of before and of the name have room.
static void status_fit(char *out, size_t size, const char *before, const char *kept, const char *name,
                       const char *after, int least_share) {
    if (size == 0) return;
    // What follows the name (its cause) is seen whole: where the name cannot
    // be shortened beside the line's own words, those words give way,
    // leaving the name its whole or, for a long one, half of what the end
    // leaves. A line without a name, or whose end leaves too little for
    // both, is cut at its end.
    const int left = LAUNCHER_STATUS_COLUMNS - retro_utf8_length(after);
    const int kept_columns = retro_utf8_length(kept);
    const int room = left - retro_utf8_length(before) - kept_columns;
    const int name_columns = retro_utf8_length(name);
    // The line's own words as they stand, or cut: before (at most the
    // status line's bytes once cut) and kept.
    char words[8 * LAUNCHER_STATUS_COLUMNS + 16];
    if (room < STATUS_LEAST_NAME && name_columns > std::max(room, 0) && left >= 2 * least_share) {
        int share = left - std::min(name_columns, left / 2);
        if (kept_columns > 0 && kept_columns + least_share <= left - STATUS_LEAST_NAME) {
            // The words that tell what of the name failed stay; before gives
            // way alone, keeping at least its least, and the name what is
            // left beside them.
            share = std::max(share, kept_columns + least_share);
            char cut[4 * LAUNCHER_STATUS_COLUMNS + 8];
            if (retro_utf8_length(before) > share - kept_columns) {
                status_words_cut(cut, sizeof cut, before, share - kept_columns);
                before = cut;
            }
            std::snprintf(words, sizeof words, "%s%s", before, kept);
        } else {
            // Cut as one, from before's start (which may be long: only its
            // first characters count).
            char joined[8 * LAUNCHER_STATUS_COLUMNS + 16];
            const char *whole = before;
            if (kept_columns > 0) {
                std::snprintf(joined, sizeof joined, "%s%s", before, kept);
                whole = joined;
            }
            status_words_cut(words, sizeof words, whole, share);
        }
        before = words;
    } else if (kept_columns > 0) {
        std::snprintf(words, sizeof words, "%s%s", before, kept);
        before = words;
    }
    retro_utf8_fit(out, size, LAUNCHER_STATUS_COLUMNS, before, name, after);
}

void launcher_status_fit(char *out, size_t size, const char *before, const char *name, const char *after) {
    status_fit(out, size, before, "", name, after, STATUS_LEAST_SHARE);
}

void launcher_status_cause(char *out, size_t size, const char *before, const char *name, const char *cause) {
    launcher_status_cause_kept(out, size, before, "", name, cause);
}

// What follows the name in a line of a cause: ": <cause><remedy>.". A
// damaged file system's cause (told by its words, or by its error number
// where `damaged`) adds that it needs a check; where the name would not
// stand whole beside both and the line's whole words, the check is what it
// says. A line without a name, whose own words cannot give way to one, says
// it in fewer words still where even that does not fit.
struct CauseEnd {
    char text[320];
};
// `more` comes between the name and the cause (" and 2 more", "" none).
static const char *cause_end(CauseEnd *end, const char *before, const char *kept, const char *name,
                             const char *cause, const char *remedy, bool damaged, const char *more = "") {
    char *after = end->text;
    const size_t size = sizeof end->text;
    Do2Cause said;
    damaged = damaged || do2_cause_damaged(cause);
    std::snprintf(after, size, "%s: %s%s%s.", more, do2_cause_said(cause, &said),
                  damaged && !do2_cause_damaged(cause) ? PLATFORM_CHECK_WORDS : "", remedy);
    if (damaged && !status_fits(before, kept, name, after))
        std::snprintf(after, size, "%s: the file system needs a check%s.", more, remedy);
    if (damaged && name[0] == '\0' && !status_fits(before, kept, name, after))
        std::snprintf(after, size, "%s: check the file system%s.", more, remedy);
    return after;
}

static void status_cause(char *out, size_t size, const char *before, const char *kept, const char *name,
                         const char *cause, bool damaged) {
    CauseEnd end;
    status_fit(out, size, before, kept, name, cause_end(&end, before, kept, name, cause, "", damaged),
               STATUS_LEAST_SHARE);
}

void launcher_status_cause_kept(char *out, size_t size, const char *before, const char *kept, const char *name,
                                const char *cause) {
    status_cause(out, size, before, kept, name, cause, false);
}

// Each remedy that has a short form, and that form: where the whole does
// not fit beside what its line must keep, the line says the short one.
static const struct {
    const char *whole, *brief;
} k_remedy_briefs[] = {
    {"; ask its owner for rights", "; ask its owner"},
    {"; give it its rights", "; fix rights"},
    {"; fix the rights of old", "; fix old"},
    {"; fix the rights of data", "; fix data"},
};

// What a remedy gives way to where it does not fit: its short form, else
// none (standard error says the full steps).
static const char *remedy_brief(const char *remedy) {
    for (const auto &r : k_remedy_briefs)
        if (std::strcmp(remedy, r.whole) == 0) return r.brief;
    return "";
}

void launcher_status_error(char *out, size_t size, const char *before, const char *name, const char *cause, int error,
                           const char *path) {
    launcher_status_error_remedy(out, size, before, name, cause, error, path, "", 0);
}

void launcher_status_error_remedy(char *out, size_t size, const char *before, const char *name, const char *cause,
                                  int error, const char *path, const char *remedy, int least) {
    const bool damaged = do2_error_damaged(error, path) != 0;
    // A damaged file system's remedy is its check, said once: no other.
    if (damaged || do2_cause_damaged(cause)) remedy = "";
    CauseEnd end;
    const char *after = cause_end(&end, before, "", name, cause, remedy, damaged);
    const int name_least = std::min(retro_utf8_length(name), 3 + least);
    if (remedy[0] != '\0' &&
        retro_utf8_length(before) + name_least + retro_utf8_length(after) > LAUNCHER_STATUS_COLUMNS)
        return launcher_status_error_remedy(out, size, before, name, cause, error, path, remedy_brief(remedy), least);
    status_fit(out, size, before, "", name, after, STATUS_LEAST_SHARE);
}

// The cause with the name of what gave it before it ("game.lock: <cause>"),
// the subject shortened from its start to at most `columns` characters,
// and never to fewer than "..." and `least` of its own.
static void subject_cause(char *out, size_t size, const char *subject, const char *cause, int columns, int least) {
    if (subject[0] == '\0') {
        std::snprintf(out, size, "%s", cause);
        return;
    }
    char cut[4 * LAUNCHER_STATUS_COLUMNS + 8];
    retro_utf8_fit(cut, sizeof cut, std::max(columns, 3 + least), "", subject, "");
    std::snprintf(out, size, "%s: %s", cut, cause);
}

static void status_named(char *out, size_t size, const char *before, const char *name, const char *more,
                         const char *subject, const char *cause, const char *remedy, int least, bool damaged) {
    if (size == 0) return;
    // A damaged file system's remedy is its check, said once: no other.
    char said[512];
    subject_cause(said, sizeof said, subject, cause, retro_utf8_length(subject), least);
    if (damaged || do2_cause_damaged(said)) remedy = "";
    CauseEnd end;
    const char *after = cause_end(&end, before, "", name, said, remedy, damaged, more);
    const int name_columns = retro_utf8_length(name);
    // The name keeps its least: the subject before the cause gives way to
    // it first, shortened from its start, then the remedy.
    const int short_of = std::min(name_columns, 3 + least) - (LAUNCHER_STATUS_COLUMNS - retro_utf8_length(after));
    if (subject[0] != '\0' && short_of > 0) {
        subject_cause(said, sizeof said, subject, cause, retro_utf8_length(subject) - short_of, least);
        after = cause_end(&end, before, "", name, said, remedy, damaged, more);
    }
    const int left = LAUNCHER_STATUS_COLUMNS - retro_utf8_length(after);
    if (remedy[0] != '\0' && left < std::min(name_columns, 3 + least))
        return status_named(out, size, before, name, more, subject, cause, remedy_brief(remedy), least, damaged);
    // The line's own words give way to the name whole: cut where what stays
    // of them still says something, else left out.
    char words[4 * LAUNCHER_STATUS_COLUMNS + 8];
    const int room = left - name_columns;
    if (retro_utf8_length(before) > room) {
        words[0] = '\0';
        if (room >= STATUS_LEAST_SHARE) status_words_cut(words, sizeof words, before, room);
        before = words;
    }
    retro_utf8_fit(out, size, LAUNCHER_STATUS_COLUMNS, before, name, after);
}

void launcher_status_named(char *out, size_t size, const char *before, const char *name, const char *cause,
                           const char *remedy, int least) {
    status_named(out, size, before, name, "", "", cause, remedy, least, false);
}

void launcher_status_named_error(char *out, size_t size, const char *before, const char *name, const char *cause,
                                 int error, const char *path, const char *remedy, int least) {
    status_named(out, size, before, name, "", "", cause, remedy, least, do2_error_damaged(error, path) != 0);
}

void launcher_status_named_more(char *out, size_t size, const char *before, const char *name, const char *more,
                                const char *subject, const char *cause, int error, const char *path,
                                const char *remedy, int least) {
    status_named(out, size, before, name, more, subject, cause, remedy, least, do2_error_damaged(error, path) != 0);
}

void launcher_status_subject(char *out, size_t size, const char *before, const char *brief, const char *name,
                             const char *more, const char *cause, int error, const char *path, const char *remedy,
                             int least) {
    if (size == 0) return;
    const bool damaged = do2_error_damaged(error, path) != 0 || do2_cause_damaged(cause);
    // A damaged file system's remedy is its check, said once: no other.
    if (damaged) remedy = "";
    CauseEnd end;
    const char *after = cause_end(&end, before, "", name, cause, remedy, damaged, more);
    const int left = LAUNCHER_STATUS_COLUMNS - retro_utf8_length(after);
    const int name_least = std::min(retro_utf8_length(name), 3 + least);
    const char *opening = retro_utf8_length(before) + name_least <= left ? before : brief;
    if (retro_utf8_length(opening) + name_least > left) {
        if (remedy[0] != '\0')
            return launcher_status_subject(out, size, before, brief, name, more, cause, error, path,
                                           remedy_brief(remedy), least);
        // A cause that leaves even the brief opening no room beside the
        // name's least: the opening gives way as a named line's words do,
        // so that the cause stays whole.
        return status_named(out, size, brief, name, more, "", cause, "", least, damaged);
    }
    retro_utf8_fit(out, size, LAUNCHER_STATUS_COLUMNS, opening, name, after);
}

void launcher_status_problem(char *out, size_t size, const char *before, const char *name, const char *what,
                             const char *note) {
    char after[256];
    std::snprintf(after, sizeof after, " %s%s.", what, note);
    if (!status_fits(before, "", name, after)) std::snprintf(after, sizeof after, " %s.", what);
    // A damaged file system's cause, "<words>: <cause>; check the file
    // system" (the check's words follow only such a cause, told by its
    // words or by its number), says the check alone where the name would
    // not stand whole beside it.
    const size_t length = std::strlen(what), check = std::strlen(PLATFORM_CHECK_WORDS);
    if (length > check && std::strcmp(what + length - check, PLATFORM_CHECK_WORDS) == 0 &&
        !status_fits(before, "", name, after)) {
        char cause[256];
        std::snprintf(cause, sizeof cause, "%.*s", (int)(length - check), what);
        // The cause follows the last ": ".
        const char *colon = nullptr;
        for (const char *at = std::strstr(cause, ": "); at != nullptr; at = std::strstr(at + 1, ": ")) colon = at;
        if (colon != nullptr)
            std::snprintf(after, sizeof after, " %.*s: the file system needs a check.", (int)(colon - cause), cause);
    }
    // The cause is never cut: where even a name shortened to its least
    // leaves the line's own words no room, they give way too, as far as
    // the name's least and their own "... " allow.
    status_fit(out, size, before, "", name, after, STATUS_LEAST_NAME);
}
