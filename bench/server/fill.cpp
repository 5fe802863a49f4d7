// Fills a hall of fame for the server's benchmark: COUNT games stored as
// verified straight through the store, without playing them, each the replay
// FILE under another build text (so a file of its own), under 1,000 names,
// with scores spread so that the board has an order.
//   quillorb_server_fill DB FILE COUNT      (DB as quillorb-server's --db)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "server/names.h"
#include "server/store.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: quillorb_server_fill DB FILE COUNT\n");
        return 2;
    }
    std::string error;
    const auto file = plat::readfile(argv[2], 16 << 20, error);
    if (!file) {
        std::fprintf(stderr, "quillorb_server_fill: %s: %s\n", argv[2], error.c_str());
        return 2;
    }
    const auto store = hall::openstore(argv[1]);
    const int count = std::atoi(argv[3]);
    const std::size_t buildat = 7, buildlength = (*file)[6];
    for (int i = 0; i < count; ++i) {
        hall::Submission s;
        s.replay = *file;
        std::string tag = std::to_string(i);
        tag.insert(tag.begin(), '#');
        std::copy(tag.begin(), tag.end(), s.replay.begin() + std::ptrdiff_t(buildat + buildlength - tag.size()));
        s.name = std::to_string(i % 1000);
        s.name.insert(0, "player");
        s.skeleton = hall::skeleton(s.name);
        s.newkeyhash = hall::sha256hex(std::string_view(s.name));
        s.sha256 = hall::sha256hex(s.replay);
        s.build = std::string(s.replay.begin() + buildat, s.replay.begin() + std::ptrdiff_t(buildat + buildlength));
        s.score = 1000 + (i * 7919) % 100000;
        s.frames = 1053;
        store->storeverified(s, 1 + i % 9);
    }
    return 0;
}
