#include "entities/starbee.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "game/game.h"
#include "game/shipdeath.h"
#include "platform/trig.h"

namespace {

constexpr int divingbee = 0;
constexpr int bonusbee = 1;
constexpr int ringbee = 2;

constexpr double degtorad = std::numbers::pi / 180;

// Headings are degrees clockwise on screen, 0 pointing up.
void advance(starbee_tag& bee, float v)
{
    const plat::SineCosine heading = plat::sinecosine(bee.rotation * degtorad);
    bee.x = float(bee.x + v * heading.sine);
    bee.y = float(bee.y - v * heading.cosine);
}

// One degree a frame round to straight down; once there the heading rocks
// about 180 within a degree.
void turndown(starbee_tag& bee)
{
    if (bee.rotation <= 180)
        bee.rotation += 1;
    else
        bee.rotation -= 1;
}

float truncated(float v)
{
    return float(int(v));
}

// Eight bees on a circle of radius 150, each heading for the centre. Angles
// run on past 360 unreduced (180 up to 495), starting with the bee at the top.
void makering(Game& game, int spawnid)
{
    if (!game.titlemode && game.ringcount == game.wavequota)
        return;
    game.ringcount += 1;
    if (!game.titlemode)
        game.playsfx(game.beewarp);
    int cx = game.rng.rand(140, 500);
    int cy = game.rng.rand(20, 200);
    for (int k = 0; k < 8; ++k) {
        auto bee = std::make_unique<starbee_tag>();
        float angle = float(180 + 45 * k);
        const plat::SineCosine place = plat::sinecosine(angle * degtorad);
        bee->x = float(cx - place.sine * 150);
        bee->y = float(cy + place.cosine * 150);
        bee->rotation = angle;
        bee->alpha = 0.1f;
        bee->scale = 0.2f;
        bee->btype = ringbee;
        bee->spawnid = spawnid;
        game.beelist.append(std::move(bee));
    }
}

// From the left edge heading between up-right and right, or from the right
// edge heading between left and up-left; either way it curves down.
void makebonusbee(Game& game)
{
    int side = game.rng.rand(0, 2);
    auto bee = std::make_unique<starbee_tag>();
    bee->btype = bonusbee;
    bee->alpha = 1;
    bee->speed = game.rng.rand(2, 6);
    bee->scale = 0.5f;
    bee->y = game.rng.rnd(200, 300);
    if (side == 0) {
        bee->x = 60;
        bee->rotation = game.rng.rnd(45, 90);
    } else {
        bee->x = 580;
        bee->rotation = game.rng.rnd(270, 315);
    }
    game.playsfx(game.sswarm);
    game.beelist.append(std::move(bee));
}

// Starts heading up, slightly right or slightly left, and fades in; the
// higher its value, the faster it flies.
void makedivingbee(Game& game, float x, float y, float scale, int valueid)
{
    int side = game.rng.rand(0, 2);
    auto bee = std::make_unique<starbee_tag>();
    bee->valueid = valueid;
    bee->x = x;
    bee->y = y;
    bee->scale = scale;
    bee->btype = divingbee;
    bee->alpha = 0.1f;
    bee->speed = Game::speedvalues[valueid];
    bee->rotation = side == 1 ? game.rng.rnd(0, 45) : game.rng.rnd(315, 360);
    bee->shotctr = game.rng.rand(20, 100);
    game.beelist.append(std::move(bee));
}

// Ring bees of ring `spawnid` still in the list.
int ringbeesleft(const Game& game, int spawnid)
{
    int n = 0;
    game.beelist.each([&](const starbee_tag& bee) {
        if (bee.btype == ringbee && bee.spawnid == spawnid)
            n += 1;
    });
    return n;
}

void fire(starbee_tag& bee, Game& game)
{
    bee.shotctr -= 1;
    if (bee.shotctr <= 0) {
        bee.shotctr = game.rng.rand(20, 100);
        beeshot_tag::Create(game, bee.x, bee.y);
    }
}

// Dives faster than it flies, edging towards the ship as it falls.
void steeratship(starbee_tag& bee, Game& game)
{
    bee.y += 4;
    if (bee.x <= float(game.player.x))
        bee.x += game.rng.rnd(0.1f, 1.0f);
    else
        bee.x -= game.rng.rnd(0.1f, 1.0f);
}

// Within a degree of straight down.
bool downward(float heading)
{
    return heading > 179 && heading < 181;
}

void dive(starbee_tag& bee, Game& game)
{
    // No clamp: from 0.1 it reaches 1.02 on the 23rd frame, the first on
    // which a laser can hit it.
    if (bee.alpha < 1)
        bee.alpha += 0.04f;
    // Once down, the heading rocks about 180 and the bee dives for good. A
    // heading of exactly 180 rocks to 181, just outside the band, and that is
    // the dive too; 181 reached on the way round, from 182, is still the loop.
    const bool diving = downward(bee.rotation);
    turndown(bee);
    advance(bee, float(bee.speed));
    if (diving || downward(bee.rotation))
        steeratship(bee, game);
    else if (!game.titlemode)
        fire(bee, game); // only while it loops, and never in attract play
    // Both wrap points lie under the black side bars.
    if (bee.x < 30)
        bee.x = 630;
    if (bee.x > 630)
        bee.x = 30;
    // In a game a diving bee comes round again from the top until it is shot.
    if (bee.y > 480) {
        if (game.titlemode) {
            game.beelist.remove(&bee);
        } else {
            bee.x = game.rng.rnd(100, 540);
            bee.y = -20;
        }
    }
    shipcontact(game, bee.x, bee.y);
}

// The three scoring zones lie under the 125, 250 and 500 panels shown at the
// top of the bonus round.
int zonevalue(float x)
{
    if (x >= 80 && x < 240)
        return 125;
    if (x >= 240 && x < 400)
        return 250;
    if (x >= 400 && x < 560)
        return 500;
    return 0;
}

// Juggled off the top: the bee bursts and pays its zone once per hit taken.
void payzone(starbee_tag& bee, Game& game)
{
    game.playsfx(game.sbdie);
    beesplat_tag::Create(game, bee.x, bee.y, 0.5f);
    particle_tag::Create(game, bee.x, bee.y, 0, 0.5f, 40);
    game.player.score += bee.valueid * zonevalue(bee.x);
    game.beelist.remove(&bee);
}

// A hit bonus bee bounces off the side bars under gravity, tumbling the
// faster the faster it moves.
void tumble(starbee_tag& bee)
{
    bee.x += float(bee.speed);
    bee.y += bee.ystp;
    if (bee.x < 80 || bee.x > 560)
        bee.speed = -bee.speed;
    bee.ystp += 0.06f;
    bee.rotation += float(bee.speed) * (bee.ystp * 3);
}

void bonusflight(starbee_tag& bee, Game& game)
{
    if (bee.spinning == 0) {
        // A new random tint every frame until it is hit.
        int r = game.rng.rand(0, 255);
        int g = game.rng.rand(0, 255);
        int b = game.rng.rand(0, 255);
        game.sys.gfx.setcolor(r, g, b);
        turndown(bee);
        advance(bee, float(bee.speed));
    } else {
        tumble(bee);
        // Juggled off the top it bursts there, even past a side edge: it did
        // not get away.
        if (bee.y < 100) {
            payzone(bee, game);
            return;
        }
    }
    if (bee.x < 60 || bee.x > 580 || bee.y > 480) {
        game.beelist.remove(&bee);
        game.escapes += 1;
    }
}

// The first bee of a ring to be updated in the frame the ring meets closes
// it for all: the others leave the list unupdated, and one diving bee takes
// their place, smaller, faster and worth more the fewer of them are left.
void closering(starbee_tag& bee, Game& game)
{
    int spawnid = bee.spawnid;
    float lx = truncated(bee.x);
    float ly = truncated(bee.y);
    float scale = 0.2f;
    int valueid = 8;
    game.beelist.remove(&bee);
    game.beelist.walk([&](starbee_tag& other) {
        if (other.btype == ringbee && other.spawnid == spawnid) {
            scale += 0.1f;
            valueid -= 1;
            game.beelist.remove(&other);
        }
    });
    if (game.titlemode) {
        starbee_tag::Create(game, divingbee, lx, ly, game.rng.rnd(0.2f, 1.0f), 0, 0);
        return;
    }
    game.playsfx(game.lswarm);
    starbee_tag::Create(game, divingbee, lx, ly, scale, 0, std::clamp(valueid, 0, 7));
}

// Each ring bee flies straight at the centre; the ring meets after 76
// frames, 152 pixels, each bee 2 pixels past the centre.
void converge(starbee_tag& bee, Game& game)
{
    bee.alpha += 0.01f;
    if (bee.alpha > 1)
        bee.alpha = 1;
    advance(bee, 2);
    if (bee.spawntravel >= 150)
        closering(bee, game);
    bee.spawntravel += 2;
}

void shootringbee(starbee_tag& bee, Game& game, lazershot_tag& shot)
{
    // Counted while this bee is still listed: a ring that has just closed has
    // no bee left, a ring being shot to pieces this one only.
    bool lastofring = ringbeesleft(game, bee.spawnid) == 1;
    game.playsfx(game.bhit1);
    points_tag::Create(game, bee.x, bee.y, 0);
    beesplat_tag::Create(game, bee.x, bee.y, 0);
    game.player.score += Game::pointvalues[0];
    game.beelist.remove(&bee);
    game.lazershotlist.remove(&shot);
    // A ring shot to pieces makes no diving bee, so it gives its place in the
    // wave back: the spawner sends another and the quota stays reachable.
    if (lastofring && !game.titlemode)
        game.ringcount -= 1;
}

void shootdivingbee(starbee_tag& bee, Game& game, lazershot_tag& shot)
{
    game.wavekills += 1;
    game.playsfx(game.bhit);
    game.playsfx(game.sbdie);
    points_tag::Create(game, bee.x, bee.y, bee.valueid);
    beesplat_tag::Create(game, bee.x, bee.y, bee.scale);
    particle_tag::Create(game, bee.x, bee.y, 0, bee.scale, 15);
    game.player.score += Game::pointvalues[bee.valueid];
    game.beelist.remove(&bee);
    game.lazershotlist.remove(&shot);
}

// A hit bonus bee is knocked upwards and away from the side the shot came
// from; it keeps count of its hits.
void knockbonusbee(starbee_tag& bee, Game& game, lazershot_tag& shot)
{
    bee.valueid += 1;
    bee.spinning = 1;
    bee.ystp = -4;
    if (float(shot.x) > bee.x)
        bee.speed = -bee.speed;
    game.lazershotlist.remove(&shot);
    game.playsfx(game.sbhit);
}

// The first main shot whose bolt covers the bee as it was last drawn.
lazershot_tag* firsthit(const starbee_tag& bee, const Game& game)
{
    plat::Placement at{truncated(bee.x), truncated(bee.y), bee.rotation, bee.scale, bee.scale};
    lazershot_tag* hit = nullptr;
    game.lazershotlist.each([&](lazershot_tag& shot) {
        if (hit || shot.tracer)
            return;
        plat::Placement bolt{float(shot.x), float(shot.y)};
        if (plat::imagesoverlap(game.laserimage, 0, bolt, game.beeimage, bee.frame, at))
            hit = &shot;
    });
    return hit;
}

// Each bee takes at most one shot a frame. A diving bee still fading in lets
// every shot pass through.
void lasertest(starbee_tag& bee, Game& game)
{
    if (bee.btype == divingbee && bee.alpha < 1)
        return;
    lazershot_tag* shot = firsthit(bee, game);
    if (!shot)
        return;
    switch (bee.btype) {
    case divingbee: shootdivingbee(bee, game, *shot); break;
    case bonusbee: knockbonusbee(bee, game, *shot); break;
    case ringbee: shootringbee(bee, game, *shot); break;
    }
}

// Also a bee that has just left the list is drawn once more where it was.
void draw(starbee_tag& bee, Game& game)
{
    auto& gfx = game.sys.gfx;
    gfx.setalpha(bee.alpha);
    gfx.setblend(plat::Blend::alpha);
    if (bee.spinning == 1) {
        // A juggled bee stops beating its wings and shows its hit count.
        bee.frame = 0;
        gfx.setcolor(255, 255, 0);
        // Built in place: "x" + to_string trips a false -Wrestrict in GCC 12 at -O3.
        std::string hits = std::to_string(bee.valueid);
        hits.insert(hits.begin(), 'x');
        gfx.text(int(bee.x - 8), int(bee.y - 22), hits);
        gfx.setcolor(255, 255, 255);
    } else if (++bee.frame > 2) {
        bee.frame = 0;
    }
    gfx.setrotation(bee.rotation);
    gfx.setscale(bee.scale, bee.scale);
    gfx.drawimage(game.beeimage, bee.x, bee.y, bee.frame);
    gfx.setcolor(255, 255, 255);
    gfx.setrotation(0);
    gfx.setscale(1, 1);
    gfx.setalpha(1);
}

} // namespace

void starbee_tag::Create(Game& game, int btype, float x, float y, float scale, int spawnid, int valueid)
{
    switch (btype) {
    case divingbee: makedivingbee(game, x, y, scale, valueid); break;
    case bonusbee: makebonusbee(game); break;
    case ringbee: makering(game, spawnid); break;
    }
}

void starbee_tag::update(Game& game)
{
    game.sys.gfx.setcolor(255, 255, 255);
    switch (btype) {
    case divingbee: dive(*this, game); break;
    case bonusbee: bonusflight(*this, game); break;
    case ringbee: converge(*this, game); break;
    }
    lasertest(*this, game);
    draw(*this, game);
}
