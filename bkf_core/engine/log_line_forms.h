// The forms of SteamCMD's log lines that progress tracking reads, recognised by hand (a line is
// read for each new log line, so a general pattern engine would cost far more than the reading).
//
// Each form is found as a pattern search would find it: the first place in the line where the
// whole form fits. Words match regardless of ASCII case, "white space" between the parts is any of
// space, \t, \n, \v, \f and \r, digits are 0-9, and a part that runs on to the end of the line or
// up to a later word never holds a \r or \n.
//
// Each function takes the line as written and `lowered`, the same line through ascii_lower (so a
// position in one is the same position in the other); what it finds is a part of `line`.
#pragma once

#include <optional>
#include <string_view>

namespace bkf {

// "update changed : LIST": the list of step names as written (not yet split at its commas). The
// list starts after the white space that follows the colon; when nothing but white space follows
// the colon, the list is its last character.
std::optional<std::string_view> update_changed_steps(std::string_view line, std::string_view lowered);

// "update started : download A/B ... stage C/D": the digits of the two totals, B and D. The
// latest "stage" of the line that fits is the one read; when "stage" follows B at once, B is read
// without its last digit.
struct UpdateStartedTotals {
    std::string_view download_total;
    std::string_view stage_total;
};
std::optional<UpdateStartedTotals> update_started_totals(std::string_view line, std::string_view lowered);

// "scheduler finished : removed from schedule (result TEXT, state": TEXT, the shortest that is
// followed by "," and "state".
std::optional<std::string_view> scheduler_removed_result(std::string_view line, std::string_view lowered);

// "Download item ID result : TEXT" of the item `file_id` (digits): TEXT up to the end of the line,
// taken as the step list of update_changed_steps is.
std::optional<std::string_view> workshop_item_result(std::string_view line, std::string_view lowered,
                                                     std::string_view file_id);

}  // namespace bkf
