-- wrk: POST /api/v1/games with a distinct file each time (the replay of
-- FIXTURE under another build text) under a new name each time.
--   FIXTURE=tests/replays/wave1-dies.qbr wrk -s bench/server/submit.lua URL
-- `lane` is set in each thread's own state by setup().
local counter = 0
local threads = 0
local file = assert(io.open(os.getenv("FIXTURE"), "rb")):read("a")
local buildlength = file:byte(7)

function setup(thread)
    thread:set("lane", threads)
    threads = threads + 1
end

function request()
    counter = counter + 1
    local tag = string.format("#%d.%d", lane, counter)
    local body = file:sub(1, 7 + buildlength - #tag) .. tag .. file:sub(8 + buildlength)
    return wrk.format("POST", string.format("/api/v1/games?name=w%d_%d", lane, counter),
                      { ["Content-Type"] = "application/octet-stream" }, body)
end
