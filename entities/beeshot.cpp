#include "entities/beeshot.h"

#include <memory>

#include "game/game.h"
#include "game/shipdeath.h"

void beeshot_tag::Create(Game& game, float x, float y)
{
    auto shot = std::make_unique<beeshot_tag>();
    shot->x = x;
    shot->y = y;
    // No aiming beyond this: the shot drifts towards the side the ship is on,
    // by a random amount. A bee right above the ship drifts its shot left.
    if (x >= float(game.player.x))
        shot->xstp = game.rng.rnd(-2.0f, -0.5f);
    else
        shot->xstp = game.rng.rnd(0.5f, 2.0f);
    game.beeshotlist.append(std::move(shot));
}

void beeshot_tag::update(Game& game)
{
    auto& gfx = game.sys.gfx;
    // A new size every frame makes the dot flicker.
    float size = game.rng.rnd(0.5f, 1.5f);
    gfx.setblend(plat::Blend::mask);
    rotation += 15;
    x += xstp;
    y += 5;
    gfx.setrotation(rotation);
    gfx.setscale(size, size);
    gfx.drawimage(game.dotimage, x, y, 0);
    gfx.setrotation(0);
    gfx.setscale(1, 1);
    shipcontact(game, x, y);
    // Gone once it is under a side bar or below the screen.
    if (x < 80 || x > 560 || y > 480)
        game.beeshotlist.remove(this);
}
