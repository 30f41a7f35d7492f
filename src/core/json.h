#pragma once
// JSON everywhere is nlohmann's ordered_json: key order is part of every reply.
#include <nlohmann/json.hpp>

namespace palvoria {
using Json = nlohmann::ordered_json;
}
