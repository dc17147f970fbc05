// The answers Steam sends about an item: the Web API's details answer and the store's answer with
// the game's name, separated in the input by the first NUL byte (never part of a JSON text). The
// item record filled from them must always give a snapshot that can be written out.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/download_session.h"
#include "engine/workshop_metadata.h"
#include "fuzz_support.h"

namespace {

const bkf::TextLookup T = [](std::string_view key) { return "<" + std::string(key) + ">"; };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = bkf::fuzz::as_text(data, size);
    const auto nul = input.find('\0');
    const std::string_view details_answer = input.substr(0, nul);
    const std::string_view store_answer =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    nlohmann::json details;
    std::string app_id;
    try {
        details = bkf::workshop_details_from_answer(details_answer, T);
        BKF_FUZZ_CHECK(details.is_object(), "the details are an object");
        app_id = bkf::details_app_id(details);
    } catch (const std::runtime_error&) {
        // The download fails with this text; nothing more to check.
        return 0;
    }
    BKF_FUZZ_CHECK(app_id.empty() || app_id.find_first_not_of("-0123456789") == std::string::npos,
                   "an app id is a whole number");
    const std::string app_name = bkf::app_name_from_answer(store_answer, app_id.empty() ? "440" : app_id);

    bkf::DownloadSession session("job", "https://steamcommunity.com/sharedfiles/filedetails/?id=42", "42");
    try {
        bkf::apply_workshop_details(session, details, app_id, app_name, T);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const auto snapshot = session.snapshot();
    // The self-test prints every snapshot and the window reads it: it must be writable JSON.
    const std::string written = snapshot.dump();
    BKF_FUZZ_CHECK(!written.empty(), "a snapshot is written out");
    BKF_FUZZ_CHECK(session.item.file_size_bytes == session.expected_bytes, "the expected size is the item's");
    const bool stopped = session.state == bkf::STATE_FAILED;
    BKF_FUZZ_CHECK(stopped || session.state == bkf::STATE_RUNNING, "the details end or start the download");
    return 0;
}
