// The hall of fame's pages: plain HTML made by the server, which works
// without JavaScript. Every text that came from a player reaches a page
// through `escape`, here and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/live.h"
#include "server/store.h"

namespace hall {

std::string escape(std::string_view text);
// The time in ISO 8601, UTC: 2026-12-17T09:30:00Z.
std::string isotime(std::int64_t seconds);
// 1234567 as 1,234,567.
std::string thousands(std::int64_t number);

// The ranks the board shows a page.
constexpr int boardrows = 100;
// The games played live that lead its first page.
constexpr int livetop = 10;
// The board from rank `rank` + 1: rank, name, score, wave, length, date and a
// Watch link per game (each row's id game-ID, highlighted when the address
// names it), a link to the page after `next` unless it is empty and one back
// to the top, the search by name, links to play and to the form, and beside
// it the games `playing` now and the `recent` games. The best games played
// `live` lead the page, when there are any.
std::string halloffame(const std::vector<GameRecord>& board, std::int64_t rank, const std::string& next,
                       const std::vector<GameRecord>& live, const std::vector<GameRecord>& recent,
                       const std::vector<Playing>& playing);
// The path of a player's page.
std::string playerpath(const std::string& name);
// The answer to a search for a name no one has.
std::string nosuchplayer(const std::string& name);

// The form that sends a game from a file, saying where the game keeps its
// replays on each system.
std::string sendpage();
// What became of a game sent with the form: `outcome` in words, the game as
// it is now when there is one, and `key`, the new name's key, shown this once.
std::string sentpage(const std::string& outcome, const std::optional<GameRecord>& game, const std::string& key);
// The ranks a player's page plots: the last ones kept.
constexpr int plottedranks = 100;
// A player's best game with its rank, its `ranks` kept and its rank `now`
// drawn as a plot, and games, newest first, with their status; never the key.
std::string playerpage(const std::string& name, const std::vector<GameRecord>& games,
                       const std::optional<GameRecord>& best, std::int64_t rank, const std::vector<RankPoint>& ranks,
                       std::int64_t now);
// A game's facts, its verdict in words, and links to watch and download it.
std::string gamepage(const GameRecord& game);

// The pages' style sheet, served as /style.css.
extern const char* const stylesheet;

// The Content-Security-Policy of the pages made here.
extern const char* const pagepolicy;
// The policy of a page of the browser build: its own scripts and styles,
// those written inside it allowed by their hashes.
std::string sitepolicy(std::string_view html);

} // namespace hall
