#include "game/shipdeath.h"

#include "game/game.h"

void shipcontact(Game& game, float x, float y)
{
    if (game.titlemode)
        return;
    // Only the dot's pixels count, never the size a bee or a shot is drawn at:
    // the dot sits at the truncated position, the ship at its own, both plain.
    plat::Placement dot{float(int(x)), float(int(y))};
    plat::Placement ship{float(game.player.x), float(game.player.y)};
    if (plat::imagesoverlap(game.dotimage, 0, dot, game.shipimage, 0, ship))
        game.destroyship();
}

void Game::destroyship()
{
    // The lists go first, so the ship's own splat and debris are the only
    // effects left to animate under the game-over banner.
    clearall();
    player.dead = 1;
    playsfx(shipdie);
    sys.mixer.stop(musicchannel);
    inplay = 0;
    gameover = 1;
    float x = float(player.x);
    float y = float(player.y);
    beesplat_tag::Create(*this, x, y, 0.5f);
    particle_tag::Create(*this, x, y, 1, 0.4f, 80);
}
