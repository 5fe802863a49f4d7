// An ordered list of entities of one type, with the walk rules the game relies
// on:
// - a walk visits the instances in order and takes the next instance before it
//   updates the current one;
// - removing any instance during a walk is safe, and an instance removed
//   before the walk reaches it is not visited;
// - an instance appended during a walk is visited in the same walk, unless the
//   walk had already taken the last instance when it was appended.
// A removed instance stays alive until no walk is running, so an update may go
// on using its own object after removing it from the list.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The root of every entity type: where the instance sits in its list.
struct Entity {
    std::size_t listslot = 0;
};

template <class T>
class EntityList {
public:
    T& append(std::unique_ptr<T> item)
    {
        item->listslot = slots.size();
        slots.push_back(std::move(item));
        ++live;
        return *slots.back();
    }

    // Removing an instance that is not in the list does nothing.
    void remove(T* item)
    {
        std::size_t i = item->listslot;
        if (i >= slots.size() || slots[i].get() != item)
            return;
        graveyard.push_back(std::move(slots[i]));
        --live;
        collect();
    }

    void clear()
    {
        for (auto& s : slots)
            if (s)
                graveyard.push_back(std::move(s));
        live = 0;
        collect();
    }

    std::size_t size() const { return live; }
    bool empty() const { return live == 0; }

    // Calls f(T&) for each instance by the walk rules above.
    template <class F>
    void walk(F&& f)
    {
        ++walking;
        std::size_t i = first(0);
        while (i < slots.size()) {
            std::size_t next = first(i + 1);
            bool waslast = next == slots.size();
            f(*slots[i]);
            if (waslast)
                break;
            i = first(next);
        }
        --walking;
        collect();
    }

    // Read-only visit in order, for tests and drawing-free queries.
    template <class F>
    void each(F&& f) const
    {
        for (auto& s : slots)
            if (s)
                f(*s);
    }

    T* front() const
    {
        std::size_t i = first(0);
        return i < slots.size() ? slots[i].get() : nullptr;
    }

private:
    std::size_t first(std::size_t from) const
    {
        while (from < slots.size() && !slots[from])
            ++from;
        return from;
    }

    // Frees the removed instances and closes the gaps, once no walk can be
    // holding on to them.
    void collect()
    {
        if (walking)
            return;
        graveyard.clear();
        if (live == slots.size())
            return;
        std::size_t n = 0;
        for (auto& s : slots)
            if (s) {
                s->listslot = n;
                slots[n++] = std::move(s);
            }
        slots.resize(n);
    }

    std::vector<std::unique_ptr<T>> slots;
    std::vector<std::unique_ptr<T>> graveyard;
    std::size_t live = 0;
    int walking = 0;
};
