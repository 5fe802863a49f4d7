// What the game does when its files are bad and the machine misbehaves: every
// sound file broken in every way we can name, every kind of bad high-score
// file, a close request at every kind of moment, the pad pulled out in play,
// no audio device, saves that fail, and a crash in the middle of a save.
// Whatever happens the game plays on or ends cleanly, and the high-score file
// is either the old one, whole, or the new one.
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/backends/sdl/window.h"
#include "platform/silentmix.h"
#include "tests/oggfixture.h"
#include "tests/support.h"
#include "tools/fuzz/oggpages.h"

namespace fs = std::filesystem;
using namespace plat::key;

namespace {

constexpr const char* hiscorepath = "data/hiscore.dat";

constexpr std::array<const char*, 19> soundfiles{
    "shot1",  "hypersp", "gstart", "endwave", "bround",  "bhit",    "bhit1",   "lswarm",  "sswarm",  "sbhit",
    "sbdie", "shipdie", "flyaway", "beewarp", "hscore", "techno1", "techno2", "techno3", "techno4"};

std::string readbytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writebytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Bytes that look random, the same every run.
std::string noise(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 2654435761u >> 13);
    return bytes;
}

// Permission bits do not stop root, so the rows that need a file the game may
// not read, or a folder it may not write, run in a child process as nobody.
// Returns false when the row cannot be run that way.
bool asnobody(const std::function<void()>& body)
{
    if (geteuid() != 0) {
        body();
        return true;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(77);
        body();
        std::fflush(nullptr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
    return true;
}

// Runs a row of a table, as nobody if it needs to; skips it if it cannot.
void runrow(bool unprivileged, const std::function<void()>& body)
{
    if (!unprivileged)
        body();
    else if (!asnobody(body))
        GTEST_SKIP() << "cannot run as nobody";
}

// Whether the sound the mixer makes right now is silence. The mixer is moved
// on by the frames it mixes here, as a device would pull them.
bool silentnow(plat::Mixer& mixer)
{
    std::array<std::int16_t, 2 * plat::framesperpresent> out;
    mixer.mix(out.data(), plat::framesperpresent);
    return std::ranges::all_of(out, [](std::int16_t s) { return s == 0; });
}

// How many lines of `said` name `file`.
int linesnaming(const std::string& said, const std::string& file)
{
    int n = 0;
    for (std::size_t at = 0, end; at < said.size(); at = end + 1) {
        end = std::min(said.find('\n', at), said.size());
        n += said.substr(at, end - at).find(file) != std::string::npos;
    }
    return n;
}

// Runs passes until `done` holds, `most` passes at the most.
bool passuntil(Play& p, const std::function<bool()>& done, int most)
{
    for (int i = 0; i < most && !done(); ++i)
        if (!p.passes(1))
            return false;
    return done();
}

void startplay(Play& p)
{
    p.click();
    ASSERT_TRUE(passuntil(p, [&] { return p.game.inplay == 1; }, 300));
}

// --- Bad sound files --------------------------------------------------------

// One way to break a file; `good` holds the file's real bytes.
struct Breakage {
    const char* name;
    void (*make)(const fs::path& file, const std::string& good);
    bool unprivileged = false; // needs a user whom permissions stop
};

// Halfway through the second page of the file: the Vorbis headers fill the
// first two or three pages, the sound comes after them.
std::size_t inheaders(const std::string& good)
{
    const std::size_t second = good.find("OggS", 1);
    return (second + good.find("OggS", second + 1)) / 2;
}

const Breakage breakages[] = {
    {"Missing", [](const fs::path&, const std::string&) {}},
    {"Empty", [](const fs::path& f, const std::string&) { writebytes(f, ""); }},
    {"CutInItsHeaders", [](const fs::path& f, const std::string& good) { writebytes(f, good.substr(0, inheaders(good))); }},
    {"CutInTheMiddle", [](const fs::path& f, const std::string& good) { writebytes(f, good.substr(0, good.size() / 2)); }},
    {"RandomBytes", [](const fs::path& f, const std::string& good) { writebytes(f, noise(good.size())); }},
    {"ADirectory", [](const fs::path& f, const std::string&) { fs::create_directory(f); }},
    {"AFifo", [](const fs::path& f, const std::string&) { mkfifo(f.c_str(), 0600); }},
    {"Unreadable",
     [](const fs::path& f, const std::string& good) {
         writebytes(f, good);
         fs::permissions(f, fs::perms::none);
     },
     true},
};

// A whole session: the intro with the title music, a game through a wave of
// each kind (each get-ready loads its track anew) with shots and hyperspace,
// the F1 abort back to the title music, and Esc. It listens to the mixer in
// the intro, in play and on the title screen, and keeps what went to stderr.
struct Session {
    bool heardsomething = false;
    int waves = 0;
    bool quit = false;
    std::string said;
};

Session playsession(Play& p)
{
    Session s;
    testing::internal::CaptureStderr();
    p.startup();
    s.heardsomething = !silentnow(p.sys.mixer);
    startplay(p);
    for (int wave = 0; wave < 3 && p.game.inplay; ++wave) {
        for (int i = 0; i < 40; ++i) {
            if (i % 8 == 0)
                p.click(i == 16 ? 2 : 1);
            p.passes(1);
        }
        s.heardsomething = s.heardsomething || !silentnow(p.sys.mixer);
        s.waves += 1;
        p.game.wavekills = p.game.wavequota;
        p.passes(1); // the wave ends
        if (wave < 2)
            passuntil(p, [&] { return p.game.inplay == 1; }, 1000);
    }
    p.key(f1);
    p.passes(2);
    s.heardsomething = s.heardsomething || !silentnow(p.sys.mixer);
    p.key(escape);
    s.quit = !p.passes(1);
    p.game.quit();
    s.said = testing::internal::GetCapturedStderr();
    return s;
}

void PrintTo(const Breakage& b, std::ostream* out)
{
    *out << b.name;
}

class BadSounds : public testing::TestWithParam<Breakage> {};

// Every sound file broken the same way at once: each costs one line on stderr
// naming it, however often it is loaded, and plays nothing; the game plays
// through a wave of each kind, quits and saves.
TEST_P(BadSounds, TheGamePlaysSilentlyAndNamesEachFileOnce)
{
    const Breakage& breakage = GetParam();
    runrow(breakage.unprivileged, [&] {
        Play p;
        for (const char* name : soundfiles) {
            const fs::path file = fs::path("data") / (std::string(name) + ".ogg");
            const std::string good = readbytes(file);
            fs::remove(file); // a link into the source tree's data/
            breakage.make(file, good);
        }
        const Session s = playsession(p);
        EXPECT_FALSE(s.heardsomething);
        EXPECT_EQ(s.waves, 3);
        EXPECT_TRUE(s.quit);
        for (const char* name : soundfiles)
            EXPECT_EQ(linesnaming(s.said, std::string("data/") + name + ".ogg"), 1) << name << " in:\n" << s.said;
        EXPECT_EQ(std::ranges::count(s.said, '\n'), int(soundfiles.size())) << s.said;
        EXPECT_EQ(plat::readint(hiscorepath), p.game.player.hscore);
    });
}

INSTANTIATE_TEST_SUITE_P(Reliability, BadSounds, testing::ValuesIn(breakages),
                         [](const auto& info) { return std::string(info.param.name); });

// The same session with the files whole: it is heard, and nothing is said.
TEST(GoodSounds, TheSameSessionIsHeardAndSaysNothing)
{
    Play p;
    const Session s = playsession(p);
    EXPECT_TRUE(s.heardsomething);
    EXPECT_EQ(s.waves, 3);
    EXPECT_TRUE(s.quit);
    EXPECT_EQ(s.said, "");
}

// A player replaces the title music while it streams: in place (cut to
// nothing, cut in half, overwritten with noise) or by renaming another file
// over it. The game plays on; the next start of the track plays what is there
// then, and a broken one is named once.
TEST(BadSounds, ATrackReplacedWhileItPlays)
{
    struct Case {
        const char* how;
        void (*replace)(const fs::path& file, const std::string& good);
        bool broken;
    };
    const Case cases[] = {
        {"cut to nothing in place", [](const fs::path& f, const std::string&) { fs::resize_file(f, 0); }, true},
        {"cut in half in place", [](const fs::path& f, const std::string& good) { fs::resize_file(f, good.size() / 2); }, true},
        {"noise written over it",
         [](const fs::path& f, const std::string& good) {
             std::fstream(f, std::ios::binary | std::ios::in | std::ios::out) << noise(good.size());
         },
         true},
        {"another track renamed over it",
         [](const fs::path& f, const std::string&) {
             fs::copy_file("data/techno1.ogg", "data/other.ogg");
             fs::rename("data/other.ogg", f);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Play p;
        const fs::path title = "data/techno3.ogg";
        const std::string good = readbytes(title);
        fs::remove(title);
        writebytes(title, good);
        testing::internal::CaptureStderr();
        p.startup();
        p.passes(60);
        c.replace(title, good);
        EXPECT_TRUE(p.passes(600));
        p.key(f1);
        EXPECT_TRUE(p.passes(60));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesnaming(said, title.string()), c.broken ? 1 : 0) << said;
        EXPECT_EQ(p.sys.mixer.playing(p.game.musicchannel), !c.broken);
    }
}

// A file whose header claims a rate no sound is recorded at is refused: at
// 1 Hz, resampled to the mixer's rate, a tenth of a second would become more
// than an hour of sound held in memory; at 4 GHz every frame played would
// decode a hundred thousand.
TEST(BadSounds, AFileClaimingAnAbsurdSampleRateIsRefused)
{
    ScratchFolder folder;
    writetone("data/tone.ogg", {});
    const std::string good = readbytes("data/tone.ogg");
    const std::size_t rate = 27 + std::size_t(std::uint8_t(good[26])) + 12; // in the first header
    for (const std::string& claim : {std::string("\x01\x00\x00\x00", 4), std::string("\x44\xac\xff\xff", 4)}) {
        std::string bytes = good;
        bytes.replace(rate, 4, claim);
        fixoggcrcs(std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
        const std::string name = "data/claim" + std::to_string(claim[3] != 0) + ".ogg";
        writebytes(name, bytes);
        testing::internal::CaptureStderr();
        const plat::Sound sound = plat::loadsound(name, false);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(sound.ok()) << name;
        EXPECT_EQ(linesnaming(said, name), 1) << said;
    }
}

// --- Bad high-score files ---------------------------------------------------

struct BadScore {
    const char* name;
    void (*make)();
    std::int32_t saved; // what the file holds after a game that scored 3000
    bool savefails = false;
    bool unprivileged = false; // needs a user whom permissions stop
};

void putscore(const std::string& bytes)
{
    writebytes(hiscorepath, bytes);
}

const std::string score5000("\x88\x13\x00\x00", 4);

const BadScore badscores[] = {
    {"Missing", [] {}, 3000},
    {"Empty", [] { putscore(""); }, 3000},
    {"OneByte", [] { putscore("\x50"); }, 3000},
    {"ThreeBytes", [] { putscore(score5000.substr(0, 3)); }, 3000},
    {"FiveBytes", [] { putscore(score5000 + "\x07"); }, 5000},
    {"FiveThousandBytes", [] { putscore(score5000 + std::string(4996, 'x')); }, 5000},
    {"Negative", [] { putscore("\xff\xff\xff\xff"); }, 3000},
    {"ADirectory", [] { fs::create_directories("data/hiscore.dat/inside"); }, 0, true},
    {"AFifo", [] { mkfifo(hiscorepath, 0600); }, 3000},
    {"Unreadable",
     [] {
         putscore(score5000);
         fs::permissions(hiscorepath, fs::perms::none);
     },
     3000, false, true},
    {"InAFolderThatCannotBeWritten",
     [] {
         putscore(score5000);
         fs::permissions("data", fs::perms::owner_read | fs::perms::owner_exec);
     },
     5000, true, true},
};

void PrintTo(const BadScore& row, std::ostream* out)
{
    *out << row.name;
}

class BadHighScores : public testing::TestWithParam<BadScore> {};

// Starts, plays a game that scores 3000, quits. Where the folder can be
// written the file is then a valid 4-byte one and nothing else is left there;
// where it cannot, what was there stays whole and one line says so.
TEST_P(BadHighScores, TheGameStartsPlaysAndQuitsLeavingAValidFile)
{
    const BadScore& row = GetParam();
    runrow(row.unprivileged, [&] {
        Play p;
        row.make();
        testing::internal::CaptureStderr();
        p.startup();
        startplay(p);
        p.game.player.score = 3000;
        p.passes(10);
        p.key(escape);
        EXPECT_FALSE(p.passes(1));
        p.game.quit();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesnaming(said, hiscorepath), row.savefails ? 1 : 0) << said;
        EXPECT_EQ(std::distance(fs::directory_iterator("data"), {}), 20) << "a temporary file was left";
        if (fs::is_directory(hiscorepath))
            return;
        EXPECT_TRUE(fs::is_regular_file(hiscorepath));
        EXPECT_EQ(fs::file_size(hiscorepath), 4u);
        EXPECT_EQ(plat::readint(hiscorepath), row.saved);
    });
}

INSTANTIATE_TEST_SUITE_P(Reliability, BadHighScores, testing::ValuesIn(badscores),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Faults -----------------------------------------------------------------

// A close request (the window's close button, SIGINT or SIGTERM) ends the
// program at the end of the pass it arrives in, whatever is showing, and the
// high score is saved.
TEST(Faults, ACloseRequestAtAnyMomentEndsThePassAndSaves)
{
    struct Moment {
        const char* name;
        void (*reach)(Play&);
        long presents = 1; // in the last pass
    };
    const Moment moments[] = {
        {"the title screen", [](Play&) {}},
        {"get-ready", [](Play& p) { p.click(); p.passes(100); }},
        {"play", [](Play& p) { startplay(p); }},
        {"the pause screen",
         [](Play& p) {
             startplay(p);
             p.key(space);
         },
         3}, // the still, the pause screen, the main loop's frame
        {"the suspend wait",
         [](Play& p) {
             startplay(p);
             p.sys.suspend(1000000);
         }},
        {"a fly-off",
         [](Play& p) {
             startplay(p);
             p.game.wavekills = p.game.wavequota;
             p.passes(100);
         }},
        {"game over",
         [](Play& p) {
             startplay(p);
             p.game.destroyship();
             p.passes(100);
         }},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        Play p;
        p.startup();
        p.game.player.hscore = 4321;
        m.reach(p);
        const long before = p.sys.frame();
        p.sys.requestclose();
        EXPECT_FALSE(p.passes(1));
        EXPECT_EQ(p.sys.frame() - before, m.presents);
        p.game.quit();
        EXPECT_EQ(plat::readint(hiscorepath), 4321);
    }
}

// A close request that ends the intro's wait in the background ends the
// program, though it is still in the background when the main loop begins.
TEST(Faults, ACloseRequestInTheIntroWhileInTheBackgroundEndsTheProgram)
{
    Play p;
    p.sys.suspend(100000);
    p.sys.requestclose();
    p.startup();
    EXPECT_FALSE(p.passes(1));
    EXPECT_GT(p.sys.suspendpolls, 99990) << "the main loop waited in the background again";
    p.game.quit();
    EXPECT_EQ(plat::readint(hiscorepath), 0);
}

// The pad pulled out while it steers stops the ship and loses its pending
// presses; the game goes on with the mouse, and the pad plugged back in
// steers again.
TEST(Faults, ThePadUnpluggedInPlayAndPluggedBackIn)
{
    Play p;
    p.startup();
    startplay(p);
    p.sys.input.setjoyaxesf(1, 0);
    p.passes(5);
    const int x = p.game.player.x;
    EXPECT_GT(x, 320);
    p.sys.input.pressjoy(0);
    p.sys.input.joydetached();
    p.passes(5);
    EXPECT_EQ(p.game.player.x, x);
    EXPECT_EQ(p.started("shot1.ogg"), 0);
    p.click();
    p.passes(1);
    EXPECT_EQ(p.started("shot1.ogg"), 1);
    p.sys.input.setjoyaxesf(-1, 0);
    p.passes(5);
    EXPECT_LT(p.game.player.x, x);
}

// Without an audio device the real backend mixes one frame of sound per
// presented frame, as the headless one does: every channel ends on the same
// frame, so the game, which sees sound only as playing or not, runs the same.
TEST(Faults, NoAudioDeviceChannelsEndOnTheSameFrames)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    testing::internal::CaptureStderr();
    const auto sdl = plat::opensdl();
    const std::string said = testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_NE(said.find("no sound"), std::string::npos) << said;
    plat::Headless headless;
    const plat::Sound shot = plat::loadsound(QUILLORB_SOURCE_DIR "/data/shot1.ogg", false);
    ASSERT_TRUE(shot.ok());
    auto framestoend = [&](plat::Platform& sys) {
        const plat::Channel c = sys.mixer.cue(shot);
        sys.mixer.resume(c);
        int frames = 0;
        for (; sys.mixer.playing(c) && frames < 600; ++frames)
            sys.present();
        return frames;
    };
    const int frames = framestoend(headless);
    EXPECT_GT(frames, 1);
    EXPECT_EQ(framestoend(*sdl), frames);
}

// A crash between writing the temporary file and renaming it, made real: a
// child process saves under a seccomp filter that kills it at its first
// rename. The old file stays whole, the new score sits whole in the temporary
// file the crash left, and the next save goes through.
TEST(Faults, ACrashBeforeTheRenameLeavesTheOldFileWhole)
{
    ScratchFolder folder;
    ASSERT_TRUE(plat::writeint(hiscorepath, 2000));
    const pid_t child = fork();
    if (child == 0) {
        sock_filter onrename[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(onrename)), onrename};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(77);
        plat::writeint(hiscorepath, 5000);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no seccomp here";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not stopped at the rename";
    EXPECT_EQ(plat::readint(hiscorepath), 2000);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator("data"))
        if (entry.path().extension() == ".tmp")
            left.push_back(entry.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(plat::readint(left[0]), 5000);

    EXPECT_TRUE(plat::writeint(hiscorepath, 7000));
    EXPECT_EQ(plat::readint(hiscorepath), 7000);
}

} // namespace
