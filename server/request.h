// What a request says beyond Beast's parsing: its path and query unescaped,
// the numbers it asks for, and the fields of a form it sends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hall {

// %XX decoded (and + as a space in a query); nothing when malformed.
std::optional<std::string> unescape(std::string_view text, bool query);

// The values of a query string (the text after '?'), by key; a pair that is
// not well-formed is left out.
std::map<std::string, std::string> parsequery(std::string_view query);

// A whole number within [least, most], `otherwise` when absent, nothing when
// it is not such a number.
std::optional<std::int64_t> number(const std::map<std::string, std::string>& query, const std::string& key,
                                   std::int64_t otherwise, std::int64_t least, std::int64_t most);

// The fields of a multipart/form-data body, by name.
std::map<std::string, std::string> formfields(const std::string& body, std::string_view contenttype);

} // namespace hall
