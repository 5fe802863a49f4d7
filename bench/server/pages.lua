-- wrk: pages of the board at random places down a hall of fame filled by
-- quillorb_server_fill with GAMES games, each page asked after a random
-- game (its score and id, which the fill made from its number), as a
-- client that follows `next` does; PAGE=scores asks /api/v1/scores, PAGE=page
-- asks /. PAGE=offset asks /api/v1/scores at a random offset down to the
-- deepest. ALL=1 asks every game's board (all=1), ALL=0 each name's best;
-- without ALL, every other page is all=1.
--   GAMES=1000000 PAGE=scores ALL=0 wrk -s bench/server/pages.lua URL
local games = tonumber(os.getenv("GAMES"))
local page = os.getenv("PAGE")
local all = os.getenv("ALL")
local threads = 0
local counter = 0

function setup(thread)
    thread:set("lane", threads)
    threads = threads + 1
end

function init()
    math.randomseed(os.time() * 64 + lane)
end

function request()
    counter = counter + 1
    local every = (all == "1" or (all == nil and counter % 2 == 0)) and "&all=1" or ""
    if page == "offset" then
        return wrk.format("GET", "/api/v1/scores?offset=" .. math.random(0, 10000) .. every)
    end
    local i = math.random(0, games - 1)
    local after = string.format("%d.%d.0", 1000 + (i * 7919) % 100000, i + 1)
    if page == "page" then
        return wrk.format("GET", "/?after=" .. after)
    end
    return wrk.format("GET", "/api/v1/scores?after=" .. after .. every)
end
