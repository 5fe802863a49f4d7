// The browser build, served at /play/ from a folder: only plain names below
// it, each file with its type and, for a page, the policy that lets it run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hall {

struct SiteFile {
    std::string body;
    const char* type;   // its Content-Type
    std::string policy; // its Content-Security-Policy
};

// The file at `path` below `folder`, or nothing with the reason in `problem`.
// No "..", hidden name or link leads out of the folder.
std::optional<SiteFile> sitefile(const std::filesystem::path& folder, const std::string& path, std::string& problem);

} // namespace hall
