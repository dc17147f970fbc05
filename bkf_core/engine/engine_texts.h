// How the engine's units reach the user's texts: a lookup by key of the built-in texts (the
// manager's `t`, which layers the built-in and the language file's tables and yields the key
// itself when no table has it), and the text key of each session phase.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace bkf {

// Looks up one text in the current language at the moment of the call.
using TextLookup = std::function<std::string(std::string_view key)>;

// The text key of a phase's message ("downloading" -> "downloadingFiles"); any phase not in the
// table gives "failedStatus".
std::string_view phase_message_key(std::string_view phase);

// A sentence for the user followed by the detail that explains it: "SENTENCE (DETAIL)"; the
// sentence alone when there is no detail.
std::string sentence_with_detail(std::string_view sentence, std::string_view detail);

}  // namespace bkf
