-- wrk: POST /api/v1/games with a game of its own each time (the replay of
-- FIXTURE with another music volume at its start, which no frame shows)
-- under a new name each time.
--   FIXTURE=tests/replays/wave1-dies.qbr wrk -s bench/server/submit.lua URL
-- `lane` is set in each thread's own state by setup().
local counter = 0
local threads = 0
local file = assert(io.open(os.getenv("FIXTURE"), "rb")):read("*a")

-- Where the music's volume is: after the counts, the hashes, the start
-- state's length, its generator (8 bytes), 16 varints and `fade`.
local function u32(at)
    return file:byte(at) + file:byte(at + 1) * 256 + file:byte(at + 2) * 65536 + file:byte(at + 3) * 16777216
end
local at = 8 + file:byte(7) -- 1-based, past the mark, version and build text
local frames = u32(at + 8)
at = at + 16 + 2 + 8 * math.floor(frames / 60) + 8 + 4 + 8
for _ = 1, 16 do
    while file:byte(at) >= 128 do
        at = at + 1
    end
    at = at + 1
end
local volume = at + 4

function setup(thread)
    thread:set("lane", threads)
    threads = threads + 1
end

function request()
    counter = counter + 1
    -- A volume from 0.5 up, its mantissa the game's number: no two alike.
    local n = counter * 64 + lane
    local bytes = string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 128, 0x3f)
    local body = file:sub(1, volume - 1) .. bytes .. file:sub(volume + 4)
    return wrk.format("POST", string.format("/api/v1/games?name=w%d_%d", lane, counter),
                      { ["Content-Type"] = "application/octet-stream" }, body)
end
