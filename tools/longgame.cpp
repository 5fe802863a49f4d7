// A game an hour long, as an ordinary replay file: a new game from its start,
// played on the headless backend by a scripted player through the platform's
// own calls, so that the recording is the game's own. It ends with F1 exactly
// at the frame asked for (an hour, 216,000 frames, is the longest game the
// hall of fame takes), and `quillorb --verify` finds that it matches.
//   quillorb_longgame FILE [FRAMES [SEED]] [--generator HEX]   from the repository root
// With --generator the game starts from that generator state (16 hex
// digits), as a game the hall of fame dealt for live play does.
//
// One touch ends a game, and no script dodges every shot of an hour, so the
// player is helped by a search. The game is cut into stretches of a few
// seconds, and the player's dice are seeded afresh at the start of each from
// the seed, the stretch and the attempt: the attempts made so far, one a
// stretch, are the whole of the plan. When the ship dies, or the wave can no
// longer end (every ring of it shot to pieces before it closed), the stretch
// in which it happened is played again with the next attempt, and once a
// stretch has had all its attempts the one before it is tried anew. Going
// back replays the game from its start with the plan so far (the game is a
// pure function of its input, and plays far faster than real time), so the
// same arguments make the same file byte for byte.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/verify.h"
#include "platform/files.h"
#include "platform/backends/headless.h"

namespace {

constexpr long stretch = 300;   // frames: 5 s of play
constexpr int attempts = 6;     // a stretch's tries before the one before it is tried again
constexpr long hour = 216000;   // frames

// The ship's box across and its top (the ship's update keeps it inside), and
// the extent of what touches it: the 10 x 10 dot at a bee's or a shot's
// centre against the 36 x 58 frame of the ship, both centred. Closer than this
// on both axes they may touch; the test itself is pixel-exact, so this errs
// on the safe side.
constexpr int boxleft = 95, boxright = 545, boxtop = 280;
constexpr float reachx = 23, reachy = 34;

// Where the ship may stand: every 10 pixels across, at four heights from the
// bottom of its box up.
constexpr int columnstep = 10;
constexpr int rows[] = {460, 430, 400, 370};

constexpr float degree = std::numbers::pi_v<float> / 180;

// A pointer moved in one callback is where the ship stands for the bees'
// and shots' tests two frames later (the ship follows the pointer in its
// update, which comes after theirs): the threats are looked at from then on.
constexpr int firstahead = 2, lastahead = 8;

// Where a threat will be after `ahead` more frames, and how far off that may
// be (a diving bee steers at the ship by a random step of under a pixel).
struct Foreseen {
    float x, y, slack;
    int ahead;
};

// A bee shot falls 5 pixels a frame and drifts by its `xstp`.
void foresee(const beeshot_tag& s, std::vector<Foreseen>& out)
{
    for (int k = firstahead; k <= lastahead; ++k)
        out.push_back({s.x + float(k) * s.xstp, s.y + 5.f * float(k), 0, k});
}

// A diving bee turns a degree a frame towards straight down and moves
// `speed` along its heading; diving, it falls 4 more and steers at the ship.
void foresee(const starbee_tag& b, float shipx, std::vector<Foreseen>& out)
{
    float x = b.x, y = b.y, rotation = b.rotation, slack = 0;
    for (int k = 1; k <= lastahead; ++k) {
        rotation += rotation <= 180 ? 1.f : -1.f;
        x += float(b.speed) * std::sin(rotation * degree);
        y -= float(b.speed) * std::cos(rotation * degree);
        if (rotation > 179 && rotation < 181) {
            y += 4;
            x += x <= shipx ? 0.55f : -0.55f;
            slack += 0.5f;
        }
        if (k >= firstahead)
            out.push_back({x, y, slack, k});
    }
}

class Player {
public:
    Player(plat::Headless& s, Game& g, std::uint64_t dicebase, std::vector<int>& attemptsmade, long length)
        : sys(s), game(g), seed(dicebase), plan(attemptsmade), frames(length)
    {
    }

    // Called after every presented frame: decides the input of the next.
    void next()
    {
        if (game.titlemode) {
            sys.click(1);
            return;
        }
        if (!game.tape.recording())
            return;
        const long played = game.tape.frames();
        if (played + 2 == frames) {
            // F1's pass presents twice: the cleared screen, then its own frame.
            sys.key(plat::key::f1);
            return;
        }
        reseed(played / stretch);
        if (game.inplay)
            play();
    }

    // The ship was touched, or the wave has no bee left to end it.
    bool failed() const
    {
        if (game.gameover)
            return true;
        if (!game.inplay || game.wavetype == 2 || game.ringcount < game.wavequota)
            return false;
        bool left = false;
        game.beelist.each([&](const starbee_tag& b) { left = left || b.btype != 1; });
        return !left;
    }

private:
    // A stretch's dice come from the seed, the stretch and its attempt.
    void reseed(long at)
    {
        if (at == stretchnow)
            return;
        stretchnow = at;
        if (std::size_t(at) == plan.size())
            plan.push_back(0);
        std::seed_seq mix{std::uint32_t(seed), std::uint32_t(seed >> 32), std::uint32_t(at),
                          std::uint32_t(plan[std::size_t(at)])};
        dice.seed(mix);
        // The attempt's own manner: how high the ship likes to stand, and
        // how far off its target it aims.
        liking = rows[below(std::size(rows))];
        aimoff = float(below(13)) - 6;
    }

    int below(std::size_t n) { return int(dice() % n); }

    void play()
    {
        std::vector<Foreseen> threats;
        const float shipx = float(game.player.x);
        game.beeshotlist.each([&](const beeshot_tag& s) { foresee(s, threats); });
        game.beelist.each([&](const starbee_tag& b) {
            if (b.btype == 0)
                foresee(b, shipx, threats);
        });
        const auto [aimx, shoot] = target();
        int bestx = game.player.x, besty = game.player.y;
        float best = 1e30f;
        for (int y : rows)
            for (int x = boxleft; x <= boxright; x += columnstep) {
                const float cost = danger(threats, float(x), float(y)) + std::abs(float(x) - aimx) +
                                   0.5f * float(std::abs(y - liking));
                if (cost < best) {
                    best = cost;
                    bestx = x;
                    besty = y;
                }
            }
        sys.input.movemouse(bestx, besty);
        if (shoot && std::abs(float(game.player.x) - aimx) < 8)
            sys.click(1);
    }

    // Touching in the first frame that counts is the end; later ones weigh
    // less, since the ship moves again before them; near misses weigh a little.
    static float danger(const std::vector<Foreseen>& threats, float x, float y)
    {
        float sum = 0;
        for (const Foreseen& t : threats) {
            const float dx = std::abs(t.x - x) - t.slack, dy = std::abs(t.y - y) - t.slack;
            if (dx < reachx + 4 && dy < reachy + 4)
                sum += t.ahead == firstahead ? 1e9f : 1e6f / float(t.ahead);
            else if (dx < reachx + 30 && dy < reachy + 30)
                sum += 200.f / float(t.ahead);
        }
        return sum;
    }

    // Where to stand to hit something, and whether to fire: under the lowest
    // diving bee that a shot can hit by the time it gets there, led by its
    // drift; in the bonus round, now and then under a bonus bee, so that the
    // round ends once three of them get away.
    std::pair<float, bool> target()
    {
        const starbee_tag* lowest = nullptr;
        game.beelist.each([&](const starbee_tag& b) {
            const bool shootable = game.wavetype == 2 ? b.btype == 1 : b.btype == 0 && b.alpha > 0.8f;
            if (shootable && b.y < float(boxtop) && (!lowest || b.y > lowest->y))
                lowest = &b;
        });
        if (!lowest)
            return {320.f + aimoff * 10, false};
        // A laser climbs 8 pixels a frame.
        const float meet = (float(game.player.y) - lowest->y) / 8;
        const float drift = lowest->btype == 0 ? float(lowest->speed) * std::sin(lowest->rotation * degree) : 0;
        const bool shoot = game.wavetype != 2 || below(30) == 0;
        return {lowest->x + drift * meet + aimoff, shoot};
    }


    plat::Headless& sys;
    Game& game;
    std::uint64_t seed;
    std::vector<int>& plan;
    long frames;
    long stretchnow = -1;
    std::mt19937_64 dice;
    int liking = rows[0];
    float aimoff = 0;
};

struct Outcome {
    long frames = 0;  // played before it failed, or all of them
    bool failed = false;
    std::vector<std::uint8_t> replay;
};

// The game from the start, with the plan so far and first attempts beyond it,
// until it fails or has the frames asked for.
Outcome play(std::uint64_t seed, std::vector<int>& plan, long frames, std::optional<std::uint64_t> generator)
{
    plat::Headless sys;
    sys.mixing = false;
    if (generator)
        sys.dealt.push_back(*generator);
    Game game(sys);
    game.recordgames = true;
    Player player(sys, game, seed, plan, frames);
    sys.onpresent = [&](plat::Headless&) { player.next(); };
    game.startup();
    // The high score of whoever runs this plays no part in the file.
    game.player.hscore = 0;
    Outcome out;
    while (game.mainpass()) {
        if (!game.lastreplay.empty()) {
            out.frames = game.tape.frames();
            out.replay = game.lastreplay;
            return out;
        }
        if (game.tape.recording() && player.failed()) {
            out.frames = game.tape.frames();
            out.failed = true;
            return out;
        }
    }
    out.failed = true;
    return out;
}

// After a failure at `frame`: the stretch it happened in gets its next
// attempt, or, when it has had them all, the stretch before it does.
bool backtrack(std::vector<int>& plan, long frame)
{
    plan.resize(std::size_t(frame / stretch) + 1);
    while (!plan.empty() && plan.back() + 1 == attempts)
        plan.pop_back();
    if (plan.empty())
        return false;
    plan.back() += 1;
    return true;
}

// The generator state given as 16 hex digits.
std::optional<std::uint64_t> readgenerator(const std::string& hex)
{
    if (hex.size() != 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return std::strtoull(hex.c_str(), nullptr, 16);
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::uint64_t> generator;
    bool understood = true;
    if (argc > 2 && std::string(argv[argc - 2]) == "--generator") {
        generator = readgenerator(argv[argc - 1]);
        understood = generator.has_value();
        argc -= 2;
    }
    const char* path = argc > 1 ? argv[1] : nullptr;
    const long frames = argc > 2 ? std::atol(argv[2]) : hour;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (!path || argc > 4 || frames < 600 || !understood) {
        std::fprintf(stderr, "usage: %s FILE [FRAMES [SEED]] [--generator HEX]   (from the repository root, where "
                             "data/ is; at least 600 frames, %ld unless told; HEX: 16 hex digits)\n",
                     argv[0], hour);
        return 2;
    }
    std::vector<int> plan;
    long tries = 0, furthest = 0;
    for (;;) {
        tries += 1;
        const Outcome out = play(seed, plan, frames, generator);
        if (out.frames > furthest + 60 * 60 * 5) {
            furthest = out.frames;
            std::printf("%ld frames played (%ld games tried)\n", furthest, tries);
            std::fflush(stdout);
        }
        if (!out.failed) {
            if (out.frames != frames || !plat::writefile(path, out.replay)) {
                std::fprintf(stderr, "%s: the game of %ld frames could not be written to %s\n", argv[0],
                             out.frames, path);
                return 1;
            }
            std::printf("%s: %ld frames, %zu bytes, %ld games tried\n", path, out.frames, out.replay.size(),
                        tries);
            return 0;
        }
        if (!backtrack(plan, out.frames)) {
            std::fprintf(stderr, "%s: no attempt got past frame %ld\n", argv[0], out.frames);
            return 1;
        }
    }
}
