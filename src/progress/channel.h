#pragma once
// The sending end of a per-call channel to the web page (a command argument
// such as onProgress). The shell implements it; commands only send.

#include "core/json.h"

namespace palvoria {

class ChannelSink {
public:
    virtual ~ChannelSink() = default;
    // Queues one JSON message for the page; false when it can no longer be
    // delivered. Messages sent before the call's reply arrive before it.
    virtual bool send(const Json& message) = 0;
};

}  // namespace palvoria
