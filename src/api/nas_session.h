#pragma once
// The logged-in NAS: what the connect flow makes and AppState.nas_session
// holds. A copy shares the two connection pools. Held in memory only.

#include <memory>
#include <string>

#include "api/client.h"

namespace palvoria {

struct NasSession {
    HttpUrl base;          // https://{host}:{port}/webapi/
    std::string sid;       // sent as _sid; never logged or shown
    std::string cgi_path;  // FileStation endpoint relative to base
    std::string root;      // the configured browse root ("/photo" or "/")
    std::shared_ptr<HttpPool> call_http;      // API calls: 30 s per request
    std::shared_ptr<HttpPool> transfer_http;  // uploads and downloads
};

}  // namespace palvoria
