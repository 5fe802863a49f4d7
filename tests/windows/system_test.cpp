// The Windows side of the platform's files, folders and clock: what
// platform/system/windows/files.cpp and clock.cpp do through Windows' own API.
// Every path here has letters outside ASCII, as a user's folder may. And the
// manifest built into the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/system/clock.h"

namespace fs = std::filesystem;

namespace {

fs::path utf8path(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A fresh folder named "Größe ✓ <n>" in the temporary folder, removed after.
class Folder {
public:
    Folder()
    {
        for (int n = 0; !fs::create_directory(path = fs::temp_directory_path() / utf8path("Größe ✓ " + std::to_string(n)));
             ++n) {
        }
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // The file's path in UTF-8, as the game passes paths.
    std::string at(const std::string& name) const
    {
        const std::u8string text = file(name).u8string();
        return std::string(text.begin(), text.end());
    }
    fs::path file(const std::string& name) const { return path / utf8path(name); }

    fs::path path;
};

std::string readall(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A process that has ended, for its number.
DWORD endedprocess()
{
    wchar_t command[] = L"cmd.exe /c exit";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &start,
                               &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

} // namespace

// Line ends and the byte 0x1a (the end of a text file to the C library) come
// back as written: the files are binary.
TEST(WindowsFiles, WriteAndReadBackEveryByteUnderANonAsciiName)
{
    Folder f;
    const std::string score = f.at("hiscoré.dat");
    ASSERT_TRUE(plat::writeint(score, 0x1a0d0a0d));
    EXPECT_EQ(plat::readint(score), 0x1a0d0a0d);
    EXPECT_EQ(readall(f.file("hiscoré.dat")), std::string("\x0d\x0a\x0d\x1a", 4));
    EXPECT_TRUE(plat::fileexists(score));

    const std::vector<std::uint8_t> bytes{'\n', '\r', 0x1a, 0, '\n'};
    ASSERT_TRUE(plat::writefile(f.at("last.qbr"), bytes));
    std::string error;
    EXPECT_EQ(plat::readfile(f.at("last.qbr"), 100, error), bytes) << error;
    EXPECT_EQ(plat::readfile(f.at("last.qbr"), 4, error), std::nullopt);
    EXPECT_EQ(error, "too large to be a replay");
    // Nothing is left beside the files.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.path), {}), 2);
}

TEST(WindowsFiles, WhatIsNoRegularFileIsTurnedAway)
{
    Folder f;
    fs::create_directory(f.file("folder"));
    std::string error;
    EXPECT_EQ(plat::openregular(f.at("folder"), error), nullptr);
    EXPECT_EQ(error, "not a regular file");
    error.clear();
    EXPECT_EQ(plat::openregular(f.at("missing"), error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(plat::readint(f.at("folder")), std::nullopt);
    EXPECT_EQ(plat::readint("NUL"), std::nullopt);
}

// Another program (a virus scanner, say) holds the old file open without
// letting it be replaced, for a moment: the save waits it out.
TEST(WindowsFiles, AReplaceWaitsForAFileHeldOpenForAMoment)
{
    Folder f;
    ASSERT_TRUE(plat::writeint(f.at("hiscore.dat"), 1000));
    const HANDLE held = CreateFileW(f.file("hiscore.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread scanner([held] {
        Sleep(150);
        CloseHandle(held);
    });
    EXPECT_TRUE(plat::writeint(f.at("hiscore.dat"), 2000));
    scanner.join();
    EXPECT_EQ(plat::readint(f.at("hiscore.dat")), 2000);
}

// The temporary file of a save whose program died is swept away; one of a
// program still running (this one) and anything merely like it stays.
TEST(WindowsFiles, ADeadSavesFileIsRemovedALiveOnesKept)
{
    Folder f;
    const std::string dead = "hiscore.dat." + std::to_string(endedprocess()) + ".tmp";
    const std::string live = "hiscore.dat." + std::to_string(GetCurrentProcessId()) + ".tmp";
    for (const std::string& name : {dead, live, std::string("hiscore.dat.x.tmp"), std::string("other.dat.1.tmp")})
        std::ofstream(f.file(name)) << "half";
    plat::removeleftsaves(f.at("hiscore.dat"));
    EXPECT_FALSE(fs::exists(f.file(dead)));
    EXPECT_TRUE(fs::exists(f.file(live)));
    EXPECT_TRUE(fs::exists(f.file("hiscore.dat.x.tmp")));
    EXPECT_TRUE(fs::exists(f.file("other.dat.1.tmp")));
}

// The sounds beside the program, the player's files in their own
// application-data folder, made when missing.
TEST(WindowsFiles, TheInstalledFolders)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const plat::Folders folders = plat::installedfolders();
    EXPECT_EQ(utf8path(folders.sounds), fs::path(program).parent_path() / "data" / "");
    const fs::path player = utf8path(folders.player);
    EXPECT_EQ(player.parent_path().filename(), "Quillorb");
    EXPECT_TRUE(fs::is_directory(player));
    EXPECT_TRUE(folders.player.ends_with("\\"));
}

// However busy the machine, the frame wait never ends before its moment.
TEST(WindowsClock, AWaitEndsAtItsMomentNotBefore)
{
    plat::PromptTurns turns;
    for (double wait : {0.0, 0.001, 0.004, 0.0167}) {
        const double moment = plat::seconds() + wait;
        turns.waituntil(moment);
        EXPECT_GE(plat::seconds(), moment) << wait;
    }
    turns.waituntil(plat::seconds() - 1); // a moment past returns at once
}

// The program's manifest, which Windows reads before it starts the program,
// is in it: drawn at the display's own pixels on every monitor, made for
// Windows 10 and later, UTF-8 as its narrow code page.
TEST(WindowsProgram, CarriesItsManifest)
{
    const HMODULE program =
        LoadLibraryExA(QUILLORB_PROGRAM, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr) << QUILLORB_PROGRAM;
    const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(program, found)));
    const std::string manifest(text, SizeofResource(program, found));
    for (const char* setting : {">PerMonitorV2</dpiAwareness>", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                                ">UTF-8</activeCodePage>"})
        EXPECT_NE(manifest.find(setting), std::string::npos) << setting << " in:\n" << manifest;
    FreeLibrary(program);
}
