/*
 * Turns the raw text of a request into decoded strings, bounded numbers and form fields.
 * parsequery() splits before it calls unescape() on each side, and number() reads from a map such
 * as it returns; formfields() works alone on a body and its content type. Malformed input gives an
 * empty optional or is left out of the map.
 */
#include "server/request.h"

#include <charconv>

namespace hall {
namespace {

int hexdigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

} // namespace

std::optional<std::string> unescape(std::string_view text, bool query)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must be there: %4 at the end of the text is refused, while %2F gives 2 *
            // 16 + 15 = 47, a slash.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexdigit(text[i + 1]), low = hexdigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            plain += char(high * 16 + low);
            i += 2;
        } else {
            plain += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return plain;
}

std::map<std::string, std::string> parsequery(std::string_view query)
{
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        // Decoding after the split keeps an escaped & or = inside its value: name=a%26b gives a&b.
        const auto key = unescape(pair.substr(0, eq), true);
        const auto value = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (key && value)
            values.emplace(*key, *value);
    }
    return values;
}

std::optional<std::int64_t> number(const std::map<std::string, std::string>& query, const std::string& key,
                                   std::int64_t otherwise, std::int64_t least, std::int64_t most)
{
    const auto found = query.find(key);
    if (found == query.end())
        return otherwise;
    std::int64_t value = 0;
    const auto& text = found->second;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number, so 12x, an empty value and one too large for 64 bits
    // all give nothing.
    if (fault != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

std::map<std::string, std::string> formfields(const std::string& body, std::string_view contenttype)
{
    std::map<std::string, std::string> fields;
    const auto at = contenttype.find("boundary=");
    if (at == std::string_view::npos)
        return fields;
    auto boundary = contenttype.substr(at + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "\r\n--" + std::string(boundary);
    // The first delimiter has no line break before it.
    std::size_t part = body.find(delimiter.substr(2));
    while (part != std::string::npos) {
        // `part` stands at the delimiter's dashes, past its line break, hence the 2 taken off.
        const std::size_t headers = body.find("\r\n", part + delimiter.size() - 2);
        const std::size_t content = body.find("\r\n\r\n", part);
        if (headers == std::string::npos || content == std::string::npos)
            break;
        // The line break before the next delimiter belongs to it and not to the field's content; a
        // part with no delimiter after it is dropped.
        const std::size_t next = body.find(delimiter, content + 4);
        if (next == std::string::npos)
            break;
        const std::string_view head(body.data() + headers, content - headers);
        const auto named = head.find("name=\"");
        if (named != std::string_view::npos) {
            const auto name = head.substr(named + 6, head.find('"', named + 6) - named - 6);
            fields.emplace(std::string(name), body.substr(content + 4, next - content - 4));
        }
        part = next + 2;
    }
    return fields;
}

} // namespace hall
