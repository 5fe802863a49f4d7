#include "entities/starfield.h"

#include <memory>

#include "game/game.h"

namespace {

struct Kind {
    plat::Pixel centre, near, far; // far = 0: no pixels at distance 2
    int fall;                      // pixels a frame
};
// Large, medium and small stars; the larger fall faster.
constexpr Kind kinds[3] = {
    {plat::rgb(250, 250, 250), plat::rgb(0, 150, 250), plat::rgb(0, 100, 150), 3},
    {plat::rgb(200, 200, 200), plat::rgb(0, 50, 100), 0, 2},
    {plat::rgb(150, 150, 150), 0, 0, 1},
};

void setcolor(plat::Renderer& gfx, plat::Pixel c)
{
    gfx.setcolor(int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff));
}

// The four pixels at distance d, left, right, above, below.
void ring(plat::Renderer& gfx, int x, int y, int d)
{
    gfx.plot(x - d, y);
    gfx.plot(x + d, y);
    gfx.plot(x, y - d);
    gfx.plot(x, y + d);
}

} // namespace

void starfield_tag::Create(Game& game)
{
    for (int i = 0; i < 300; ++i) {
        auto star = std::make_unique<starfield_tag>();
        star->size = game.rng.rand(0, 3);
        star->x = game.rng.rand(80, 560);
        star->y = game.rng.rand(0, 480);
        game.starlist.append(std::move(star));
    }
}

void starfield_tag::update(Game& game)
{
    plat::Renderer& gfx = game.sys.gfx;
    const Kind& kind = kinds[size];
    gfx.setblend(plat::Blend::mask);
    // A game nobody sees draws a few rows only (a replay being verified),
    // and most stars lie far from them: those plot nothing, not even their
    // colours, which the last line sets back for everyone alike.
    if (gfx.reaches(y - 2, y + 3)) {
        setcolor(gfx, kind.centre);
        gfx.plot(x, y);
        if (kind.near) {
            setcolor(gfx, kind.near);
            ring(gfx, x, y, 1);
        }
        if (kind.far) {
            setcolor(gfx, kind.far);
            ring(gfx, x, y, 2);
        }
    }
    y += kind.fall;
    // Below the screen a star starts again just above it, somewhere else.
    if (y > 482) {
        x = game.rng.rand(80, 560);
        y = -3;
    }
    gfx.setcolor(255, 255, 255);
}
