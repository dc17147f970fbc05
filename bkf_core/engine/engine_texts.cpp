// Phase to message-key table.
#include "engine/engine_texts.h"

#include <array>
#include <utility>

namespace bkf {

std::string_view phase_message_key(std::string_view phase)
{
    // Names match whole and case-sensitive, so "Downloading" is not found. Keep the 12 equal to
    // the rows: more rows do not compile, fewer leave empty pairs that an empty phase would match,
    // giving an empty key.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> KEYS{{
        {"metadata", "readingMetadata"},
        {"checking_access", "checkingAccess"},
        {"starting", "startingSteamCmd"},
        {"updating_steamcmd", "updatingSteamCmd"},
        {"reconfiguring", "preparingDownload"},
        {"validating", "validatingFiles"},
        {"preallocating", "reservingDisk"},
        {"downloading", "downloadingFiles"},
        {"staging", "stagingFiles"},
        {"committing", "committingFiles"},
        {"completed", "completedStatus"},
        {"failed", "failedStatus"},
    }};
    for (const auto& [name, key] : KEYS) {
        if (name == phase) {
            // Both this key and the fallback below view string literals, so the result stays valid
            // after the call.
            return key;
        }
    }
    return "failedStatus";
}

std::string sentence_with_detail(std::string_view sentence, std::string_view detail)
{
    std::string text(sentence);
    if (!detail.empty()) {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

}  // namespace bkf
