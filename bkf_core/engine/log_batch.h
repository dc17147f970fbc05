// What a run of new lines of SteamCMD's two logs teaches a download session. The lines are read
// without the session's lock and what they teach is applied under it at once, which leaves the
// session as reading them one by one would: only the newest evidence of each kind counts then (the
// newest ring entries, the last step list, the largest total, the last results), so only that is
// kept and cleaned.
//
// A batch belongs to one thread: the download worker, with no lock held.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/download_session.h"
#include "engine/engine_texts.h"

namespace bkf {

class LogBatch {
public:
    // Takes the session's item and app (read once, under its lock).
    explicit LogBatch(const DownloadSession& session);

    // A line of logs/content_log.txt (of the item's app: it names "AppID ID" or "depot ID"): into
    // the ring, and step lists, byte totals, the scheduler's result. The batch copies what it keeps
    // of a line, so lines may come from a buffer that is reused.
    void read_content_line(std::string_view line);

    // A line of logs/workshop_log.txt: a line naming "Download item ID" into the ring and its
    // result; a line of the item's app ("[AppID ID]") into the ring when it gives the cause of a
    // failure ("Update canceled: ...", "... canceled: ...", "Failed to get item info: ...").
    void read_workshop_line(std::string_view line);

    // The phase (set_phase) from the last step list, after the last one that names a phase when
    // the last names none: the phase and tokens reading each list in turn leaves.
    void apply_steps(DownloadSession& session, const TextLookup& t) const;

    // The ring entries, the expected size (raised to the largest total) and the last results.
    void apply(DownloadSession& session) const;

private:
    // The newest lines bound for the diagnostics ring, with their sources (string literals): the
    // ring keeps no more. A line that cleans to nothing does not count, as the ring would not keep
    // it either.
    class RingTail {
    public:
        void add(std::string_view source, std::string_view line);
        // The ring entries, oldest first.
        std::vector<std::string> entries() const;

    private:
        std::array<std::pair<std::string_view, std::string>, DIAGNOSTICS_RING_SIZE> lines_{};
        std::size_t next_ = 0;
        std::size_t count_ = 0;
    };

    struct AppMarks {
        std::string app;        // "AppID 480"
        std::string depot;      // "depot 480"
        std::string bracketed;  // "[AppID 480]"
    };

    std::string file_id_;
    std::string item_mark_;              // "Download item 123"
    std::string item_result_mark_;       // "download item 123 result"
    std::optional<AppMarks> app_marks_;  // none without an app id
    std::string lowered_;                // the line at hand through ascii_lower
    RingTail ring_;
    std::optional<std::string> steps_;
    std::optional<std::string> phase_steps_;
    std::optional<std::int64_t> largest_total_;
    std::optional<std::string> scheduler_result_;
    std::optional<std::string> workshop_result_;
};

}  // namespace bkf
