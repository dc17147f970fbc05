// Reading a download session's snapshot as the window shows it: members that may be missing or of
// another type read as empty, and the states and access statuses the window tells apart.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace bkf::ui {

class WindowTexts;

// A text member of a JSON object, or empty.
QString member_text(const nlohmann::ordered_json& object, const char* key);
// An object member (item, access) or an empty object.
nlohmann::ordered_json member_object(const nlohmann::ordered_json& object, const char* key);
// A number member, or 0.
double member_number(const nlohmann::ordered_json& object, const char* key);

// The access status ("checking" when the snapshot has none yet).
QString access_status_of(const nlohmann::ordered_json& snapshot);
// The short label of the access status in the current language ("-" for one the window does not know).
QString access_status_name(const nlohmann::ordered_json& snapshot, const WindowTexts& texts);

bool is_active_state(const QString& state);
bool is_final_state(const QString& state);

// The folder of a finished download, when the snapshot names one.
bool has_download_folder(const nlohmann::ordered_json& snapshot);

}  // namespace bkf::ui
