/*
 * Puts a game straight into play and gives the tests ways to place entities, update one list at a
 * time and count what a drawing changes. The constructor loads the media and then swaps in white
 * pictures, so that order matters. The functions that add an entity hand it to the game's list and
 * return a reference into that list, which must not be used once the entity is gone.
 */
#include "tests/field.h"

#include <memory>

namespace {

plat::Image solid(int width, int height, int frames)
{
    // The handle is the centre of the frame: a 36 by 58 picture turns about (18, 29).
    plat::Image image{width, height, frames, width * 0.5f, height * 0.5f, {}};
    image.pixels.assign(std::size_t(width) * height * frames, plat::rgb(255, 255, 255));
    return image;
}

template <class T>
void walk(Game& game, EntityList<T>& list, int times)
{
    for (int i = 0; i < times; ++i)
        list.walk([&](T& item) { item.update(game); });
}

} // namespace

Field::Field()
{
    game.loadmedia();
    game.shipimage = solid(36, 58, 4);
    game.beeimage = solid(61, 43, 3);
    game.splatimage = solid(61, 45, 7);
    game.pointsimage = solid(35, 10, 8);
    game.laserimage = solid(7, 26, 1);
    game.dotimage = solid(10, 10, 1);
    game.inplay = 1;
    game.wavequota = 10;
    game.player.reset(game);
}

void Field::walkbees(int times) { walk(game, game.beelist, times); }
void Field::walkshots(int times) { walk(game, game.beeshotlist, times); }
void Field::walksplats(int times) { walk(game, game.splatlist, times); }
void Field::walkparticles(int times) { walk(game, game.particlelist, times); }
void Field::walkpoints(int times) { walk(game, game.pointslist, times); }

starbee_tag& Field::addbee(int btype, float x, float y)
{
    auto bee = std::make_unique<starbee_tag>();
    bee->btype = btype;
    bee->x = x;
    bee->y = y;
    bee->alpha = 1;
    bee->scale = 0.5f;
    return game.beelist.append(std::move(bee));
}

lazershot_tag& Field::laser(int x, int y)
{
    auto shot = std::make_unique<lazershot_tag>();
    shot->x = x;
    shot->y = y;
    return game.lazershotlist.append(std::move(shot));
}

lazershot_tag& Field::laserat(const starbee_tag& bee)
{
    // The casts drop the fraction, so a bee at 100.7 gets its shot at 100.
    return laser(int(bee.x), int(bee.y));
}

beeshot_tag& Field::addshot(float x, float y, float xstp)
{
    auto shot = std::make_unique<beeshot_tag>();
    shot->x = x;
    shot->y = y;
    shot->xstp = xstp;
    return game.beeshotlist.append(std::move(shot));
}

int Field::drawn(const std::function<void()>& what)
{
    plat::Renderer& gfx = sys.gfx;
    gfx.setclscolor(3, 1, 4);
    gfx.cls();
    what();
    int n = 0;
    // A pixel counts once however often it was drawn over, and not at all if it ends in the clear
    // colour.
    for (int y = 0; y < plat::screenheight; ++y)
        for (int x = 0; x < plat::screenwidth; ++x)
            n += gfx.pixel(x, y) != plat::rgb(3, 1, 4);
    return n;
}

std::vector<starbee_tag*> bees(const Game& game)
{
    // The pointers still belong to the list and follow its order; they are good only while their
    // bees exist.
    std::vector<starbee_tag*> all;
    game.beelist.each([&](starbee_tag& bee) { all.push_back(&bee); });
    return all;
}
