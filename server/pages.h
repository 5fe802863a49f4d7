// The hall of fame's pages: plain HTML made by the server, which works
// without JavaScript. Every text that came from a player reaches a page
// through `escape`, here and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/store.h"

namespace hall {

std::string escape(std::string_view text);
// The time in ISO 8601, UTC: 2026-12-17T09:30:00Z.
std::string isotime(std::int64_t seconds);

// The board with rank (from `rank` + 1), name, score, wave, length, date and
// a Watch link per game, a link to the page after `next` unless it is empty,
// a Play link, and the form that sends a game from a file.
std::string halloffame(const std::vector<GameRecord>& board, std::int64_t rank, const std::string& next);

// What became of a game sent with the form: `key` is the new name's key,
// shown this once.
std::string sentpage(int status, const std::string& message, std::optional<std::int64_t> id, const std::string& key);

// The pages' style sheet, served as /style.css.
extern const char* const stylesheet;

// The Content-Security-Policy of the pages made here.
extern const char* const pagepolicy;
// The policy of a page of the browser build: its own scripts and styles,
// those written inside it allowed by their hashes.
std::string sitepolicy(std::string_view html);

} // namespace hall
