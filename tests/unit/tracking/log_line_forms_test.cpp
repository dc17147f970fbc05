// The hand-written recognisers of SteamCMD's log lines find what the regular expressions they
// stand in for find (the patterns below, searched as the program searched them before: on the line
// through ascii_lower, or case-insensitively), on tricky lines and on many generated ones.
#include "engine/log_line_forms.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "text/text_helpers.h"

namespace bkf {
namespace {

using Found = std::optional<std::string>;

// Copies the found part into a string of its own, so that it can be compared with the pattern's
// result; "nothing found" stays distinct from an empty text.
Found as_found(std::optional<std::string_view> part)
{
    return part ? Found(std::string(*part)) : std::nullopt;
}

// The sub-match of `lowered` taken from `line` at the same place.
std::string at_same_place(const std::string& line, const std::string& lowered, const std::ssub_match& part)
{
    // An offset into the lowered copy is used on the original line, which is right only while
    // ascii_lower keeps the place of each byte. For "AppID 480 UPDATE Changed:Staging" the match
    // starts at 25 with length 7, so "Staging" comes back with its capital.
    return line.substr(static_cast<std::size_t>(part.first - lowered.begin()),
                       static_cast<std::size_t>(part.length()));
}

Found changed_by_pattern(const std::string& line)
{
    // A dot matches neither "\r" nor "\n", and "$" wants the end of the line, so "a\rb" after the
    // colon fits nothing, while a later "update changed : b" in the same line is still found. When
    // only blanks follow the colon, \s* gives one back to .+, so three blanks yield " ".
    static const std::regex pattern(R"(update changed\s*:\s*(.+)$)");
    const std::string lowered = ascii_lower(line);
    std::smatch match;
    return std::regex_search(lowered, match, pattern) ? Found(at_same_place(line, lowered, match[1]))
                                                      : std::nullopt;
}

Found started_by_pattern(const std::string& line)
{
    // The greedy .+ makes the search prefer the last "stage" that two numbers follow: of "stage
    // 3/4, stage 5/6" it takes 6. It needs at least one character, so in "1/83886080stage 0/5" the
    // total gives up its last digit and becomes 8388608.
    static const std::regex pattern(R"(update started\s*:\s*download\s+(\d+)/(\d+).+stage\s+(\d+)/(\d+))");
    const std::string lowered = ascii_lower(line);
    std::smatch match;
    // Groups 2 and 4 are the numbers after the slashes, the totals. Lowering leaves digits as they
    // are, so they can come straight from the lowered copy.
    return std::regex_search(lowered, match, pattern) ? Found(match[2].str() + "|" + match[4].str())
                                                      : std::nullopt;
}

Found scheduler_by_pattern(const std::string& line)
{
    // The lazy .+? stops at the first comma that "state" follows: "a, b, state, state" gives "a,
    // b". \s+ may hand a blank back, so two blanks before the comma give " ", while a single one
    // gives nothing.
    static const std::regex pattern(
        R"(scheduler finished\s*:\s*removed from schedule\s*\(result\s+(.+?),\s*state)");
    const std::string lowered = ascii_lower(line);
    std::smatch match;
    return std::regex_search(lowered, match, pattern) ? Found(at_same_place(line, lowered, match[1]))
                                                      : std::nullopt;
}

// Of the item 2306920249.
Found item_result_by_pattern(const std::string& line)
{
    if (to_lower(line).find("download item 2306920249 result") == std::string::npos) {
        return std::nullopt;
    }
    // This pattern ignores case and searches the line itself, so the match already has its
    // original letters and needs no at_same_place.
    static const std::regex pattern(R"(Download item 2306920249 result\s*:\s*(.+)$)", std::regex::icase);
    std::smatch match;
    return std::regex_search(line, match, pattern) ? Found(match[1].str()) : std::nullopt;
}

Found changed_by_hand(const std::string& line)
{
    return as_found(update_changed_steps(line, ascii_lower(line)));
}

Found started_by_hand(const std::string& line)
{
    // The temporary lowered copy is gone once this statement ends, yet the totals are read after
    // it, so they have to be parts of the line and not of the copy.
    const auto totals = update_started_totals(line, ascii_lower(line));
    return totals ? Found(std::string(totals->download_total) + "|" + std::string(totals->stage_total))
                  : std::nullopt;
}

Found scheduler_by_hand(const std::string& line)
{
    return as_found(scheduler_removed_result(line, ascii_lower(line)));
}

Found item_result_by_hand(const std::string& line)
{
    return as_found(workshop_item_result(line, ascii_lower(line), "2306920249"));
}

// Both functions share one signature, so the tests can run the pattern as the reference and the
// recogniser beside it without knowing the form.
struct Form {
    const char* name;
    Found (*by_pattern)(const std::string&);
    Found (*by_hand)(const std::string&);
};

// The generated test covers each entry of this table. A form name in the tricky cases must be
// spelled as it is here, because the loop there passes over entries whose name differs.
const Form FORMS[] = {
    {"update changed", changed_by_pattern, changed_by_hand},
    {"update started", started_by_pattern, started_by_hand},
    {"scheduler finished", scheduler_by_pattern, scheduler_by_hand},
    {"item result", item_result_by_pattern, item_result_by_hand},
};

// Makes a line readable in a failure message: bytes outside printable ASCII become \x and two hex
// digits, so a carriage return shows as \x0d and a stray byte as \xff.
std::string shown(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and index before the start
        // of HEX; as an unsigned value it splits into 12 and 3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            static const char* const HEX = "0123456789abcdef";
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

TEST(LogLineForms, FindWhatTheirPatternsFindOnTrickyLines)
{
    struct Case {
        const char* form;
        std::string line;
        Found expected;
    };
    // Thirty digits fit no 64-bit integer, so the totals have to come back as text.
    const std::string big = "123456789012345678901234567890";
    const Case cases[] = {
        // The step list: white space around the colon, case, what follows the colon.
        {"update changed", "AppID 480 update changed : Running Update,Downloading,",
         "Running Update,Downloading,"},
        {"update changed", "AppID 480 UPDATE Changed:Staging", "Staging"},
        {"update changed", "AppID 480 update changed\t\v:\f Staging ", "Staging "},
        {"update changed", "AppID 480 update changed :   ", " "},
        {"update changed", "AppID 480 update changed :", std::nullopt},
        {"update changed", "AppID 480 update changed : \r", std::nullopt},
        {"update changed", "AppID 480 update changed : a\rb", std::nullopt},
        {"update changed", "update changed : a\r update changed : b", "b"},
        {"update changed", "AppID 480 update changed - Staging", std::nullopt},
        {"update changed", "AppID 480 update  changed : Staging", std::nullopt},
        {"update changed", "update changed : update changed : x", "update changed : x"},
        {"update changed", "update changed :\xC2\xA0x", "\xC2\xA0x"},
        {"update changed", "update changed : Ünïcödé,İ", "Ünïcödé,İ"},
        // The totals: the latest "stage" that fits, numbers of any length, a total giving up a digit.
        {"update started",
         "AppID 480 update started : download 1048576/83886080, store 0/0, stage 0/83886080",
         "83886080|83886080"},
        {"update started", "Update Started:Download\t7/8 STAGE 9/10", "8|10"},
        {"update started", "update started : download 1/2 stage 3/4, stage 5/6", "2|6"},
        {"update started", "update started : download 1/2 stage 3/4, stage 5/", "2|4"},
        {"update started", "update started : download 1/2 stage 3/4, stage\r5/6", "2|6"},
        {"update started", "update started : download 1/2 stage 3/4\r, stage 5/6", "2|4"},
        {"update started", "update started : download 1/2\r stage 3/4", std::nullopt},
        {"update started", "update started : download 1/83886080stage 0/5", "8388608|5"},
        {"update started", "update started : download 1/8stage 0/5", std::nullopt},
        {"update started", "update started : download 1/8 stage 0/5stage 0/7", "8|7"},
        {"update started", "update started : download " + big + "/" + big + " stage 1/" + big,
         big + "|" + big},
        {"update started", "update started : download1/2 stage 3/4", std::nullopt},
        {"update started", "update started : download 1/ stage 3/4", std::nullopt},
        {"update started", "update started : download 1/2 stage3/4", std::nullopt},
        {"update started", "update started : download 1/2 stage 3/4x", "2|4"},
        {"update started", "update started : x update started : download 1/2 .stage 3/4", "2|4"},
        {"update started", "update started : download １/2 stage 3/4", std::nullopt},
        // The scheduler's result: the shortest text before ", state".
        {"scheduler finished",
         "AppID 480 scheduler finished : removed from schedule (result No Error, state 0xc)", "No Error"},
        {"scheduler finished", "Scheduler Finished:Removed From Schedule(RESULT Access Denied,STATE 0x0)",
         "Access Denied"},
        {"scheduler finished", "scheduler finished : removed from schedule (result a, b, state, state)",
         "a, b"},
        {"scheduler finished",
         "scheduler finished : removed from schedule (result  Access Denied , state 0x0)", "Access Denied "},
        {"scheduler finished", "scheduler finished : removed from schedule (result  , state", " "},
        {"scheduler finished", "scheduler finished : removed from schedule (result \t, state", "\t"},
        {"scheduler finished", "scheduler finished : removed from schedule (result , state", std::nullopt},
        {"scheduler finished", "scheduler finished : removed from schedule (result ,, state", ","},
        {"scheduler finished", "scheduler finished : removed from schedule (result \r , state", " "},
        {"scheduler finished", "scheduler finished : removed from schedule (result  \r, state", std::nullopt},
        {"scheduler finished", "scheduler finished : removed from schedule (result a\r, state", std::nullopt},
        {"scheduler finished", "scheduler finished : removed from schedule (resultNo, state", std::nullopt},
        {"scheduler finished", "scheduler finished : staying in schedule (result No Error, state 0x40a)",
         std::nullopt},
        {"scheduler finished", "scheduler finished : removed from schedule (result Échec, state", "Échec"},
        // The item's result, of this item only.
        {"item result", "[AppID 244850] Download item 2306920249 result : OK", "OK"},
        {"item result", "[AppID 244850] DOWNLOAD ITEM 2306920249 Result:Failure ", "Failure "},
        {"item result", "[AppID 244850] Download item 23069202490 result : OK", std::nullopt},
        {"item result", "[AppID 244850] Download item 2306920249 result :  ", " "},
        {"item result", "[AppID 244850] Download item 2306920249 result : OK\r", std::nullopt},
        {"item result", "Download item 2306920249 result\u00A0: OK", std::nullopt},
        {"item result", "Download İtem 2306920249 result : OK", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const auto& form : FORMS) {
            if (std::string_view(form.name) != c.form) {
                continue;
            }
            // The expectation is held against the pattern too, so a wrong entry in the table shows
            // up as such and is not mistaken for an error of the recogniser.
            EXPECT_EQ(form.by_pattern(c.line), c.expected) << form.name << ": " << shown(c.line);
            EXPECT_EQ(form.by_hand(c.line), c.expected) << form.name << ": " << shown(c.line);
        }
    }
}

// Lines put together from the pieces the forms are made of, in any case and order, with white
// space of every kind and stray line ends.
std::string generated_line(std::mt19937& random)
{
    // Pieces are drawn with equal chance, so those listed more than once, such as the colon and
    // the blank, turn up more often.
    static const std::vector<std::string> pieces = {
        "update changed",
        "update started",
        "scheduler finished",
        "removed from schedule",
        "(result",
        "download",
        "Download item 2306920249 result",
        "download item 2306920249",
        "stage",
        "state",
        ":",
        ":",
        ",",
        ",",
        "/",
        "(",
        " ",
        " ",
        " ",
        "  ",
        "\t",
        "\r",
        "\n",
        "\v",
        "\f",
        "\x1C",
        "\xC2\xA0",
        "0",
        "7",
        "42",
        "83886080",
        "99999999999999999999",
        "No Error",
        "x",
        "é",
        "İ",
        "\xE2\x84\xAA",
        "\xFF",
        "-",
    };
    std::uniform_int_distribution<std::size_t> count(1, 14);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::bernoulli_distribution upper(0.2);
    std::string line;
    for (std::size_t n = count(random); n > 0; --n) {
        std::string piece = pieces[pick(random)];
        for (char& c : piece) {
            // A random number is drawn for ASCII lower-case letters alone; the bytes of characters
            // such as "é" stay as they are, so changing case does not break them.
            if (c >= 'a' && c <= 'z' && upper(random)) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        line += piece;
    }
    return line;
}

// The lines are built around one form each, so that most of them come close to fitting it.
TEST(LogLineForms, FindWhatTheirPatternsFindOnGeneratedLines)
{
    const std::string skeletons[] = {
        "update changed : {}",
        "update started : download {}/{} {} stage {}/{}",
        "scheduler finished : removed from schedule (result {}, state",
        "Download item 2306920249 result : {}",
    };
    // The fixed seed repeats the same lines with a given standard library, so a failure can be run
    // again. The forms draw from this one generator in turn: a new piece, skeleton or form changes
    // the lines that come after it.
    std::mt19937 random(20261216);
    for (const auto& form : FORMS) {
        // Even n give free lines and odd n filled skeletons. As n / 2 is 0, 1, 2, 3 for n = 1, 3,
        // 5, 7, each form meets 500 lines from each of the four skeletons, three of which belong
        // to other forms.
        for (int n = 0; n < 4000; ++n) {
            std::string line;
            if (n % 2 == 0) {
                line = generated_line(random);
            } else {
                // A skeleton of any form, its gaps filled with generated text.
                const std::string& skeleton =
                    skeletons[static_cast<std::size_t>(n / 2) % std::size(skeletons)];
                for (std::size_t i = 0; i < skeleton.size(); ++i) {
                    if (skeleton.compare(i, 2, "{}") == 0) {
                        // One gap in three stays empty, which generated_line cannot produce since
                        // it joins at least one piece.
                        line += std::uniform_int_distribution<int>(0, 2)(random) == 0
                                    ? ""
                                    : generated_line(random);
                        ++i;
                    } else {
                        line += skeleton[i];
                    }
                }
            }
            // No expected value is needed, since the pattern decides. ASSERT ends the test at the
            // first difference, and the printed line is enough to make a tricky case of it.
            ASSERT_EQ(form.by_hand(line), form.by_pattern(line)) << form.name << ": " << shown(line);
        }
    }
}

}  // namespace
}  // namespace bkf
