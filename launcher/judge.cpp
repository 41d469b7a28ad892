// The judge of a staging folder: what a start, an import or a look may do
// with each staging folder beside the data folder, decided from the same
// looks in the same order on every path. It only looks (lstat, the reads of
// the marks); the acts are launcher/mend.cpp's.
#include "launcher/judge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

using namespace do2_guard;

const char do2_guard::k_needs_check[] = "the file system needs a check";
const char do2_guard::k_taken[] = "another folder took its place";
const char do2_guard::k_unmarked[] = "bad undo mark";
const char do2_guard::k_data_no_folder[] = "data is no folder";
const char do2_guard::k_old_no_folder[] = "old is no folder";

// Why a stage is set aside whose undo mark's name holds no mark, or whose
// state could not be told; and one that nothing vouches for.
static const char k_aside_unmarked[] =
    "its .do2-undo is not a mark, and it holds no earlier folder beside the data folder, which stands whole";
static const char k_aside_untold[] = "its state could not be told";
static const char k_aside_unvouched[] =
    "an import that a restart or a lost disk stopped left it, and such a stop can leave names in it that the disk "
    "has since given to other files";

int do2_guard::names_data_folder(const Do2DataPlaces *places, const char *const parts[3], char *part,
                                 Unread *unread) {
    struct stat place, st;
    const int seen = look(places->real, &place);
    if (seen < 0) return failed(unread, places->real);
    if (seen == 0) return 0;
    for (int i = 0; i < 3; ++i) {
        const int here = look(parts[i], &st);
        if (here < 0) return failed(unread, parts[i]);
        if (here == 0 || st.st_dev != place.st_dev || st.st_ino != place.st_ino) continue;
        if (part != nullptr) copy_text(part, DO2_PATH_SIZE, parts[i]);
        return 1;
    }
    return 0;
}

// What a staging folder's fate is, in one table. The looks come in this
// order, each only where the ones before leave the fate open:
//   1. its marks and their reading (stage_state, by the walk);
//   2. the two-name look: its "data", "old" and "refused" by their names
//      against the folder at the data folder's place;
//   3. the undo mark and what it names (finish_undo, moving nothing);
//   4. the place: out (nothing, or an empty folder made since) or taken;
//   5. the vouching: its record says this boot and this mount, or this
//      process made it.
//
//   state / what the looks found          look, put back   full mend     removal
//   any stage, a part is the place (2)    check            check         check
//   listing failed; a look failed         keep             keep          kept for a later look
//   unread, marked, place taken, and the
//     stage holds neither the earlier
//     nor the refused one                 keep / aside     aside         kept for a later look
//   unread at the undo mark: no mark      keep ("bad undo mark", fixed by hand)
//   undoing, another folder at the place  keep, by hand    keep, by hand leave
//   undoing, "old" no folder              keep, by hand    keep, by hand leave
//   undoing, refused in place or out      keep / undo      undo          leave
//   undoing, nothing to put back          leave            remove        as a dead stage
//   moved, place taken                    keep, by hand    keep, by hand leave
//   moved/swapped/swapping, place out,
//     the part that would move no folder  keep, by hand    keep, by hand leave
//   moved/swapped/swapping, place out     keep / put back  put back      leave
//   swapped/swapping, place taken         leave            remove        as a dead stage
//   made, filling                         leave            remove        as a dead stage
//   dead stage, nothing vouches for it                                   set aside
//   dead stage, vouched                                                  removed, after
//                                                                          the last move's
//                                                                          flushes (not
//                                                                          for one made)
// "keep / x": the look keeps (FATE_UNMOVED: it moves nothing), the put-back
// does x. The two-name look alone (JUDGE_NAMES), for a start while another
// process holds the lock or a mend that found a part at the place before
// its first move, moves nothing, and no live import's stage has a part at
// the place; a look of it that fails (the listing, a stage's state or
// parts, the place) keeps the stage as the look keeps it. Only a folder (by
// a look that follows no link) ever takes the data folder's place: a part
// that is a file, a FIFO or a link would take the data folder's name with
// the rename, and a moved stage's "old" would then be removed with a stage
// that reads as dead beside a taken place. A kept stage holds every import
// up; one kept until a check does so until a check has run and the two
// names are one again. A stage that nothing vouches for is entered past
// its names by no look.

static void keep_unread(Verdict *v, const Unread *unread) {
    v->fate = FATE_KEEP;
    v->unread = *unread;
    v->why = nullptr;  // the look's cause, by its number
    v->error = unread->error;
    v->quote_unread = true;
}

static void keep_why(Verdict *v, const char *why, bool by_hand = false) {
    v->fate = FATE_KEEP;
    v->why = why;
    v->by_hand = by_hand;
}

static void unremoved(Verdict *v, const Unread *unread) {
    v->fate = FATE_UNREMOVED;
    v->unread = *unread;
}

// Whether the stage holds neither an earlier folder ("old") nor a refused
// one: a look that fails is taken as one there.
static bool holds_none_of_users(const Do2Stage *stage) {
    struct stat st;
    return look(stage->old, &st) == 0 && look(stage->refused, &st) == 0;
}

// A stage whose state a look could not tell: never removed; but where a
// folder stands at the data folder's place and the stage holds neither an
// earlier folder nor a refused one, it keeps nothing out of it, and a mend
// that may move sets it aside whole rather than holding every import up.
// Where it holds either, whichever look failed (the marker's, the undo
// mark's, one before the mark was read), the folder in the place may be
// the refused one and the earlier folder the stage's "old", which the next
// start that can read the marks puts back: kept for that look.
static void judge_unread(const Do2DataPlaces *places, const Do2Stage *stage, const Unread *unread, Judging judging,
                         Verdict *v) {
    if (judging == JUDGE_REMOVAL) return unremoved(v, unread);
    Unread at = {};
    if (unread->marked && holds_none_of_users(stage) && judging != JUDGE_LOOK && judging != JUDGE_NAMES &&
        place_out(places, &at) == 0) {
        v->fate = FATE_ASIDE;
        v->why = unread->unmarked ? k_aside_unmarked : k_aside_untold;
        v->unread = *unread;
        v->aside_unread = !unread->unmarked;
        return;
    }
    if (unread->unmarked) {
        keep_why(v, k_unmarked);
        v->unread = *unread;
        v->quote_unread = true;
        return;
    }
    keep_unread(v, unread);
}

// An undoing stage, by what its mark names (nothing moved).
static void judge_undoing(const Do2DataPlaces *places, const Do2Stage *stage, Judging judging, Verdict *v) {
    int cause = 0;
    Unread at = {};
    switch (finish_undo(places, stage, false, &cause, &at)) {
    case UNDO_UNREAD:
        return judging == JUDGE_REMOVAL ? unremoved(v, &at) : keep_unread(v, &at);
    case UNDO_NAMED:
    case UNDO_NAMED_REFUSED:
        // Two names since the two-name look: kept until a check all the same.
        v->fate = FATE_CHECK;
        return;
    case UNDO_TAKEN:
        if (judging != JUDGE_REMOVAL) keep_why(v, k_taken, true);
        return;
    case UNDO_NO_FOLDER:
        if (judging != JUDGE_REMOVAL) keep_why(v, k_old_no_folder, true);
        return;
    case UNDO_IN_PLACE:
    case UNDO_OUT:
    case UNDO_BACK:
        if (judging == JUDGE_LOOK)
            v->fate = FATE_UNMOVED;
        else if (judging != JUDGE_REMOVAL)
            v->fate = FATE_UNDO;
        return;
    case UNDO_DEAD:
        if (judging == JUDGE_ALL) v->fate = FATE_REMOVE;
        return;
    }
}

// A moved, swapped or swapping stage, for a mend: the place decides.
static void judge_swap(const Do2DataPlaces *places, const Do2Stage *stage, Judging judging, Verdict *v) {
    Unread at = {};
    const int out = place_out(places, &at);
    if (out < 0) return keep_unread(v, &at);
    if (out == 0) {
        // A moved stage's "old" was never put back: the user's folder,
        // whatever stands at the data folder's name now. A swapped or
        // swapping one whose place is taken is dead.
        if (v->state == STAGE_MOVED)
            keep_why(v, k_taken, true);
        else if (judging == JUDGE_ALL)
            v->fate = FATE_REMOVE;
        return;
    }
    // A moved stage's staged folder had passed every test, so it takes the
    // place, unless its import failed and said the earlier folder would
    // come back; so does a swapping stage's, whose earlier folder's name a
    // first rename took from the folder above on the disk; a swapped
    // stage's place was emptied since, and gets the earlier folder back.
    struct stat st;
    const int staged = v->state == STAGE_MOVED ? look(stage->data, &st) : v->state == STAGE_SWAPPING ? 1 : 0;
    if (staged < 0) {
        failed(&at, stage->data);
        return keep_unread(v, &at);
    }
    const char *back = staged == 1 ? stage->data : stage->old;
    // Only a folder takes the place: anything else is kept as it is, with
    // the earlier folder where the stage holds it, for the user to sort out.
    const int folder = look(back, &st);
    if (folder < 0) {
        failed(&at, back);
        return keep_unread(v, &at);
    }
    if (folder == 0 || !S_ISDIR(st.st_mode))
        return keep_why(v, staged == 1 ? k_data_no_folder : k_old_no_folder, true);
    v->staged = v->state == STAGE_SWAPPING;
    if (judging == JUDGE_LOOK) {
        v->fate = FATE_UNMOVED;
        return;
    }
    v->fate = FATE_PUT_BACK;
    v->back = back;
}

// A stage for its removal: dead only where nothing in it is out of its
// place; one that nothing vouches for is set aside, never entered.
static void judge_removal(const Do2DataPlaces *places, const Do2Stage *stage, int aliased, const Unread *named,
                          Verdict *v) {
    const StageState state = v->state;
    Unread at = {};
    // A swapped stage, or one swapping, is dead only once its place is seen
    // taken; an undoing one once nothing is left to put back.
    const bool placed = state == STAGE_SWAPPED || state == STAGE_SWAPPING;
    const int out = placed ? place_out(places, &at) : 0;
    int cause = 0;
    const UndoEnd undo = state == STAGE_UNDOING ? finish_undo(places, stage, false, &cause, &at) : UNDO_DEAD;
    if (out < 0 || undo == UNDO_UNREAD) return unremoved(v, &at);
    if (state != STAGE_MADE && state != STAGE_FILLING && state != STAGE_UNDOING && !(placed && out == 0)) return;
    if (undo != UNDO_DEAD) return;
    // The two-name look could not tell: kept for a later look.
    if (aliased < 0) return unremoved(v, named);
    // After a cut its name in the folder above may lead to an inode the
    // disk has given since to a folder the user made (an empty ~/.ssh of
    // mkdtemp's mode), and no look tells the two.
    if (!stage_vouched(stage)) {
        v->fate = FATE_ASIDE;
        v->why = k_aside_unvouched;
        return;
    }
    // A swap by two renames leaves the earlier folder as "old"; one by an
    // exchange leaves it as "data", which no name tells from a staged
    // folder that was never swapped. Either goes only once the swap's names
    // are on the disk (a stop may have come before the swap flushed them).
    // A stage made as imports make them, without a marker, holds nothing.
    v->fate = FATE_REMOVE;
    v->flush_first = state != STAGE_MADE;
}

void do2_guard::judge_stage(const Do2DataPlaces *places, const Do2Stage *stage, StageState state,
                            const Unread *unread, Judging judging, Verdict *v) {
    *v = Verdict{};
    v->state = state;
    v->fate = FATE_LEAVE;
    // The listing of the folder that holds the staging folders failed.
    if (stage == nullptr) return judging == JUDGE_REMOVAL ? (void)0 : keep_unread(v, unread);
    if (state == STAGE_OTHER) return;
    // The two-name look, for every stage, vouched or not, before anything
    // else decides: a folder with two names on a disk a cut left unchecked,
    // whose true name and content only the check tells, moves not at all.
    Unread named = {};
    const char *const parts[] = {stage->data, stage->old, stage->refused};
    const int aliased = names_data_folder(places, parts, v->part, &named);
    if (aliased > 0) {
        v->fate = FATE_CHECK;
        return;
    }
    if (state == STAGE_UNREAD) return judge_unread(places, stage, unread, judging, v);
    if (judging == JUDGE_REMOVAL) return judge_removal(places, stage, aliased, &named, v);
    const bool swap = state == STAGE_MOVED || state == STAGE_SWAPPED || state == STAGE_SWAPPING;
    // A look that could not tell keeps what may hold the earlier folder;
    // one that a full mend takes for dead is kept for a later look, as its
    // removal keeps it.
    if (aliased < 0)
        return judging == JUDGE_ALL && !swap && state != STAGE_UNDOING ? unremoved(v, &named) : keep_unread(v, &named);
    // The rest is the lock holder's to look at.
    if (judging == JUDGE_NAMES) return;
    if (state == STAGE_UNDOING) return judge_undoing(places, stage, judging, v);
    if (swap) return judge_swap(places, stage, judging, v);
    if (judging == JUDGE_ALL) v->fate = FATE_REMOVE;
}

void do2_guard::judge_aside(const Do2DataPlaces *places, const char *aside, Verdict *v) {
    *v = Verdict{};
    v->fate = FATE_LEAVE;
    Do2Stage stage;
    // Its names as a staging folder's: the set-aside kept them whole.
    if (std::snprintf(stage.data, sizeof stage.data, "%s/data", aside) >= (int)sizeof stage.data ||
        std::snprintf(stage.old, sizeof stage.old, "%s/old", aside) >= (int)sizeof stage.old ||
        std::snprintf(stage.refused, sizeof stage.refused, "%s/refused", aside) >= (int)sizeof stage.refused)
        return;
    // A look that fails tells nothing more than the listing of the folders
    // set aside says.
    const char *const parts[] = {stage.data, stage.old, stage.refused};
    if (names_data_folder(places, parts, v->part, nullptr) > 0) v->fate = FATE_CHECK;
}

static int aside_named(const Do2DataPlaces *places, const char *aside) {
    Verdict v;
    judge_aside(places, aside, &v);
    return v.fate == FATE_CHECK ? 1 : 0;
}

bool do2_guard::asides_name_place(const Do2DataPlaces *places) { return each_aside(places, aside_named) != 0; }
