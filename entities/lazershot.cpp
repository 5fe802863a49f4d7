#include "entities/lazershot.h"

#include <memory>

#include "game/game.h"

void lazershot_tag::Create(Game& game, int tracer, int x, int y)
{
    auto shot = std::make_unique<lazershot_tag>();
    shot->x = x;
    shot->y = y;
    shot->tracer = tracer != 0;
    shot->alpha = 1.0f;
    game.lazershotlist.append(std::move(shot));
}

// A main shot climbs 8 pixels a frame and leaves a tracer where it will be
// drawn next; a tracer stays put and fades over 10 frames.
void lazershot_tag::update(Game& game)
{
    plat::Renderer& gfx = game.sys.gfx;
    gfx.setblend(plat::Blend::alpha);
    gfx.setalpha(alpha);
    if (tracer)
        gfx.setscale(0.7f, 0.7f);
    else
        gfx.setscale(0.9f, 0.9f);
    gfx.drawimage(game.laserimage, float(x), float(y));
    gfx.setalpha(1);
    gfx.setscale(1, 1);
    if (tracer) {
        alpha -= 0.1f;
    } else {
        y -= 8;
        Create(game, 1, x, y);
    }
    if (y < 10 || !(alpha > 0))
        game.lazershotlist.remove(this);
}
