// The program's command line, the console it was started from and the lines
// that must reach the player, one file for each system: posix/console.cpp
// and windows/console.cpp.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The arguments, the program's name first, in UTF-8 whatever the system's
// own encoding of them.
std::vector<std::string> programarguments(int argc, char** argv);

// Makes what the program prints reach the console it was started from. On
// Linux it does already. A Windows program that opens no console of its own
// (the game, so that none opens beside its window) has output nowhere unless
// it joins that console, or was started with its output taken to a file or
// a pipe, which is then kept.
void printtostarter();

// One line on stderr for what stops the game or loses something (a missing
// sounds folder, a failed save, a file that is no replay). On Windows it is
// also kept in quillorb.log in the player's folder and, when the program has
// no console and no stderr (started from the desktop), shown in a message
// box, each text once a run.
void alert(const std::string& line);

} // namespace plat
