#include "platform/files.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

class Files : public ::testing::Test {
protected:
    Files()
    {
        std::string templ = (fs::temp_directory_path() / "quillorb-files-XXXXXX").string();
        dir = mkdtemp(templ.data());
    }
    ~Files() override { fs::remove_all(dir); }

    std::string at(const std::string& name) const { return (dir / name).string(); }

    void put(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }

    Bytes contents(const std::string& name) const
    {
        std::ifstream in(at(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Everything in the folder: a write must leave no temporary file behind.
    int entries() const { return int(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir;
};

TEST_F(Files, ExistsForAnythingUnderTheName)
{
    put("score", "");
    fs::create_directory(at("folder"));
    EXPECT_TRUE(plat::fileexists(at("score")));
    EXPECT_TRUE(plat::fileexists(at("folder")));
    EXPECT_FALSE(plat::fileexists(at("missing")));
}

TEST_F(Files, ReadsTheFirstFourBytesLeastSignificantFirst)
{
    const struct {
        Bytes bytes;
        std::optional<std::int32_t> want;
    } cases[] = {
        {Bytes(), std::nullopt},
        {Bytes("\xd0", 1), std::nullopt},
        {Bytes("\xd0\x07", 2), std::nullopt},
        {Bytes("\xd0\x07\x00", 3), std::nullopt},
        {Bytes("\xd0\x07\x00\x00", 4), 2000},
        {Bytes("\x01\x02\x03\x04\x05", 5), 0x04030201},
        {Bytes("\xff\xff\xff\xff", 4), -1},
        {Bytes("\x00\x00\x00\x80", 4), INT_MIN},
    };
    for (const auto& c : cases) {
        put("score", c.bytes);
        EXPECT_EQ(plat::readint(at("score")), c.want) << c.bytes.size() << " bytes";
    }
}

TEST_F(Files, ReadsNothingFromWhatIsNoRegularFile)
{
    fs::create_directory(at("folder"));
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(plat::readint(at("missing")), std::nullopt);
    EXPECT_EQ(plat::readint(at("folder")), std::nullopt);
    EXPECT_EQ(plat::readint(at("fifo")), std::nullopt); // and does not wait for a writer
}

TEST_F(Files, WritesFourBytesThatReadBack)
{
    put("score", "older and longer");
    for (std::int32_t value : {2000, -7, INT_MAX}) {
        ASSERT_TRUE(plat::writeint(at("score"), value));
        EXPECT_EQ(plat::readint(at("score")), value);
    }
    ASSERT_TRUE(plat::writeint(at("score"), 2000));
    EXPECT_EQ(contents("score"), Bytes("\xd0\x07\x00\x00", 4));
    EXPECT_EQ(entries(), 1);
}

// Permission bits do not stop root, so each failure comes from the shape of
// the tree, or from a file size limit standing in for a full disk.
TEST_F(Files, AFailedWriteSaysSoAndLeavesNothingBehind)
{
    put("file", "x");
    fs::create_directory(at("taken"));
    for (const char* name : {"missing/score", "file/score", "taken"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(plat::writeint(at(name), 2000)) << name;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(at(name)), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_TRUE(fs::is_directory(at("taken")));
    EXPECT_EQ(contents("file"), "x");
    EXPECT_EQ(entries(), 2);
}

TEST_F(Files, AWriteCutShortLeavesTheOldFileWhole)
{
    put("score", Bytes("\xd0\x07\x00\x00", 4));
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    const auto oldhandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    ::testing::internal::CaptureStderr();
    const bool written = plat::writeint(at("score"), 5000);
    ::testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldhandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(plat::readint(at("score")), 2000);
    EXPECT_EQ(entries(), 1);
}

// The id of a process that has ended, as a save's would be after a crash.
pid_t endedprocess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A save killed between writing and renaming leaves "<file>.<pid>.tmp"; the
// next start-up removes exactly those, and nothing that only looks like one.
TEST_F(Files, LeftSavesAreRemovedAndNothingElse)
{
    const std::string dead = std::to_string(endedprocess());
    const auto ours = [] { return "score." + std::to_string(endedprocess()) + ".tmp"; };
    enum Kind { file, folder, link, othersfile };
    const struct {
        std::string name;
        Kind kind;
        bool removed;
    } cases[] = {
        {"score." + dead + ".tmp", file, true},
        {"score", file, false},                                      // the file itself
        {"score." + std::to_string(getpid()) + ".tmp", file, false}, // a save under way in a running game
        {"score." + dead + ".tmp.swp", file, false},                 // names that only look alike
        {"score." + dead + ".tm", file, false},
        {"score." + dead + "tmp", file, false},
        {"score" + dead + ".tmp", file, false},
        {"score..tmp", file, false},
        {"score.0" + dead + ".tmp", file, false},
        {"score.+" + dead + ".tmp", file, false},
        {"score.-" + dead + ".tmp", file, false},
        {"score." + dead + "x.tmp", file, false},
        {"score.99999999999999999999.tmp", file, false},
        {"xscore." + dead + ".tmp", file, false},
        {"other." + dead + ".tmp", file, false}, // another file's save
        {ours(), folder, false},                 // the name is ours, the kind or the owner is not
        {ours(), link, false},
        {ours(), othersfile, false},
    };
    // Only root can give a file to another user.
    const auto made = [](const auto& c) { return c.kind != othersfile || geteuid() == 0; };
    for (const auto& c : cases) {
        if (!made(c))
            continue;
        switch (c.kind) {
        case file: put(c.name, "\x01\x02\x03\x04"); break;
        case folder: fs::create_directory(at(c.name)); break;
        case link: fs::create_symlink(at("score"), at(c.name)); break;
        case othersfile:
            put(c.name, "");
            ASSERT_EQ(chown(at(c.name).c_str(), 65534, 65534), 0);
            break;
        }
    }
    plat::removeleftsaves(at("score"));
    for (const auto& c : cases) {
        if (!made(c))
            continue;
        EXPECT_EQ(fs::exists(fs::symlink_status(at(c.name))), !c.removed) << c.name;
    }
    EXPECT_EQ(contents("score"), "\x01\x02\x03\x04");
}

} // namespace
