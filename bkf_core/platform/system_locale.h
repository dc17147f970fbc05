// The operating system's idea of the user's language, as locale names.
#pragma once

#include <string>
#include <vector>

namespace bkf {

// Locale names for the user's language, in the order the program trusts them: the user
// interface language (Windows only), the process's current locale, then the user's default
// locale as the system reports it. Each name is language, separator, region, without an encoding
// (such as "es_ES" or "pt-BR"). Sources that fail or say nothing are left out, as are the
// neutral "C" and "POSIX" locales.
std::vector<std::string> system_locale_names();

}  // namespace bkf
