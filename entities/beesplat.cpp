/*
 * Spawns splats at a random angle and steps each one per update, drawing it before it spins, grows
 * and fades for the next.
 */
#include "entities/beesplat.h"

#include <memory>

#include "game/game.h"

void beesplat_tag::Create(Game& game, float x, float y, float scale)
{
    auto splat = std::make_unique<beesplat_tag>();
    splat->x = x;
    splat->y = y;
    splat->scale = scale;
    splat->frame = 1;
    splat->alpha = 1.0f;
    splat->rotation = game.rng.rnd(0, 360);
    game.splatlist.append(std::move(splat));
}

void beesplat_tag::update(Game& game)
{
    auto& gfx = game.sys.gfx;
    gfx.setblend(plat::Blend::alpha);
    // Frame 1 shows for 7 updates, frames 2 to 6 for 8 each: 47 drawings,
    // 0.8 seconds in all.
    frametmr += 1;
    // The eighth update resets the timer and already draws frame 2.
    if (frametmr > 7) {
        frametmr = 0;
        frame += 1;
        if (frame > 6) {
            game.splatlist.remove(this);
            return;
        }
    }
    gfx.setalpha(alpha);
    gfx.setrotation(rotation);
    gfx.setscale(scale, scale);
    gfx.drawimage(game.splatimage, x, y, frame);
    gfx.setrotation(0);
    gfx.setscale(1, 1);
    rotation += 15;
    scale += 0.05f;
    // The last drawing still has alpha near 0.54: the frame count ends a splat, not the fade.
    alpha -= 0.01f;
    gfx.setalpha(1);
}
