#include "entities/particle.h"

#include <memory>

#include "game/game.h"

void particle_tag::Create(Game& game, float x, float y, int frame, float largestscale, int count)
{
    for (int i = 0; i < count; ++i) {
        auto bit = std::make_unique<particle_tag>();
        bit->x = x;
        bit->y = y;
        bit->frame = frame;
        bit->alpha = 1.0f;
        bit->scale = game.rng.rnd(0.1f, largestscale);
        bit->rotation = game.rng.rnd(0, 360);
        bit->xstp = game.rng.rnd(-2.5f, 2.5f);
        bit->ystp = game.rng.rnd(-2.5f, 0);
        game.particlelist.append(std::move(bit));
    }
}

void particle_tag::update(Game& game)
{
    auto& gfx = game.sys.gfx;
    gfx.setblend(plat::Blend::alpha);
    gfx.setalpha(alpha);
    x += xstp;
    y += ystp;
    // Jittery gravity: at least 0.01 a frame, 0.055 on average, so every bit
    // falls off the bottom long before its 1001 frames of fading are up.
    ystp = float(double(ystp) + game.rng.rnddouble(0.01, 0.1));
    rotation += 15;
    alpha -= 0.001f;
    gfx.setrotation(rotation);
    gfx.setscale(scale, scale);
    gfx.drawimage(game.splatimage, x, y, frame);
    gfx.setrotation(0);
    gfx.setscale(1, 1);
    gfx.setalpha(1);
    if (alpha <= 0 || y > 480)
        game.particlelist.remove(this);
}
