// Starting music and effects, and holding everything while the program is in
// the background.
#include <array>

#include "game/game.h"

namespace {

// The music numbers do not follow the file names: 3 is the title track. The
// files are in the sounds' folder.
constexpr std::array<const char*, 4> musicfiles{
    "techno1.ogg", "techno4.ogg", "techno2.ogg", "techno3.ogg"};

} // namespace

// The track is opened anew at every start and streamed while it plays. The
// track it replaces is not stopped here: every caller has stopped it already.
void Game::playmusic(int n)
{
    plat::Sound track = unseen ? plat::Sound() : plat::loadsound(sys.folders.sounds + musicfiles[n], true);
    musicchannel = sys.mixer.cue(track);
    sys.mixer.setvolume(musicchannel, musicvolume);
    sys.mixer.resume(musicchannel);
}

// An effect keeps the volume it started with.
void Game::playsfx(const plat::Sound& sound)
{
    plat::Channel channel = sys.mixer.cue(sound);
    sys.mixer.setvolume(channel, sfxvolume);
    sys.mixer.resume(channel);
}

// While the program is in the background nothing runs and the music holds.
// A close request ends the wait, so the game can be closed while minimised;
// once one has come (in the intro's wait, say) the program is on its way
// out and waits no more.
void Game::suspendstep()
{
    if (quitflag || !tape.suspended())
        return;
    sys.mixer.pause(musicchannel);
    while (tape.suspended()) {
        if (tape.closerequested()) {
            quitflag = 1;
            break;
        }
        sys.delay(backgroundpoll);
    }
    sys.mixer.resume(musicchannel);
}
