#pragma once
// The command bridge between the page and the native side, without GTK:
// the page script, reading an incoming message, the reply envelopes and the
// scripts that hand replies and channel messages back to the page.
//
// Page side (`window.__PALVORIA_IPC__`):
//   invoke(cmd, args = {})  → Promise; rejects with `error` exactly as sent
//   postMessage(text)       text = JSON.stringify({cmd, args, key}), sent bare
// invoke sends "<call key>\n" + JSON.stringify({cmd, args, key}), so that a
// call whose text cannot be read is still answered.
//   resolve(key, text)      called by the native side with the envelope text
//                           {"ok":true,"value":…} / {"ok":false,"error":…}
//   channel(id, text)       called by the native side per channel message
//   Channel                 new Channel(onmessage); serialises as "__CHANNEL__:<id>"
//   os                      "linux"
// Every channel message of a call is delivered before its reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace palvoria {

inline constexpr std::string_view kBridgeHandlerName = "palvoria";

// A new random key for this run (hex, 32 characters).
std::string make_run_key();

// The document-start script of the top frame; `run_key` is kept in its closure.
std::string bridge_script(std::string_view run_key);

struct IncomingCall {
    std::string cmd;
    Json args;        // {} when the page sent none
    std::string key;  // the page's key of this call
    // Set when the text cannot be read as a call: why, quoting nothing of it.
    // Such a call is rejected with this text and nothing runs.
    std::optional<std::string> error;
};

// Reads "<run key>\n<call key>\n<json>" or "<run key>\n<json>"; nullopt when
// the run key is wrong (such messages are not from our bridge and are
// dropped unanswered). Every message with the run key gives a call: one whose
// JSON cannot be read, is no object or lacks a text `cmd` carries `error`
// (and, without a call key line, the key "" unless its JSON names one).
std::optional<IncomingCall> parse_incoming(std::string_view message, std::string_view run_key);

// JSON text, never failing on bad UTF-8 (replaced).
std::string json_text(const Json& value);
std::string ok_envelope(const Json& value);
// The same envelope around a value already written as JSON text.
std::string ok_envelope_text(std::string_view value_json);
std::string error_envelope(const Json& error);

// A JavaScript string literal holding `text` as data: every character outside
// printable ASCII, quotes, backslash and < > are escaped.
std::string js_string_literal(std::string_view text);

std::string reply_script(std::string_view key, std::string_view envelope);
std::string channel_script(std::uint32_t id, std::string_view message);

}  // namespace palvoria
