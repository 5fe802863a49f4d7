/*
 * Finds one file of the browser build on disk: the asked path is checked as text, resolved against
 * the real folder, checked again once links are followed, then read whole and paired with a
 * content type and a policy. Nothing is kept between calls, so each one reads the disk anew.
 */
#include "server/site.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "server/pages.h"

namespace hall {
namespace {

const std::map<std::string, const char*> filetypes = {
    {".html", "text/html; charset=utf-8"}, {".js", "text/javascript"}, {".wasm", "application/wasm"},
    {".data", "application/octet-stream"}, {".css", "text/css"},         {".png", "image/png"},
    {".json", "application/json"},         {".ico", "image/x-icon"},
};

} // namespace

std::optional<SiteFile> sitefile(const std::filesystem::path& folder, const std::string& path, std::string& problem)
{
    problem = "nothing here";
    // Only plain names below the folder: no "..", no ".", no hidden files.
    std::stringstream parts(path);
    // An empty part passes, so a path with a leading slash gets through here; joined below, it
    // would replace root, and the test for lying inside root then decides.
    for (std::string part; std::getline(parts, part, '/');)
        if (part.starts_with('.') || part.find('\\') != std::string::npos || part.find('\0') != std::string::npos)
            return std::nullopt;
    namespace fs = std::filesystem;
    std::error_code fault;
    const fs::path root = fs::canonical(folder, fault);
    if (fault) {
        problem = "the browser build is not here; make it with tools/setup --web";
        return std::nullopt;
    }
    fs::path file = root / (path.empty() || path.ends_with('/') ? path + "index.html" : path);
    // No link may lead out of the folder.
    file = fs::canonical(file, fault);
    // Compared part by part, not as text, so /srv/play2 is not taken to lie inside /srv/play.
    const auto inside = std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
    if (fault || !inside || !fs::is_regular_file(file))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto type = filetypes.find(file.extension().string());
    const char* contenttype = type == filetypes.end() ? "application/octet-stream" : type->second;
    // Made from the body before the return moves the body away.
    std::string policy = file.extension() == ".html" ? sitepolicy(body) : pagepolicy;
    return SiteFile{std::move(body), contenttype, std::move(policy)};
}

} // namespace hall
