// Makes every sound file of the game:
//   quillorb_synth DIR
// The set-up runs this after every build, so it does nothing, quietly, when
// DIR already holds all the files made by this very generator: DIR/.synth-stamp
// records a hash of the generator's own executable and the encoder's version.
// When the stamp differs everything is made again; otherwise only missing
// files are. The files are made in parallel, one per thread, and each appears
// under its name only once it is complete.
#include "ogg.h"
#include "recipes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readfile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// FNV-1a over the bytes of our own executable: any change to any recipe
// changes it, and so does a different encoder library (named beside it).
std::string generatorstamp()
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : readfile("/proc/self/exe")) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    std::ostringstream out;
    out << "quillorb_synth " << std::hex << h << ' ' << synth::encoderversion() << '\n';
    return out.str();
}

// Writes under a temporary name of this process, then renames, so that an
// interrupted run never leaves a half-written file under the real name, and
// two runs at once never write into the same file.
bool writeatomically(const fs::path& path, const auto& write)
{
    const fs::path temporary = path.string() + "." + std::to_string(getpid()) + ".tmp";
    if (!write(temporary))
        return false;
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error)
        std::fprintf(stderr, "quillorb_synth: cannot rename %s: %s\n", temporary.c_str(), error.message().c_str());
    return !error;
}

bool writestamp(const fs::path& path, const std::string& stamp)
{
    return writeatomically(path, [&](const fs::path& temporary) {
        std::ofstream out(temporary, std::ios::binary);
        out << stamp;
        out.close();
        return bool(out);
    });
}

bool make(const synth::Recipe& recipe, const fs::path& dir)
{
    const synth::Pcm pcm = recipe.make();
    return writeatomically(dir / recipe.file, [&](const fs::path& temporary) {
        return synth::writeogg(pcm, recipe.quality, temporary.string());
    });
}

// Runs the recipes on every core, longest first (the music comes first in
// the list), each thread taking the next recipe not yet started.
bool makeall(const std::vector<synth::Recipe>& recipes, const fs::path& dir)
{
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> ok = true;
    const auto worker = [&] {
        for (std::size_t i = next++; i < recipes.size(); i = next++)
            if (!make(recipes[i], dir))
                ok = false;
    };
    const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, recipes.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillorb_synth DIR\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const fs::path dir = argv[1];
    const fs::path stampfile = dir / ".synth-stamp";
    const std::string stamp = generatorstamp();
    const bool current = readfile(stampfile) == stamp;

    std::vector<synth::Recipe> all = synth::musicrecipes();
    const std::vector<synth::Recipe> effects = synth::effectrecipes();
    all.insert(all.end(), effects.begin(), effects.end());
    std::vector<synth::Recipe> todo;
    std::copy_if(all.begin(), all.end(), std::back_inserter(todo),
                 [&](const synth::Recipe& r) { return !current || !fs::exists(dir / r.file); });
    if (todo.empty())
        return 0;

    std::error_code error;
    fs::create_directories(dir, error);
    if (!makeall(todo, dir) || !writestamp(stampfile, stamp))
        return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("quillorb_synth: made %zu of %zu sound files in %s (%.1f s)\n", todo.size(), all.size(), dir.c_str(),
                took.count());
    return 0;
}
