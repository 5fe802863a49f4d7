// The entity list's walk rules, which every entity leans on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "game/entitylist.h"

namespace {

// The inherited Entity behaviour is left alone; the id only tells one thing from another in the
// expected lists.
struct Thing : Entity {
    int id = 0;
};

struct Walk {
    EntityList<Thing> list;
    std::vector<Thing*> things;
    std::vector<int> visited;

    // Things get ids 0 to n-1 in list order, so things[i] is the one with id i. A thing added
    // later is in the list but not in things.
    explicit Walk(int n)
    {
        for (int i = 0; i < n; ++i)
            things.push_back(&add(i));
    }
    Thing& add(int id)
    {
        auto t = std::make_unique<Thing>();
        t->id = id;
        return list.append(std::move(t));
    }
    // Walks once; `during` runs while thing `at` is being visited.
    void run(int at, const std::function<void(Walk&)>& during)
    {
        // The id is noted before the callback runs, so a thing that removes itself still counts as
        // visited. An `at` of -1 matches no id.
        list.walk([&](Thing& t) {
            visited.push_back(t.id);
            if (t.id == at)
                during(*this);
        });
    }
};

} // namespace

TEST(EntityList, WalkRules)
{
    struct Case {
        const char* what;
        int size, at;
        std::function<void(Walk&)> during;
        std::vector<int> visited;
        std::size_t after;
    };
    // Whether an appended thing is visited depends on whether another thing followed the current
    // one when its visit began. At the last of three none did, so 9 is left out. At thing 0 of
    // two, thing 1 did, so 9 is reached although thing 1 has been removed.
    const Case table[] = {
        {"plain walk", 3, -1, {}, {0, 1, 2}, 3},
        {"removing the current one", 3, 1, [](Walk& w) { w.list.remove(w.things[1]); }, {0, 1, 2}, 2},
        {"removing the next one", 3, 0, [](Walk& w) { w.list.remove(w.things[1]); }, {0, 2}, 2},
        {"removing one further on", 4, 0, [](Walk& w) { w.list.remove(w.things[2]); }, {0, 1, 3}, 3},
        {"removing one already visited", 3, 2, [](Walk& w) { w.list.remove(w.things[0]); }, {0, 1, 2}, 2},
        {"removing twice does nothing more", 3, 0,
         [](Walk& w) { w.list.remove(w.things[2]), w.list.remove(w.things[2]); }, {0, 1}, 2},
        {"appending while not at the last", 3, 1, [](Walk& w) { w.add(9); }, {0, 1, 2, 9}, 4},
        {"appending at the last is not visited", 3, 2, [](Walk& w) { w.add(9); }, {0, 1, 2}, 4},
        {"removing the next and appending", 2, 0, [](Walk& w) { w.list.remove(w.things[1]), w.add(9); }, {0, 9}, 2},
        {"clearing stops every later visit", 4, 1, [](Walk& w) { w.list.clear(); }, {0, 1}, 0},
        {"clearing then appending", 3, 0, [](Walk& w) { w.list.clear(), w.add(9); }, {0, 9}, 1},
    };
    for (const Case& c : table) {
        Walk w(c.size);
        w.run(c.at, c.during ? c.during : [](Walk&) {});
        EXPECT_EQ(w.visited, c.visited) << c.what;
        EXPECT_EQ(w.list.size(), c.after) << c.what;
    }
}

TEST(EntityList, ARemovedThingLivesUntilTheWalkEnds)
{
    Walk w(2);
    w.run(0, [](Walk& w) {
        Thing* self = w.things[0];
        w.list.remove(self);
        self->id = 42; // still its own object: an update goes on after removing itself
    });
    EXPECT_EQ(w.list.size(), 1u);
    // Thing 1 kept its id, so the write of 42 went to the removed object and not to its neighbour.
    EXPECT_EQ(w.list.front()->id, 1);
}

TEST(EntityList, NestedWalksOfTheSameListSkipWhatTheInnerOneRemoved)
{
    // A ring closing: the first bee removes its siblings in a walk of its own,
    // and the outer walk never reaches them.
    Walk w(4);
    w.run(0, [](Walk& w) {
        // The inner walk starts again from the front and finishes while the outer one is still at
        // thing 0. It has its own callback, so visited holds only the outer walk's ids.
        w.list.walk([&](Thing& t) {
            if (t.id == 2 || t.id == 3)
                w.list.remove(&t);
        });
    });
    EXPECT_EQ(w.visited, (std::vector<int>{0, 1}));
    EXPECT_EQ(w.list.size(), 2u);
}
