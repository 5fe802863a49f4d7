/*
 * Builds the hall of fame's HTML pages as strings from records the caller has already fetched,
 * along with the style sheet and the content security policies. Each page starts with head(),
 * which leaves the body open, adds pieces from the shared helpers, and closes the body itself.
 * Names, reasons and other outside text are held raw and pass through escape() where they enter
 * the HTML, so a helper that returns plain words leaves that to its caller. There is no changing
 * state here: a page depends on its arguments alone.
 */
#include "server/pages.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

namespace hall {
namespace {

// Writes `value` into the `width` characters at `at`, with leading zeros:
// a page writes hundreds of numbers, which printf would parse a format for.
void digits(char* at, int width, std::int64_t value)
{
    // Fills from the right, so 7 in a width of 2 gives "07". A value with more digits than `width`
    // loses its leading ones, and a negative value would not give digits, so callers pass only
    // values from 0 up that fit.
    for (char* c = at + width; c != at; value /= 10)
        *--c = char('0' + value % 10);
}

// Sixty frames make a second, and a part of a second is dropped: 7500 frames are 125 seconds,
// shown as 2:05. Minutes are not carried into hours, so 216000 frames read 60:00.
std::string length(std::int64_t frames)
{
    const std::int64_t seconds = frames / 60;
    char two[2];
    digits(two, 2, seconds % 60);
    return std::to_string(seconds / 60).append(1, ':').append(two, 2);
}

// `refresh`: the page asks for itself again after that many seconds (a game
// still waiting to be played again).
std::string head(const std::string& title, int refresh = 0)
{
    // The title is escaped here, so callers pass it raw; escaping it before would show the
    // entities in the browser's tab.
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
           (refresh ? "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh) + "\">" : std::string()) +
           "<title>" + escape(title) + "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>\n";
}

// The date and the time to the minute, in UTC: 2026-12-17 09:30 UTC.
std::string when(std::int64_t seconds)
{
    const std::string iso = isotime(seconds);
    // Cuts by position, which relies on isotime() always putting the date in the first ten
    // characters and the hours and minutes at 11 to 15.
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

// What became of a game, in words.
std::string verdict(const GameRecord& g)
{
    // Every status other than these two reads as waiting. The reason is put in as it is, so the
    // caller escapes the whole sentence.
    if (g.status == "verified")
        return "Verified: it plays back exactly as recorded.";
    if (g.status == "refused")
        return "Refused: " + g.reason + ".";
    return "Waiting to be played again by the hall of fame: this page looks again every few seconds.";
}

// How the game reached the hall of fame: streamed as it was played at its
// own pace, or not (docs/server.md, "Played live").
std::string howplayed(const GameRecord& g)
{
    // `attested` is empty for a game that was not streamed, and has to be tested before `live` is
    // read. The text is plain, and both callers escape it.
    if (!g.attested)
        return "sent afterwards";
    return g.attested->live ? "played live" : "streamed, not live: " + g.attested->why;
}

// The game's facts, its verdict, and where to watch and fetch it.
std::string facts(const GameRecord& g)
{
    const std::string id = std::to_string(g.id);
    // The status doubles as the paragraph's class, which the style sheet colours for "verified"
    // and "refused". The wave may be missing and is then said to be unknown rather than shown as
    // 0.
    std::string html = "<dl class=\"facts\"><dt>Name</dt><dd>" + escape(g.name) + "</dd><dt>Score</dt><dd>" +
                       thousands(g.score) + "</dd><dt>Wave</dt><dd>" +
                       (g.wave ? std::to_string(*g.wave) : std::string("not known yet")) + "</dd><dt>Length</dt><dd>" +
                       length(g.frames) + "</dd><dt>Sent</dt><dd>" + when(g.submitted) + "</dd><dt>Played</dt><dd>" +
                       escape(howplayed(g)) + "</dd></dl>\n<p class=\"" +
                       escape(g.status) + "\">" + escape(verdict(g)) + "</p>\n<p>";
    // Only a verified game gets the link to watch it, while the replay can be fetched whatever the
    // verdict.
    if (g.status == "verified")
        html += "<a href=\"/play/?watch=" + id + "\">Watch</a> &middot; ";
    return html + "<a href=\"/api/v1/games/" + id + "/replay\" download>Download the replay</a></p>\n";
}

// A name as one segment of a path: every byte but letters, digits and -._~
// percent-encoded, so that no name can reach another route.
std::string pathsegment(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast comes first because isalnum is undefined for negative values, and the limit of
        // 128 keeps a locale from passing bytes of UTF-8 as letters. "a/é" becomes "a%2F%C3%A9".
        if (std::isalnum(byte) && byte < 128)
            encoded += c;
        else if (c == '-' || c == '.' || c == '_' || c == '~')
            encoded += c;
        else
            encoded.append({'%', hex[byte >> 4], hex[byte & 15]});
    }
    return encoded;
}

std::string playerlink(const std::string& name)
{
    std::string link = "<a href=\"";
    // The name is written twice in two ways: percent-encoded as part of the address, and escaped
    // as HTML for the reader.
    return link.append(escape(playerpath(name))).append("\">").append(escape(name)).append("</a>");
}

// Without script: the server sends the browser on to the player's page.
std::string searchform()
{
    return "<form class=\"search\" method=\"get\" action=\"/players\"><label>Find a player <input name=\"name\" "
           "maxlength=\"16\" required></label> <button>Find</button></form>\n";
}

// The date, and on screens wide enough the time too.
std::string datecell(std::int64_t seconds)
{
    const std::string moment = when(seconds);
    std::string cell = "<td>";
    // The cut at 10 leaves the space before the time inside the `fold` span, so a narrow screen
    // that hides the span shows the bare date with nothing trailing.
    return cell.append(moment, 0, 10).append("<span class=\"fold\">").append(moment, 10).append("</span></td>");
}

// A number of the plot's units, to a tenth.
std::string unit(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A player's ranks over time drawn inside the page as SVG: the ranks kept,
// oldest first, then the rank `now`, with rank 1 at the top and time along.
// Styled by the style sheet alone (the pages' policy allows no style in the
// page), no script; its title and description, and the caption under it,
// say in words what it shows. The picture is as wide as the page allows up
// to 30em, so that its text reads on a phone about as on a desktop.
std::string rankplot(const std::vector<RankPoint>& ranks, std::int64_t rank, std::int64_t now)
{
    // In the units of the viewBox. The plot lies between `top` and `bottom` and ends at `right`;
    // what is left below holds the date labels, and `left` is worked out further down from the
    // width of the rank labels.
    constexpr int width = 360, height = 146, right = 348, top = 12, bottom = 112;
    struct Point {
        std::int64_t time, rank;
    };
    std::vector<Point> points;
    for (const auto& r : ranks)
        points.push_back({r.ranked, r.rank});
    // The database's clock may be a little ahead of this server's: now is
    // never drawn before the last rank kept.
    points.push_back({std::max(now, points.empty() ? now : points.back().time), rank});
    const auto ranked = std::minmax_element(points.begin(), points.end(),
                                            [](const Point& a, const Point& b) { return a.rank < b.rank; });
    // Highest means the best rank, so the smallest number: of ranks 3, 11 and 5, `highest` is 3
    // and `lowest` is 11.
    const std::int64_t highest = ranked.first->rank, lowest = ranked.second->rank;
    const std::string highestlabel = "#" + thousands(highest), lowestlabel = "#" + thousands(lowest);
    // Room at the left for the longer rank, at about 8.5 units a character.
    const int left = 14 + int(8.5 * double(std::max(highestlabel.size(), lowestlabel.size())));
    // The last time is at least one second after the first, so x() never divides by zero, even
    // when the only point is the present one.
    const std::int64_t first = points.front().time, last = std::max(first + 1, points.back().time);
    const auto x = [&](std::int64_t time) {
        return left + double(std::clamp(time, first, last) - first) * (right - left) / double(last - first);
    };
    // Rank grows downwards, as y does in SVG. Between ranks 3 and 11, rank 5 lands at 12 + 2 * 100
    // / 8 = 37. When all ranks are equal there is no span to divide by, and the line runs through
    // the middle at 62.
    const auto y = [&](std::int64_t r) {
        if (highest == lowest)
            return (top + bottom) / 2.0;
        return top + double(r - highest) * (bottom - top) / double(lowest - highest);
    };
    // One pass builds three things from the same points: the coordinates of the line, the dots,
    // and the sentence that tells a screen reader the same history.
    std::string line, dots, told;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool current = i + 1 == points.size();
        const std::string cx = unit(x(points[i].time)), cy = unit(y(points[i].rank));
        line += (i ? " " : "") + cx + "," + cy;
        dots += "<circle class=\"" + std::string(current ? "now" : "point") + "\" cx=\"" + cx + "\" cy=\"" + cy +
                "\" r=\"" + (current ? "4.5" : "3.5") + "\"/>";
        told += (i ? "; rank " : "Rank ") + thousands(points[i].rank) +
                (current         ? " now."
                 : ranks[i].game ? " on " + when(points[i].time) + ", once game " + std::to_string(*ranks[i].game) +
                                       " was verified"
                                 : " on " + when(points[i].time) + ", when ranks began to be kept");
    }
    const std::string axis = "<path class=\"axis\" d=\"M" + std::to_string(left) + " " + std::to_string(top) + "V" +
                             std::to_string(bottom) + "H" + std::to_string(right) + "\"/>";
    const auto label = [](int x, int y, const char* anchor, const std::string& text) {
        return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" text-anchor=\"" + anchor +
               "\">" + text + "</text>";
    };
    // When the rank never changed there is one label, at the height of the level line, since the
    // second would only repeat it.
    std::string labels = label(left - 6, int(y(highest)) + 4, "end", highestlabel);
    if (lowest != highest)
        labels += label(left - 6, bottom + 4, "end", lowestlabel);
    labels += label(left, bottom + 22, "start", when(first).substr(0, 10)) + label(right, bottom + 22, "end", "now");
    // True when the oldest kept rank came from no game; the caption then explains where that first
    // point comes from.
    const bool begun = !ranks.empty() && !ranks.front().game;
    return "<figure class=\"ranks\"><svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" role=\"img\" aria-labelledby=\"rankstitle ranksdesc\"><title id=\"rankstitle\">Rank over time</title>"
           "<desc id=\"ranksdesc\">" + told + "</desc>" + axis + labels +
           (points.size() > 1 ? "<polyline class=\"line\" points=\"" + line + "\"/>" : std::string()) + dots +
           "</svg>\n<figcaption>Now rank " + thousands(rank) + ", at best rank " + thousands(highest) +
           ". A rank is taken each time one of this name's games is verified" +
           (begun ? "; the first, for every player, on " + when(first) + ", when the hall of fame began keeping them"
                  : std::string()) +
           ".</figcaption></figure>\n";
}

std::string base64(const unsigned char* bytes, int size)
{
    // Base64 makes four characters of every three bytes begun: 32 bytes of SHA-256 give 44. The
    // extra one is for the NUL that EVP_EncodeBlock writes, which its return value leaves out and
    // the resize cuts off.
    std::string text(std::size_t(4 * ((size + 2) / 3)) + 1, '\0');
    text.resize(std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, size)));
    return text;
}

// 'sha256-...' for each element `tag` written inside the page.
std::string inlinehashes(std::string_view html, std::string_view tag)
{
    // Only a bare tag is found: `<script>` matches, while one with attributes, such as a `src`,
    // does not. Each source starts with a space, so the result can be joined straight onto a
    // policy's list, and is empty when the page has no such element.
    std::string sources;
    std::string open = "<", close = "</";
    open.append(tag).append(">");
    close.append(tag).append(">");
    for (std::size_t at = html.find(open); at != std::string_view::npos; at = html.find(open, at)) {
        at += open.size();
        const std::size_t end = html.find(close, at);
        if (end == std::string_view::npos)
            break;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // The browser hashes exactly what stands between the tags, spaces and line ends included,
        // so nothing may be trimmed here.
        EVP_Digest(html.data() + at, end - at, digest, &size, EVP_sha256(), nullptr);
        sources += " 'sha256-" + base64(digest, int(size)) + "'";
        at = end;
    }
    return sources;
}

} // namespace

// Under this policy a browser runs no script and applies no style written into the page. Whatever
// is added to pages served with it has to do with the style sheet, the site's own images and plain
// forms.
const char* const pagepolicy = "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                               "base-uri 'none'; frame-ancestors 'none'";

// The page's sound is played by an AudioWorklet whose module the page makes
// itself, as a blob: address.
std::string sitepolicy(std::string_view html)
{
    // The hashes hold for these exact bytes: the page has to be sent as it was passed in, since
    // one changed character inside an inline script or style makes the browser refuse that
    // element.
    return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' blob:" + inlinehashes(html, "script") +
           "; style-src 'self'" + inlinehashes(html, "style") +
           "; img-src 'self' data: blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
           "form-action 'self'";
}

// The class names are shared with the functions that build the pages, so they are renamed
// together. `.fold` hides the less needed columns and times on screens up to 30em wide, and
// `tr:target` marks the board's row when an address ends in its `#game-` id.
const char* const stylesheet = R"(body{background:#02020a;color:#e8e8f0;font:16px/1.4 sans-serif;margin:2em auto;max-width:72em}
a{color:#f0c040}table{border-collapse:collapse;width:100%}td,th{padding:.2em .6em;text-align:left}
td.n,th.n{text-align:right}tr:nth-child(even){background:#10101c}form{margin-top:2em}label{display:block;margin:.4em 0}
body{padding:0 .8em}code{overflow-wrap:anywhere}.facts{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em}
.facts dd{margin:0}tr:target{background:#4a3a10;outline:2px solid #f0c040}
.boards{display:flex;flex-wrap:wrap;gap:0 2em;align-items:flex-start}.best{flex:3 1 30em;min-width:0}.recent{flex:1 1 18em;min-width:0}
.recent h2{margin-top:0}form.search{margin:1em 0}
form.search label{display:inline}.pages{display:flex;justify-content:space-between;flex-wrap:wrap;gap:1em}@media (max-width:30em){body{margin:1em auto}.fold{display:none}td,th{padding:.2em .3em}}.verified{color:#70e070}.refused{color:#ff7070}.key{border:2px solid #f0c040;padding:0 1em;margin:1em 0}
figure.ranks{margin:1em 0}.ranks svg{display:block;width:100%;max-width:30em;height:auto}.ranks text{fill:#e8e8f0;font-size:13px}
.ranks .axis{fill:none;stroke:#707080}.ranks .line{fill:none;stroke:#f0c040;stroke-width:2}.ranks .point{fill:#f0c040}
.ranks .now{fill:#02020a;stroke:#f0c040;stroke-width:2})";

// Both kinds of quote are replaced, so the result fits inside a quoted attribute as well as
// between tags. It is applied once to each text: a second pass would turn "&amp;" into
// "&amp;amp;".
std::string escape(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': safe += "&amp;"; break;
        case '<': safe += "&lt;"; break;
        case '>': safe += "&gt;"; break;
        case '"': safe += "&quot;"; break;
        case '\'': safe += "&#39;"; break;
        default: safe += c;
        }
    }
    return safe;
}

std::string thousands(std::int64_t number)
{
    const std::string digits = std::to_string(number);
    const std::size_t sign = number < 0 ? 1 : 0;
    std::string text = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one with
        // six left and one with three, giving 1,234,567. The test against `sign` prevents a
        // leading comma in 123456 and one after the minus in -123456.
        if (i > sign && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string isotime(std::int64_t seconds)
{
    // By the calendar's arithmetic: gmtime takes a lock that every thread
    // shares, and a page writes a hundred dates.
    const std::chrono::sys_seconds moment{std::chrono::seconds(seconds)};
    // floor rounds towards the past, where a plain cast would round towards zero. Second -1 thus
    // belongs to the day before 1970 and comes out as 1969-12-31T23:59:59Z, with the time of day
    // never negative.
    const auto day = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{moment - day};
    // The digits are written over the zeros at fixed places, and the punctuation between them
    // stays. Years are expected to have four digits.
    char text[] = "0000-00-00T00:00:00Z";
    digits(text, 4, int(date.year()));
    digits(text + 5, 2, unsigned(date.month()));
    digits(text + 8, 2, unsigned(date.day()));
    digits(text + 11, 2, time.hours().count());
    digits(text + 14, 2, time.minutes().count());
    digits(text + 17, 2, time.seconds().count());
    return text;
}

std::string playerpath(const std::string& name)
{
    return "/players/" + pathsegment(name);
}

// The board's table: the games from rank `rank` + 1, counted on in `rank`.
std::string boardtable(const std::vector<GameRecord>& games, std::int64_t& rank)
{
    std::string table = "<table><thead><tr><th class=\"n\">Rank</th><th>Name</th><th class=\"n\">Score</th>"
                        "<th class=\"n fold\">Wave</th><th class=\"n fold\">Length</th><th>Date</th>"
                        "<th class=\"fold\">Played</th><th>Replay</th></tr></thead><tbody>\n";
    // Appended a piece at a time, not summed: a page holds a hundred rows.
    for (const auto& g : games) {
        const std::string id = std::to_string(g.id);
        table.append("<tr id=\"game-").append(id).append("\"><td class=\"n\">").append(thousands(++rank));
        table.append("</td><td>").append(playerlink(g.name)).append("</td><td class=\"n\">").append(thousands(g.score));
        table.append("</td><td class=\"n fold\">").append(std::to_string(g.wave.value_or(0)));
        table.append("</td><td class=\"n fold\">").append(length(g.frames)).append("</td>").append(datecell(g.submitted));
        table.append("<td class=\"fold\">").append(escape(howplayed(g)));
        table.append("</td><td><a href=\"/play/?watch=").append(id).append("\">Watch</a></td></tr>\n");
    }
    return table + "</tbody></table>\n";
}

std::string halloffame(const std::vector<GameRecord>& board, std::int64_t rank, const std::string& next,
                       const std::vector<GameRecord>& live, const std::vector<GameRecord>& recent,
                       const std::vector<Playing>& playing)
{
    std::string page = head("Quillorb: hall of fame");
    page += "<h1>Quillorb: hall of fame</h1>\n<p>Every score here was proved by playing its game again. "
            "<a href=\"/play/\">Play</a> &middot; <a href=\"/send\">Send a game from the desktop</a></p>\n" +
            searchform() + "<div class=\"boards\"><section class=\"best\">\n";
    if (!live.empty()) {
        // The live table counts from its own 0, so that `rank` still belongs to the full board
        // below.
        std::int64_t liverank = 0;
        page += "<h2>Played live</h2>\n" + boardtable(live, liverank) + "<h2>All verified games</h2>\n";
    }
    // Kept before boardtable() moves `rank` on. It tells an empty first page from one past the end
    // of the board, and whether a link back to the top is needed.
    const std::int64_t first = rank;
    if (board.empty())
        page += first ? "<p>The board has no game this far down.</p>\n" : "<p>No game has been verified yet.</p>\n";
    else
        page += boardtable(board, rank);
    // A page leads on from its last row (keyset), and back to the top.
    std::string pages;
    if (first > 0)
        pages += "<a href=\"/\">&larr; The top</a> ";
    // By now `rank` is that of the last row shown, so after 100 rows from the top the link reads
    // "Ranks 101 on". An empty `next` means there is no further page to offer.
    if (!next.empty())
        pages += "<a href=\"/?after=" + escape(next) + "\">Ranks " + thousands(rank + 1) + " on &rarr;</a>";
    if (!pages.empty())
        page += "<p class=\"pages\">" + pages + "</p>\n";
    page += "</section>\n";
    // This section and the recent games are left out whole when their lists are empty, headings
    // included.
    if (!playing.empty()) {
        page += "<section class=\"playing\"><h2>Playing now</h2>\n<table><thead><tr><th>Name</th><th class=\"n\">"
                "Played</th><th class=\"n\">Watchers</th><th>Live</th></tr></thead><tbody>\n";
        for (const auto& p : playing)
            page += "<tr><td>" + playerlink(p.name) + "</td><td class=\"n\">" + length(p.frames) +
                    "</td><td class=\"n\">" + thousands(std::int64_t(p.watchers)) + "</td><td><a href=\"/play/?live=" +
                    std::to_string(p.id) + "\">Watch</a></td></tr>\n";
        page += "</tbody></table></section>\n";
    }
    if (!recent.empty()) {
        page += "<section class=\"recent\"><h2>Recent games</h2>\n<table><thead><tr><th>Name</th><th class=\"n\">Score"
                "</th><th>Date</th><th>Replay</th></tr></thead><tbody>\n";
        for (const auto& g : recent) {
            const std::string id = std::to_string(g.id);
            page += "<tr><td>" + playerlink(g.name) + "</td><td class=\"n\">" + thousands(g.score) + "</td>" +
                    datecell(g.submitted) + "<td><a href=\"/play/?watch=" + id + "\">Watch</a></td></tr>\n";
        }
        page += "</tbody></table></section>\n";
    }
    return page + "</div></body></html>\n";
}

std::string nosuchplayer(const std::string& name)
{
    return head("Quillorb: no such player") + "<h1>No such player</h1>\n<p>No one plays as " + escape(name) +
           " on this hall of fame.</p>\n" + searchform() + "<p><a href=\"/\">Back to the hall of fame</a></p>\n</body></html>\n";
}

std::string sendpage()
{
    // The field names `name`, `key` and `replay` are what the form posts to /send, so the code
    // that reads them must use the same ones. A file travels only in a multipart form. The key is
    // not marked required, because a new name has none yet.
    return head("Quillorb: send a game") + R"(<h1>Send a game</h1>
<p>The game keeps your last game as <code>last.qbr</code> and your best as <code>best.qbr</code>, in its data folder:</p>
<ul><li>Linux, installed: <code>~/.local/share/quillorb/data</code> (a hidden folder: in the file chooser, Ctrl+H shows it)</li>
<li>Linux, from the source folder (<code>./play</code>): <code>data/</code> there</li>
<li>Windows: <code>%LOCALAPPDATA%\Quillorb</code> (type it into the file chooser's address bar)</li></ul>
<form method="post" action="/send" enctype="multipart/form-data">
<label>Name <input name="name" maxlength="16" required></label>
<label>Key <input name="key" autocomplete="off"> (the key your name was given; none for a new name)</label>
<label>Replay <input type="file" name="replay" accept=".qbr" required></label>
<button>Send</button>
</form>
<p><a href="/">Back to the hall of fame</a></p>
</body></html>
)";
}

std::string keynotice(const std::string& key)
{
    return "<div class=\"key\"><p>This name is yours. Its key, shown only this once:</p>\n<p><code>" + escape(key) +
           "</code></p>\n<p><strong>Keep it somewhere safe</strong>: every later game under this name needs it, "
           "from the browser, the desktop or the API. The hall of fame keeps only a hash of it and cannot show it "
           "again; without it the name is lost.</p></div>\n";
}

std::string sentpage(const std::string& outcome, const std::optional<GameRecord>& game, const std::string& key)
{
    // A page showing the key is not reloaded under the player copying it.
    const bool waiting = game && game->status == "queued" && key.empty();
    std::string page = head("Quillorb: game sent", waiting ? 3 : 0);
    page += "<h1>" + escape(game ? "Game " + std::to_string(game->id) : std::string("Game not taken")) + "</h1>\n<p>" +
            escape(outcome) + "</p>\n";
    if (!key.empty())
        page += keynotice(key);
    // Without a game there are no facts and no link, and `outcome` alone tells the sender what
    // happened.
    if (game)
        page += facts(*game) + "<p><a href=\"/games/" + std::to_string(game->id) + "\">This game's page</a></p>\n";
    return page + "<p><a href=\"/send\">Send another game</a> &middot; <a href=\"/\">Back to the hall of fame</a></p>\n"
                  "</body></html>\n";
}

std::string playerpage(const std::string& name, const std::vector<GameRecord>& games,
                       const std::optional<GameRecord>& best, std::int64_t rank, const std::vector<RankPoint>& ranks,
                       std::int64_t now)
{
    std::string page = head("Quillorb: " + name) + "<h1>" + escape(name) + "</h1>\n";
    // `rank`, `ranks` and `now` are used only when there is a best game; without one the page
    // draws no plot and says that nothing has been verified yet.
    if (best)
        page += "<p>Best game: <a href=\"/games/" + std::to_string(best->id) + "\">" + thousands(best->score) +
                " points</a>, wave " + std::to_string(best->wave.value_or(0)) + ", " + when(best->submitted) +
                "; rank " + thousands(rank) + " on the hall of fame.</p>\n<h2>Rank over time</h2>\n" +
                rankplot(ranks, rank, now);
    else
        page += "<p>No game of this name has been verified yet.</p>\n";
    page += "<h2>Games, newest first</h2>\n<table><thead><tr><th>Game</th><th class=\"n\">Score</th>"
            "<th class=\"n fold\">Wave</th><th class=\"n fold\">Length</th><th>Date</th><th>Status</th></tr></thead>"
            "<tbody>\n";
    for (const auto& g : games) {
        const std::string id = std::to_string(g.id);
        page += "<tr><td><a href=\"/games/" + id + "\">" + id + "</a></td><td class=\"n\">" + thousands(g.score) +
                "</td><td class=\"n fold\">" + (g.wave ? std::to_string(*g.wave) : std::string()) +
                "</td><td class=\"n fold\">" + length(g.frames) + "</td>" + datecell(g.submitted) + "<td class=\"" +
                escape(g.status) + "\">" + escape(g.status == "refused" ? "refused: " + g.reason : g.status) +
                "</td></tr>\n";
    }
    return page + "</tbody></table>\n<p><a href=\"/\">Back to the hall of fame</a></p>\n</body></html>\n";
}

std::string gamepage(const GameRecord& game)
{
    // A queued game's page reloads every three seconds. Once there is a verdict, the reloaded page
    // comes without the refresh, and the asking stops by itself.
    std::string page = head("Quillorb: game " + std::to_string(game.id), game.status == "queued" ? 3 : 0);
    return page + "<h1>Game " + std::to_string(game.id) + "</h1>\n" + facts(game) +
           "<p><a href=\"/\">Back to the hall of fame</a></p>\n</body></html>\n";
}

} // namespace hall
