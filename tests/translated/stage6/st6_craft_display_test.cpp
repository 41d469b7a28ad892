// The sixth stage's main: the craft display with its flame and pods, and the
// damage step (hit, flash, invulnerability and blink, the craft-destroyed
// sequence).
#include "tests/translated/stage6/st6_world.h"

#include "launcher/cheat.h"

using namespace st6w;

namespace {

// The flash colour as the hit flash reads it and as the blink reads it: the
// two words stay apart, so each silhouette shows which one it went through.
constexpr uint16_t COLOUR = 0x01C8, BLINK_COLOUR = 0x0233;
constexpr int16_t X = 145, Y = 170, FX = 158;

struct CraftState {
    int16_t shield = 4;
    uint8_t hit = 0, invulnerable = 0, frame = 1, pods = 0, fired = 0, explosion = 0, counter = 0;
    uint16_t end = 0, tick_word = 0;
    uint32_t ticks = 0;
};

struct DamageCase {
    const char *name;
    CraftState in;
    int16_t shield;
    uint8_t hit, invulnerable;
    uint16_t end;
    bool destroyed;
    std::vector<Draw> want;  // craft, flame and pod draws in order (one-colour draws carry the colour)
};

Draw craft(int item) { return {CRAFT, item, X, Y, 0, 0}; }
Draw flash(int item) { return {CRAFT, item, X, Y, 0, COLOUR}; }
Draw blink(int item) { return {CRAFT, item, X, Y, 0, BLINK_COLOUR}; }
const Draw kFlameOdd = {FLAME, 0, FX, Y + 29, 0, 0}, kFlameEven = {FLAME, 1, FX + 1, Y + 30, 0, 0};
Draw pod(int item, int16_t dx, int16_t dy) { return {CRAFT, item, (int16_t)(X + dx), (int16_t)(Y + dy), 0, 0}; }

CraftState state(std::initializer_list<std::pair<const char *, int>> set) {
    CraftState s;
    for (const auto &p : set) {
        const std::string n = p.first;
        if (n == "shield") s.shield = (int16_t)p.second;
        if (n == "hit") s.hit = (uint8_t)p.second;
        if (n == "inv") s.invulnerable = (uint8_t)p.second;
        if (n == "frame") s.frame = (uint8_t)p.second;
        if (n == "pods") s.pods = (uint8_t)p.second;
        if (n == "fired") s.fired = (uint8_t)p.second;
        if (n == "explosion") s.explosion = (uint8_t)p.second;
        if (n == "counter") s.counter = (uint8_t)p.second;
        if (n == "end") s.end = (uint16_t)p.second;
        if (n == "tick") s.tick_word = (uint16_t)p.second;
        if (n == "ticks") s.ticks = (uint32_t)p.second;
    }
    return s;
}

const CraftState *g_state;

// The craft display's variables on their words' paragraphs: the craft
// record, the two flash colour words, the flame bank and the two tick
// counters; craft y also through the frame end's word, which the same frame
// tests for the fly-off.
const std::vector<St6Var> kCraftVars = {
    {W_CRAFT, F_SHIELD, 2},         {W_CRAFT, F_X, 2},          {W_CRAFT, F_Y, 2},     {W_CRAFT, F_FLAME_X, 2},
    {W_CRAFT, F_INVULNERABLE, 1},   {W_CRAFT, F_FRAME, 1},      {W_CRAFT, F_PODS, 1},  {W_CRAFT, F_HIT, 1},
    {W_CRAFT, F_COUNTER, 1},        {W_CRAFT, 0x0D66, 4},       {W_HIT_COLOUR, F_COLOUR, 2},
    {W_BLINK_COLOUR, F_COLOUR, 2},  {W_FLAME_BANK, 0x1434, 4},  {W_FLAME_TICKS, D_TICKS, 4},
    {W_BLINK_TICKS, D_TICK_WORD, 2}, {W_END_CRAFT_Y, F_Y, 2},
};

void put_state(CpuContext *) {
    const CraftState &s = *g_state;
    set_far16(F_SHIELD, (uint16_t)s.shield);
    set_far8(F_HIT, s.hit);
    set_far8(F_INVULNERABLE, s.invulnerable);
    set_far8(F_FRAME, s.frame);
    set_far8(F_PODS, s.pods);
    set_far8(F_COUNTER, s.counter);
    set_far16(F_FLAME_X, FX);
    set_far16(F_COLOUR, COLOUR);
    set_ds16(D_INV_END, s.end);
    set_ds16(D_TICK_WORD, s.tick_word);
    set_ds16(D_TICKS, (uint16_t)s.ticks);
    set_ds16(D_TICKS + 2, (uint16_t)(s.ticks >> 16));
}

void blink_colour(const Call &c) {
    if (c.at == CRAFT_CONTROL) set_word16(W_BLINK_COLOUR, F_COLOUR, BLINK_COLOUR);
}

// The fired byte is the fire routine's, set during the craft control; the
// explosion sound byte beside it, set there too.
void fire(CpuContext *, const Call &c) {
    if (c.at == CRAFT_CONTROL) {
        set_ds8(D_FIRED, g_state->fired);
        set_ds8(D_EXPLOSION, g_state->explosion);
    }
    blink_colour(c);
}

std::vector<Draw> craft_draws(int frame) {
    std::vector<Draw> v;
    for (const Call &c : frame_calls(frame)) {
        const bool one = c.at == CORNER_ONE;
        if ((c.at == CORNER || c.at == CENTRED || one) && (c.arg(3) == CRAFT || c.arg(3) == FLAME))
            v.push_back(draw_of(c, one));
    }
    return v;
}

TEST(St6CraftDisplay, DamageTable) {
    const std::vector<DamageCase> cases = {
        {"normal, odd tick counter", state({{"ticks", 7}}), 4, 0, 0, 0, false, {craft(1), kFlameOdd}},
        {"normal, even tick counter, frame 2", state({{"ticks", 0x10000}, {"frame", 2}}), 4, 0, 0, 0, false,
         {craft(2), kFlameEven}},
        {"hit with shield 1: one flash, destroyed in the same frame",
         state({{"shield", 1}, {"hit", 1}, {"tick", 500}, {"frame", 0}}), 0, 0, 1, 510, true,
         {craft(0), kFlameEven, flash(0)}},
        {"hit with shield 4", state({{"hit", 1}, {"tick", 0xFFF6}}), 3, 0, 1, 0x0000, false,
         {craft(1), kFlameEven, flash(1)}},
        {"hit while invulnerable: dropped", state({{"shield", 3}, {"hit", 1}, {"inv", 1}, {"end", 20}, {"tick", 4}}),
         3, 0, 1, 20, false, {craft(1), kFlameEven, craft(1)}},
        {"hit at shield 0 keeps its byte", state({{"shield", 0}, {"hit", 1}, {"inv", 1}, {"end", 20}, {"tick", 4}}),
         0, 1, 1, 20, true, {}},
        {"negative shield: nothing drawn, no destroyed sequence", state({{"shield", -1}}), -1, 0, 0, 0, false, {}},
        {"blink on an odd tick word up to the end", state({{"inv", 1}, {"end", 99}, {"tick", 99}}), 4, 0, 1, 99,
         false, {craft(1), kFlameEven, blink(1)}},
        {"plain on an even tick word", state({{"inv", 1}, {"end", 100}, {"tick", 100}}), 4, 0, 1, 100, false,
         {craft(1), kFlameEven, craft(1)}},
        {"past the end: plain, invulnerability over", state({{"inv", 1}, {"end", 100}, {"tick", 101}}), 4, 0, 0,
         100, false, {craft(1), kFlameEven, craft(1)}},
        {"end time wrapped to 0, tick word not yet: over at once",
         state({{"inv", 1}, {"end", 0}, {"tick", 0xFFF7}}), 4, 0, 0, 0, false, {craft(1), kFlameEven, craft(1)}},
        {"tick word wrapped past an end near FFFFh: still blinking",
         state({{"inv", 1}, {"end", 0xFFFE}, {"tick", 3}}), 4, 0, 1, 0xFFFE, false,
         {craft(1), kFlameEven, blink(1)}},
        {"pods with a volley, counter 255", state({{"pods", 1}, {"fired", 1}, {"counter", 255}}), 4, 0, 0, 0, false,
         {craft(1), kFlameEven, pod(3, 3, 7), pod(3, 29, 7)}},
        {"pods with a volley beside an explosion", state({{"pods", 1}, {"fired", 1}, {"explosion", 1}, {"counter", 1}}),
         4, 0, 0, 0, false, {craft(1), kFlameEven, pod(4, 3, 7), pod(4, 29, 7)}},
        {"pods beside an explosion alone", state({{"pods", 1}, {"explosion", 1}}), 4, 0, 0, 0, false,
         {craft(1), kFlameEven, pod(3, 3, 5), pod(3, 29, 5)}},
        {"pods, counter 0 after the wrap", state({{"pods", 1}, {"counter", 0}}), 4, 0, 0, 0, false,
         {craft(1), kFlameEven, pod(3, 3, 5), pod(3, 29, 5)}},
        {"pods, counter 1 and 2", state({{"pods", 1}, {"counter", 1}}), 4, 0, 0, 0, false,
         {craft(1), kFlameEven, pod(4, 3, 5), pod(4, 29, 5)}},
        {"pods, counter 2", state({{"pods", 1}, {"counter", 2}}), 4, 0, 0, 0, false,
         {craft(1), kFlameEven, pod(5, 3, 5), pod(5, 29, 5)}},
        {"pods while destroyed", state({{"shield", 0}, {"inv", 1}, {"pods", 1}}), 0, 0, 1, 0, true,
         {pod(3, 3, 5), pod(3, 29, 5)}},
    };
    for (const DamageCase &k : cases) {
        SCOPED_TRACE(k.name);
        g_state = &k.in;
        MainRun r;
        r.setup = put_state;
        r.on_call = fire;
        r.spread = kCraftVars;
        ASSERT_EQ(run(r), RAN_TO_STOP);
        EXPECT_EQ(craft_draws(0), k.want);
        EXPECT_EQ((int16_t)far16(F_SHIELD), k.shield);
        EXPECT_EQ(far8(F_HIT), k.hit);
        EXPECT_EQ(far8(F_INVULNERABLE), k.invulnerable);
        EXPECT_EQ(ds16(D_INV_END), k.end);
        EXPECT_EQ(calls_to(DESTROYED, 0).size(), k.destroyed ? 1u : 0u);
        // The pods are centred, everything else is a corner draw.
        for (const Call &c : frame_calls(0))
            if (c.at == CENTRED) {
                EXPECT_GE((int)draw_of(c, false).item, 3);
            }
    }
}

// Eleven ticks after a hit the blinking ends: silhouettes on the odd tick
// words up to the end time, the plain craft on the even ones.
TEST(St6CraftDisplay, BlinkAcrossFrames) {
    static CraftState s = state({{"hit", 1}, {"tick", 20}});
    g_state = &s;
    MainRun r;
    r.stop_frame = 13;
    r.setup = put_state;
    r.spread = kCraftVars;
    r.on_call = [](CpuContext *, const Call &c) {
        if (c.at == CRAFT_CONTROL && c.frame > 0) set_word16(W_BLINK_TICKS, D_TICK_WORD, (uint16_t)(20 + c.frame));
        blink_colour(c);
    };
    ASSERT_EQ(run(r), RAN_TO_STOP);
    EXPECT_EQ(craft_draws(0), (std::vector<Draw>{craft(1), kFlameEven, flash(1)}));
    for (int f = 1; f <= 12; ++f) {
        SCOPED_TRACE(f);
        const uint16_t tick = (uint16_t)(20 + f);
        std::vector<Draw> want = {craft(1), kFlameEven};
        if (tick <= 30) want.push_back(tick % 2 ? blink(1) : craft(1));
        if (tick == 31) want.push_back(craft(1));  // the frame that ends it
        EXPECT_EQ(craft_draws(f), want);
    }
    EXPECT_EQ(far8(F_INVULNERABLE), 0);
    EXPECT_EQ(far16(F_SHIELD), 3);
}

// The destroyed sequence is called through the far-call table: whatever is
// registered at its address first takes the call.
TEST(St6CraftDisplay, DestroyedSequenceThroughTheTable) {
    static CraftState s = state({{"shield", 0}, {"inv", 1}});
    g_state = &s;
    MainRun r;
    r.stop_frame = 3;
    r.setup = put_state;
    r.spread = kCraftVars;
    ASSERT_EQ(run(r), RAN_TO_STOP);
    const std::vector<Call> d = calls_to(DESTROYED);
    ASSERT_EQ(d.size(), 3u);  // once per frame while the shield is 0
    for (const Call &c : d) {
        EXPECT_EQ(c.at, DESTROYED);
        EXPECT_EQ(c.ret, 0x0840);
    }
}

}  // namespace

namespace {

// With the game patches registered ahead of the program, the shield hook
// takes the call: the infinite shield refills the shield and the sequence
// does not run; switched off, the hook runs the program's own sequence,
// which lowers the craft and draws its first explosion picture.
TEST(St6CraftDisplay, ShieldHookTakesTheDestroyedCall) {
    for (int cheat : {1, 0}) {
        SCOPED_TRACE(cheat);
        static CraftState s = state({{"shield", 0}, {"inv", 1}});
        g_state = &s;
        MainRun r;
        r.shield_hook = true;
        r.setup = [](CpuContext *c) {
            put_state(c);
            // The sequence's own DGROUP words and its explosion bank.
            for (uint16_t w : {0x0C06, 0x0C16, 0x0C1A}) mem_wr16(c->DS, w, fs());
            mem_wr16(c->DS, 0x0C18, ds());
            set_far16(0x0966, TABLE);
            set_far16(0x0968, BOSS);
            set_far8(0x0D48 + 0x13, 0);  // the explosion at its first picture
        };
        cheat_set_infinite_shield(cheat);
        ASSERT_EQ(run(r), RAN_TO_STOP);
        if (cheat) {
            EXPECT_EQ(far16(F_SHIELD), 4);
            EXPECT_EQ((int16_t)far16(F_Y), Y);
            EXPECT_TRUE(draws(CORNER, 0, {BOSS}).empty());
        } else {
            EXPECT_EQ(far16(F_SHIELD), 0);
            EXPECT_EQ((int16_t)far16(F_Y), Y + 5);
            EXPECT_EQ(draws(CORNER, 0, {BOSS}), (std::vector<Draw>{{BOSS, 0, X, Y + 5, 0, 0}}));
        }
    }
    cheat_set_infinite_shield(0);
}

}  // namespace
