#pragma once
// The command bridge between the page and the native side, without GTK:
// the page script, reading an incoming message, the reply envelopes, the
// data that hands replies and channel messages back to the page, and the
// queue that hands them over one call at a time.
//
// Page side (`window.__PALVORIA_IPC__`):
//   invoke(cmd, args = {})  → Promise; rejects with `error` exactly as sent
//   postMessage(text)       text = JSON.stringify({cmd, args, key}), sent bare
// invoke sends "<call key>\n" + JSON.stringify({cmd, args, key}), so that a
// call whose text cannot be read is still answered. Every page load names
// itself with a random text; its call keys are "<load>:<n>".
//   resolve(key, text)      called by the native side with the envelope text
//                           {"ok":true,"value":…} / {"ok":false,"error":…}
//   channel(id, text, load) called by the native side per channel message,
//                           with the load of the call that holds the channel
//   Channel                 new Channel(onmessage); serialises as "__CHANNEL__:<id>"
//   os                      "linux"
// Answers and channel messages of another load are dropped. Every channel
// message of a call is delivered before its reply. Both cross as data: a
// fixed function body called with text arguments, one JSON.parse in the page;
// a big reply is fetched by the page from the shell instead (fetchReply).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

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

// The page load a call key names ("" for a key of no load).
std::string_view page_load_of(std::string_view key);

// A reply or channel message on its way to the page.
// Replies of this size or more are written gzip-compressed and wait in the
// shell instead of crossing as a script argument; the page's reply worker
// fetches one from "/.reply/<call key>" on the app's own scheme, unpacks it
// off the page's main thread and hands the text back, so the page keeps
// drawing while it comes in (the page does it itself where no worker runs).
// A smaller reply crosses sooner as the argument: measured in the program, a
// 300 KB reply reaches the page in about 2 ms that way against 6 through the
// scheme, and a megabyte in 5 against 17, while a 6 MB string argument held
// the page for well over 100 ms against 10 to 20 through the worker. A JSON
// reply packs to a tenth of its size or less.
inline constexpr std::size_t kParkedReplySize = 1024 * 1024;

// The call key of a parked reply's path, if `path` is one.
std::optional<std::string> parked_reply_key(std::string_view path);

// The page's reply worker, served by the shell at this path.
inline constexpr std::string_view kReplyWorkerPath = "/.reply-worker.js";
const std::string& reply_worker_script();

// `text` as one gzip member (fast level), or nothing if zlib failed.
std::optional<std::string> gzip_text(std::string_view text);

struct PageMessage {
    // ParkedReply: only the key crosses; the page fetches `text`, gzipped.
    enum class Kind { Reply, Channel, ParkedReply };
    Kind kind = Kind::Reply;
    std::string load;           // the page load it belongs to
    std::string key;            // Reply: the call key
    std::uint32_t channel = 0;  // Channel: its id
    std::string text;           // the envelope or the channel message, JSON text (ParkedReply: gzipped)
};

// The JSON text of a reply or channel message as it crosses to the page. A
// string argument in ASCII alone is taken by the web view as it is; one with
// any other character is turned into UTF-16 whole on the shell's thread
// (0.7 ms for a 300 KB reply) and crosses twice as long. So the characters
// beyond ASCII become \u escapes, which cost the page's parse far less,
// unless there are so many of them that the text would grow by more than a
// quarter: such a text crosses as it is.
std::string crossing_text(std::string text);

// A call's answer; a big one is packed here, on the thread that wrote it.
PageMessage reply_message(std::string key, std::string envelope);
PageMessage channel_message(std::string load, std::uint32_t id, std::string message);

// The fixed body of the page function that takes a message, and its
// arguments (a floating a{sv}: key/id, load, text), for
// webkit_web_view_call_async_javascript_function.
std::string_view page_function_body(PageMessage::Kind kind);
GVariant* page_function_arguments(PageMessage message);

// Several messages in one call, handed to the page in their order: the body,
// and its arguments (count, and messages: "0", "1", … each a{sv} of kind
// "reply", "parked" or "channel" with the fields above).
std::string_view page_batch_body();
GVariant* page_batch_arguments(std::vector<PageMessage> messages);

// Replies and channel messages on their way to the page, in the order they
// were posted. The web view does not keep two function calls in the order
// they were made: under load a burst of progress messages arrived with a
// late one first and the reply ahead of the rest. So one call is with the
// page at a time; the next goes once the page has run it, and takes along
// all that gathered meanwhile (up to about kParkedReplySize of text), so that
// a fast stream of messages never falls behind. A new page starts over: what
// waited for the old one is dropped, and the old page's completions, told
// apart by their round, change nothing. One thread only (the shell's).
class PageOutbox {
public:
    // Hands one call's messages (one or more, in order) to the page; the
    // page's completion comes back through completed(round).
    using Send = std::function<void(std::vector<PageMessage> batch, std::uint64_t round)>;
    // Whether the page can take a call now (not once the view is gone).
    using CanSend = std::function<bool()>;

    PageOutbox(Send send, CanSend can_send) : send_(std::move(send)), can_send_(std::move(can_send)) {}

    void push(PageMessage message);
    // The page has run the call of `round`.
    void completed(std::uint64_t round);
    void new_page();

private:
    void send_next();

    Send send_;
    CanSend can_send_;
    std::deque<PageMessage> waiting_;
    bool busy_ = false;        // a call is with the page
    std::uint64_t round_ = 0;  // bumped with each new page
};

}  // namespace palvoria
