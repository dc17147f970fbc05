/*
 * Reads single members out of a session snapshot, giving a neutral value where one is absent or
 * has another type. Three typed readers check the object and then the member; the access and
 * folder helpers are built on them and so need no checks of their own. The state tests compare
 * against the engine's state constants.
 */
#include "panels/snapshot_fields.h"

#include <array>
#include <string_view>

#include "engine/download_session.h"
#include "panels/window_texts.h"

namespace bkf::ui {

namespace {

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString member_text(const nlohmann::ordered_json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

// Returns a copy, so the result does not depend on the snapshot staying alive and can be passed
// straight to another reader.
nlohmann::ordered_json member_object(const nlohmann::ordered_json& object, const char* key)
{
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_object()) {
            return *it;
        }
    }
    return nlohmann::ordered_json::object();
}

double member_number(const nlohmann::ordered_json& object, const char* key)
{
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_number()) {
            return it->get<double>();
        }
    }
    return 0.0;
}

QString access_status_of(const nlohmann::ordered_json& snapshot)
{
    // A missing or non-object "access" becomes an empty object, then an empty status, and so reads
    // as checking.
    const QString status = member_text(member_object(snapshot, "access"), "status");
    return status.isEmpty() ? qs(ACCESS_CHECKING) : status;
}

QString access_status_name(const nlohmann::ordered_json& snapshot, const WindowTexts& texts)
{
    static const std::array<std::string_view, 7> known{
        ACCESS_CHECKING, ACCESS_SUPPORTED, ACCESS_RESTRICTED, ACCESS_LICENSE_REQUIRED,
        ACCESS_PRIVATE,  ACCESS_BANNED,    ACCESS_UNKNOWN};
    // The status doubles as its text key, so only listed ones are looked up.
    const std::string status = access_status_of(snapshot).toStdString();
    for (const std::string_view key : known) {
        if (status == key) {
            return texts.t(key);
        }
    }
    return QStringLiteral("-");
}

bool is_active_state(const QString& state)
{
    return state == qs(STATE_QUEUED) || state == qs(STATE_RUNNING);
}

// Not the opposite of is_active_state: an empty state is neither.
bool is_final_state(const QString& state)
{
    return state == qs(STATE_COMPLETED) || state == qs(STATE_FAILED);
}

bool has_download_folder(const nlohmann::ordered_json& snapshot)
{
    return !member_text(snapshot, "downloadPath").isEmpty();
}

}  // namespace bkf::ui
