#pragma once
// The logged-in NAS. Filled by the NAS connect flow.
namespace palvoria {
struct NasSession {};
}  // namespace palvoria
