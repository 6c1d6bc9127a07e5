#pragma once

#include <filesystem>
#include <string_view>

#include "core/Uuid.h"
#include "core/text/Json.h"

// Reading the members of the session's stored records, each failure a
// StampError that names the record and the key.
namespace kn::sessionJson {

const Json& required(const Json& j, std::string_view key, std::string_view record);
Uuid uuid(const Json& j, std::string_view key, std::string_view record);
std::filesystem::path fileUrl(const Json& value, std::string_view key, std::string_view record);
bool boolean(const Json& value, std::string_view key, std::string_view record);

} // namespace kn::sessionJson
