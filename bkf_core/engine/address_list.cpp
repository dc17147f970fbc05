/*
 * Splits pasted text at blanks, line ends and commas, and turns each piece into a queue entry or a
 * rejected piece. A bare id gets an address built on the community base, while a piece with an id
 * inside keeps its own address.
 */
#include "engine/address_list.h"

#include <algorithm>
#include <optional>

#include "engine/download_session.h"
#include "engine/steam_fields.h"

namespace bkf {

namespace {

bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

}  // namespace

AddressList read_address_list(std::string_view text, std::string_view community_base)
{
    AddressList list;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && !is_separator(text[end])) {
            ++end;
        }
        // Separators at the end of the text leave an empty piece, which ends the loop instead of
        // being rejected.
        if (end == at) {
            break;
        }
        const std::string_view piece = text.substr(at, end - at);
        at = end;
        QueueEntry entry;
        if (is_steam_id(piece)) {
            entry.id = std::string(piece);
            entry.address = std::string(community_base) + "/sharedfiles/filedetails/?id=" + entry.id;
        } else if (const std::optional<std::string> id = extract_published_file_id(piece)) {
            entry.id = *id;
            entry.address = std::string(piece);
        } else {
            list.rejected.emplace_back(piece);
            continue;
        }
        // Duplicates are matched by id, not address: after "123", an address with ?id=123 is
        // dropped and the first entry's address stays.
        const bool named_before =
            std::any_of(list.items.begin(), list.items.end(),
                        [&entry](const QueueEntry& item) { return item.id == entry.id; });
        if (!named_before) {
            list.items.push_back(std::move(entry));
        }
    }
    return list;
}

}  // namespace bkf
