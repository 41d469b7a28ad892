// The judge of a staging folder (launcher/judge.cpp): every look a stage's
// fate needs, made in one order, and what may be done with it and why. The
// mend, the import's removal of its own stage and a start without a lock
// (launcher/mend.cpp) act only on its verdict. Nothing here is for code
// outside the guard.
#pragma once

#include "launcher/stage.h"

namespace do2_guard {

// What may be done with a staging folder.
enum Fate {
    FATE_LEAVE,      // nothing: it is not this look's to move or remove
    FATE_KEEP,       // kept as it is, its line says why (why, error, unread)
    FATE_UNMOVED,    // kept: it would be put back, but this look moves nothing
    FATE_CHECK,      // kept until a check: a part of it (part) is the folder at the place
    FATE_UNDO,       // the undoing is finished: the earlier folder goes back
    FATE_PUT_BACK,   // back takes the data folder's place
    FATE_ASIDE,      // set aside whole, entering nothing (why)
    FATE_REMOVE,     // dead: removed (by the removal's own verdict)
    FATE_UNREMOVED,  // dead as far as is told, but a look failed (unread): kept for a later look
};

// What a look is for: the mend's four (DO2_MEND_*; JUDGE_NAMES the two-name
// look alone), or the removal of a stage (a dead one, or an import's own
// once its swap ended).
enum Judging {
    JUDGE_LOOK = DO2_MEND_LOOK,
    JUDGE_PUT_BACK = DO2_MEND_PUT_BACK,
    JUDGE_ALL = DO2_MEND_ALL,
    JUDGE_NAMES = DO2_MEND_NAMES,
    JUDGE_REMOVAL
};

struct Verdict {
    Fate fate;
    StageState state;
    const char *why;       // FATE_KEEP's and FATE_ASIDE's words (FATE_KEEP: null, the cause of error)
    int error;             // the error number why quotes, 0 where it tells a state
    Unread unread;         // the look that failed ("" none)
    bool quote_unread;     // the kept line names that look's path
    bool aside_unread;     // the set-aside is said with that look
    bool staged;           // what is kept or put back is the staged folder, which carries the earlier one's files
    bool by_hand;          // the user's files are in one of two folders that only the user can tell apart
    char part[DO2_PATH_SIZE];  // FATE_CHECK: the part that is the folder at the place ("" not told)
    const char *back;      // FATE_PUT_BACK: the stage's "data" or "old"
    bool flush_first;      // FATE_REMOVE: the last move's flushes come first
};

// The words of the verdicts that the lines tell apart.
extern const char k_needs_check[];  // a part of it is the folder at the place
extern const char k_taken[];        // another folder took the earlier folder's place
extern const char k_unmarked[];     // its undo mark's name holds no mark
// The part that would take the data folder's place is no folder (a file, a
// FIFO, a link, or nothing): the stage is kept as it is, fixed by hand.
extern const char k_data_no_folder[];  // its "data"
extern const char k_old_no_folder[];   // its "old"

// Whether one of parts (the "data", "old" and "refused" of a staging
// folder, or of one set aside) is the folder at the data folder's place,
// the same device and inode, by their names alone: 1 with its path in
// part (DO2_PATH_SIZE bytes, may be null), 0, or -1 when a look failed
// (unread filled).
int names_data_folder(const Do2DataPlaces *places, const char *const parts[3], char *part, Unread *unread);
// The verdict on a staging folder in state (unread: what stage_state
// could not tell; stage null: the listing beside the data folder failed).
void judge_stage(const Do2DataPlaces *places, const Do2Stage *stage, StageState state, const Unread *unread,
                 Judging judging, Verdict *verdict);
// The verdict on a staging folder set aside at aside: FATE_CHECK where a
// part of it is the folder at the place, else FATE_LEAVE.
void judge_aside(const Do2DataPlaces *places, const char *aside, Verdict *verdict);
// Whether any staging folder set aside beside the data folder is judged
// FATE_CHECK.
bool asides_name_place(const Do2DataPlaces *places);

}  // namespace do2_guard
