#include "entities/points.h"

#include <memory>

#include "game/game.h"

void points_tag::Create(Game& game, float x, float y, int frame)
{
    auto popup = std::make_unique<points_tag>();
    popup->x = x;
    popup->y = y;
    popup->frame = frame;
    popup->alpha = 1.0f;
    game.pointslist.append(std::move(popup));
}

void points_tag::update(Game& game)
{
    auto& gfx = game.sys.gfx;
    gfx.setblend(plat::Blend::alpha);
    gfx.setalpha(alpha);
    gfx.drawimage(game.pointsimage, x, y, frame);
    gfx.setalpha(1);
    // A hundred steps of 0.01 leave the alpha just above 0 in single
    // precision, so a pop-up is drawn 101 times.
    alpha -= 0.01f;
    if (!(alpha > 0))
        game.pointslist.remove(this);
}
