#pragma once

// The user's preferred UI languages as BCP-47 tags ("zh-CN", "en-GB"), most preferred first, read
// here from the locale environment: the list in LANGUAGE, then the first set one of LC_ALL,
// LC_MESSAGES and LANG. "C" and "POSIX" name no language and are skipped.

#include <string>
#include <string_view>
#include <vector>

#include "platform/known_folders.h"

namespace velmo::platform {

std::vector<std::string> preferred_ui_languages();
std::vector<std::string> preferred_ui_languages(const EnvironmentReader& env);

// "zh_CN.UTF-8" -> "zh-CN", "sr_RS@latin" -> "sr-RS", "de" -> "de"; "" for "C", "POSIX" or "".
std::string locale_name_to_language_tag(std::string_view locale_name);

}  // namespace velmo::platform
