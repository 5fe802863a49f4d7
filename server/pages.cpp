#include "server/pages.h"

#include <openssl/evp.h>

#include <ctime>

namespace hall {
namespace {

std::string head(const std::string& title)
{
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           escape(title) + "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>\n";
}

std::string length(std::int64_t frames)
{
    const std::int64_t seconds = frames / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string base64(const unsigned char* bytes, int size)
{
    std::string text(std::size_t(4 * ((size + 2) / 3)) + 1, '\0');
    text.resize(std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, size)));
    return text;
}

// 'sha256-...' for each element `tag` written inside the page.
std::string inlinehashes(std::string_view html, std::string_view tag)
{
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
        EVP_Digest(html.data() + at, end - at, digest, &size, EVP_sha256(), nullptr);
        sources += " 'sha256-" + base64(digest, int(size)) + "'";
        at = end;
    }
    return sources;
}

} // namespace

const char* const pagepolicy = "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                               "base-uri 'none'; frame-ancestors 'none'";

// The page's sound is played by an AudioWorklet whose module the page makes
// itself, as a blob: address.
std::string sitepolicy(std::string_view html)
{
    return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' blob:" + inlinehashes(html, "script") +
           "; style-src 'self'" + inlinehashes(html, "style") +
           "; img-src 'self' data: blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
           "form-action 'self'";
}

const char* const stylesheet = R"(body{background:#02020a;color:#e8e8f0;font:16px/1.4 sans-serif;margin:2em auto;max-width:48em}
a{color:#f0c040}table{border-collapse:collapse;width:100%}td,th{padding:.2em .6em;text-align:left}
td.n,th.n{text-align:right}tr:nth-child(even){background:#10101c}form{margin-top:2em}label{display:block;margin:.4em 0})";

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

std::string isotime(std::int64_t seconds)
{
    const std::time_t t = seconds;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string halloffame(const std::vector<GameRecord>& board, std::int64_t rank, const std::string& next)
{
    std::string page = head("Quillorb: hall of fame");
    page += "<h1>Quillorb: hall of fame</h1>\n<p>Every score here was proved by playing its game again. "
            "<a href=\"/play/\">Play</a></p>\n";
    if (board.empty()) {
        page += "<p>No game has been verified yet.</p>\n";
    } else {
        page += "<table><thead><tr><th class=\"n\">Rank</th><th>Name</th><th class=\"n\">Score</th>"
                "<th class=\"n\">Wave</th><th class=\"n\">Length</th><th>Date</th><th></th></tr></thead><tbody>\n";
        for (const auto& g : board) {
            page += "<tr><td class=\"n\">" + std::to_string(++rank) + "</td><td>" + escape(g.name) +
                    "</td><td class=\"n\">" + std::to_string(g.score) + "</td><td class=\"n\">" +
                    std::to_string(g.wave.value_or(0)) + "</td><td class=\"n\">" + length(g.frames) + "</td><td>" +
                    isotime(g.submitted).substr(0, 10) + "</td><td><a href=\"/play/?watch=" + std::to_string(g.id) +
                    "\">Watch</a></td></tr>\n";
        }
        page += "</tbody></table>\n";
    }
    if (!next.empty())
        page += "<p><a href=\"/?after=" + escape(next) + "\">Next</a></p>\n";
    page += R"(<form method="post" action="/submit" enctype="multipart/form-data">
<h2>Send a game</h2>
<p>The game keeps your last game in data/last.qbr and your best in data/best.qbr.</p>
<label>Name <input name="name" maxlength="16" required></label>
<label>Key <input name="key" autocomplete="off"> (not for your first game under a name)</label>
<label>Replay <input type="file" name="replay" accept=".qbr" required></label>
<button>Send</button>
</form>
</body></html>
)";
    return page;
}

std::string sentpage(int status, const std::string& message, std::optional<std::int64_t> id, const std::string& key)
{
    std::string page = head("Quillorb: game sent");
    page += "<h1>" + escape(status < 300 ? "Game received" : "Game not taken") + "</h1>\n<p>" + escape(message) + "</p>\n";
    if (id)
        page += "<p>It is game <a href=\"/api/v1/games/" + std::to_string(*id) + "\">" + std::to_string(*id) +
                "</a>; it joins the board once it has been played again.</p>\n";
    if (!key.empty())
        page += "<p>The key of your name, shown only this once: keep it to send more games under it.</p>\n<p><code>" +
                escape(key) + "</code></p>\n";
    page += "<p><a href=\"/\">Back to the hall of fame</a></p>\n</body></html>\n";
    return page;
}

} // namespace hall
