#pragma once
// The connected Seafile server. Filled by the connect flow.
namespace palvoria {
struct ServerSession {};
}  // namespace palvoria
