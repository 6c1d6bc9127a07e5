#pragma once

#include <nlohmann/json.hpp>

namespace kn {

// Every stored form keeps its members in the order they are written.
using Json = nlohmann::ordered_json;

} // namespace kn
