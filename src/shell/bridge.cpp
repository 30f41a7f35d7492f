/*
 * Carries commands from the page to the native side and answers back. make_run_key makes a per-run
 * secret that bridge_script embeds in the injected page script; every message the page posts
 * starts with that key, and parse_incoming rejects any other. Replies become envelope texts, and
 * reply_message either sends them inline or gzips big ones so the page fetches them from
 * "/.reply/<key>", which parked_reply_key decodes. PageOutbox queues PageMessages and hands them
 * out one batch at a time; page_batch_arguments turns each batch into a GVariant dictionary for
 * page_batch_body to dispatch.
 */
#include "shell/bridge.h"

#include <cstring>

#include <gio/gio.h>
#include <sodium.h>

#include <fmt/format.h>

#include "api/json_read.h"
#include "core/utf8.h"

namespace palvoria {

std::string make_run_key() {
    // randombytes_buf needs an initialized library; without one there is no key to give, so the
    // process stops.
    if (sodium_init() < 0) std::abort();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    // 16 random bytes become 32 lower-case hex characters, plus the terminating NUL the buffer
    // leaves room for.
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

namespace {

// Fetches a parked reply and unpacks it to its text: one function for the
// page and for the reply worker.
constexpr std::string_view kUnpackFunction = R"JS((key) => fetch("/.reply/" + encodeURIComponent(key))
    .then((response) => {
      if (!response.ok || !response.body) throw new Error("the reply could not be fetched");
      return new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).arrayBuffer();
    })
    .then((bytes) => new TextDecoder().decode(bytes)))JS";

void fill_in(std::string& script, std::string_view marker, std::string_view text) {
    // Replaces only the first occurrence; each marker appears once in its script.
    script.replace(script.find(marker), marker.size(), text);
}

}  // namespace

std::string bridge_script(std::string_view run_key) {
    // This script fixes the message formats the native side reads. A call is "<run key>\n<call
    // key>\n<JSON>", where the call key is the load name, a ':' and a counter, as in "<load>:1".
    // ipc.postMessage sends "<run key>\n\n<text>" with an empty key line, so parse_incoming takes
    // the key from the JSON instead. A Channel serializes as "__CHANNEL__:<id>".
    static constexpr std::string_view kScript = R"JS((() => {
  const runKey = __RUN_KEY__;
  const handler = window.webkit.messageHandlers.palvoria;
  // This page load's own name: answers and channel messages that name
  // another load (a page that was here before a reload) are dropped.
  const load = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, "0")).join("");
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;
  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    toJSON() { return "__CHANNEL__:" + this.id; }
  }
  const failReply = (key, error) => {
    const call = pending.get(key);
    if (!call) return;
    pending.delete(key);
    call.reject(String(error));
  };
  const unpack = __UNPACK__;
  const unpackReply = (key) => {
    unpack(key).then((text) => ipc.resolve(key, text)).catch((e) => failReply(key, e));
  };
  // Made on the first big reply and let go of after a second without one,
  // with all it allocated; false once it cannot run, and the replies handed to
  // it are then fetched by the page (one that it did fetch is gone from the
  // shell, and that call fails).
  let worker = null;
  let idleTimer = 0;
  const withWorker = new Set();
  const whenIdle = () => {
    clearTimeout(idleTimer);
    if (withWorker.size > 0 || !worker) return;
    idleTimer = setTimeout(() => {
      if (withWorker.size > 0 || !worker) return;
      worker.terminate();
      worker = null;
    }, 1000);
  };
  const replyWorker = () => {
    clearTimeout(idleTimer);
    if (worker === null) {
      try {
        worker = new Worker("__WORKER_PATH__");
        worker.onmessage = (event) => {
          const { key, text, error } = event.data || {};
          if (!withWorker.delete(key)) return;
          whenIdle();
          if (typeof text === "string") ipc.resolve(key, text); else failReply(key, error);
        };
        worker.onerror = () => {
          worker = false;
          const keys = Array.from(withWorker);
          withWorker.clear();
          keys.forEach(unpackReply);
        };
      } catch (e) {
        worker = false;
      }
    }
    return worker || null;
  };
  const ipc = {
    os: "linux",
    Channel,
    postMessage(text) { handler.postMessage(runKey + "\n\n" + String(text)); },
    resolve(key, text) {
      const call = pending.get(key);
      if (!call) return;
      pending.delete(key);
      let envelope;
      try { envelope = JSON.parse(text); } catch (e) { call.reject(String(e)); return; }
      if (envelope.ok) call.resolve(envelope.value); else call.reject(envelope.error);
    },
    // A big reply waits in the shell, gzipped: the reply worker fetches,
    // unpacks and decodes it and the page only parses the text; where no
    // worker can run, the page does all of it. Fetched even when the call is gone, so the
    // shell lets go of it.
    fetchReply(key) {
      const worker = replyWorker();
      if (worker) {
        withWorker.add(key);
        worker.postMessage(key);
      } else {
        unpackReply(key);
      }
    },
    channel(id, text, from) {
      if (from !== load) return;
      const channel = channels.get(id);
      if (!channel) return;
      let message;
      try { message = JSON.parse(text); } catch (e) { return; }
      try { channel.onmessage(message); } catch (e) { console.error(e); }
    },
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        const key = load + ":" + nextCall++;
        // A call's channels are done with its answer: let them go then.
        const own = [];
        const collect = (value, depth) => {
          if (depth > 8 || typeof value !== "object" || value === null) return;
          if (value instanceof Channel) { own.push(value.id); return; }
          for (const v of Object.values(value)) collect(v, depth + 1);
        };
        collect(args, 0);
        const release = () => { for (const id of own) channels.delete(id); };
        pending.set(key, {
          resolve: (v) => { release(); resolve(v); },
          reject: (e) => { release(); reject(e); },
        });
        try {
          // The call key travels outside the JSON too, so that even a text
          // the native side cannot read gets its answer.
          handler.postMessage(runKey + "\n" + key + "\n" + JSON.stringify({ cmd, args, key }));
        } catch (e) {
          pending.delete(key);
          release();
          reject(String(e));
        }
      });
    },
  };
  Object.defineProperty(window, "__PALVORIA_IPC__", { value: ipc, writable: false, configurable: false });
})();
)JS";
    std::string script(kScript);
    // The run key goes in as a quoted JS string literal; the worker path and the unpack function
    // are pasted in verbatim.
    fill_in(script, "__RUN_KEY__", js_string_literal(run_key));
    fill_in(script, "__WORKER_PATH__", kReplyWorkerPath);
    fill_in(script, "__UNPACK__", kUnpackFunction);
    return script;
}

const std::string& reply_worker_script() {
    // Built once, on first use; C++ runs a function-local static's initializer once even with
    // concurrent callers.
    static const std::string script = [] {
        std::string text(R"JS(const unpack = __UNPACK__;
onmessage = (event) => {
  const key = String(event.data);
  unpack(key)
    .then((text) => postMessage({ key, text }))
    .catch((e) => postMessage({ key, error: String(e) }));
};
)JS");
        fill_in(text, "__UNPACK__", kUnpackFunction);
        return text;
    }();
    return script;
}

namespace {

// Why a call's text cannot be read, in words that quote none of it.
std::string unreadable_reason(const Json::parse_error& e) {
    // The checks go from the most specific case to the generic syntax error, and the first hit
    // wins; only the byte offset reaches the message, never the call's text.
    const std::string what = e.what();
    std::string kind = "a syntax error";
    if (what.find("surrogate") != std::string::npos)
        kind = "an unpaired surrogate";
    else if (what.find("UTF-8") != std::string::npos)
        kind = "invalid UTF-8";
    else if (what.find("control character") != std::string::npos)
        kind = "an unescaped control character";
    else if (what.find("end of input") != std::string::npos)
        kind = "the text ends too early";
    return fmt::format("the call is not valid JSON ({} at byte {})", kind, e.byte);
}

}  // namespace

std::optional<IncomingCall> parse_incoming(std::string_view message, std::string_view run_key) {
    auto nl = message.find('\n');
    // The first line must equal the run key, and an empty run key refuses every message. These are
    // the only cases that give none: every later failure still returns the call with its error.
    if (nl == std::string_view::npos || run_key.empty() || message.substr(0, nl) != run_key) return std::nullopt;
    std::string_view rest = message.substr(nl + 1);
    IncomingCall call;
    // "<call key>\n<json>"; a text without that line is read as bare JSON.
    bool framed = false;
    // Bare JSON starting with '{' is never split, even when it contains newlines. Example:
    // "K\nab:1\n{...}" yields key "ab:1" and framed. "K\n\n{...}" has an empty key line, so framed
    // stays false and the key must come from the JSON.
    if (auto key_end = rest.find('\n'); key_end != std::string_view::npos && !rest.starts_with('{')) {
        call.key = std::string(rest.substr(0, key_end));
        rest = rest.substr(key_end + 1);
        framed = !call.key.empty();
    }
    // A failed call keeps whatever key was found and gets empty args, so the caller can still
    // answer it.
    auto fail = [&](std::string reason) {
        call.args = Json::object();
        call.error = std::move(reason);
        return call;
    };
    // The nesting depth is checked on the raw text before the parser sees it.
    if (auto at = json_read::excess_nesting(rest))
        return fail(fmt::format("the call is not valid JSON (nested deeper than {} levels at byte {})",
                                json_read::kMaxDepth, *at));
    Json parsed;
    try {
        parsed = Json::parse(rest);
    } catch (const Json::parse_error& e) {
        return fail(unreadable_reason(e));
    } catch (const std::exception&) {
        return fail("the call is not valid JSON");
    }
    if (!parsed.is_object()) return fail("the call is not a JSON object");
    auto key = parsed.find("key");
    // A framed key wins; the JSON "key" member is then ignored.
    if (!framed) {
        if (key == parsed.end() || !key->is_string()) return fail("the call has no text `key`");
        call.key = key->get<std::string>();
    }
    auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string()) return fail("the call has no text `cmd`");
    call.cmd = cmd->get<std::string>();
    auto args = parsed.find("args");
    // Missing args become {}; args of any other type are taken as they are.
    call.args = args == parsed.end() ? Json::object() : std::move(*args);
    return call;
}

namespace {

// Appends the JSON text of `value` to `out` (no intermediate string).
void append_json_text(std::string& out, const Json& value) {
    // nlohmann's internal serializer writes straight into `out` in compact form. It replaces
    // invalid UTF-8 with U+FFFD and keeps non-ASCII as it is (ensure_ascii false).
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                  Json::error_handler_t::replace);
    serializer.dump(value, false, false, 0);
}

std::string envelope_text(bool ok, std::string_view member, const Json& value) {
    // Gives {"ok":true,"value":...} or {"ok":false,"error":...}; member is written unescaped, so
    // only plain names may be passed.
    std::string out = ok ? "{\"ok\":true,\"" : "{\"ok\":false,\"";
    out += member;
    out += "\":";
    append_json_text(out, value);
    out += '}';
    return out;
}

}  // namespace

std::string json_text(const Json& value) {
    std::string out;
    append_json_text(out, value);
    return out;
}

std::string ok_envelope(const Json& value) {
    return envelope_text(true, "value", value);
}

std::string ok_envelope_text(std::string_view value_json) {
    std::string out;
    // value_json is inserted verbatim and must already be one JSON value; the reserve covers the
    // fixed prefix and the closing brace.
    out.reserve(value_json.size() + 21);
    out += "{\"ok\":true,\"value\":";
    out += value_json;
    out += '}';
    return out;
}

std::string error_envelope(const Json& error) {
    return envelope_text(false, "error", error);
}

std::string js_string_literal(std::string_view text) {
    // Only short texts become literals now (the run key); replies cross as
    // data. ensure_ascii escapes every non-ASCII character (U+2028 and U+2029 too);
    // invalid sequences become U+FFFD.
    std::string json = Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string out;
    out.reserve(json.size() + 16);
    for (char c : json) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '\'': out += "\\u0027"; break;
            default: out += c;
        }
    }
    return out;
}

std::string_view page_load_of(std::string_view key) {
    const auto colon = key.find(':');
    // Example: "a1b2:17" gives "a1b2"; a key without ':' gives an empty load.
    return colon == std::string_view::npos ? std::string_view{} : key.substr(0, colon);
}

std::optional<std::string> gzip_text(std::string_view text) {
    // Level 1, the fastest setting. All remaining input is offered on every call with
    // INPUT_AT_END, and the compressor reports how much of it was taken.
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
    std::string out(text.size() / 8 + 4096, '\0');
    std::size_t read_at = 0;
    std::size_t written_at = 0;
    bool done = false;
    while (!done) {
        // Keeps at least 4096 free bytes by doubling the buffer; the first size is an eighth of
        // the input plus 4096.
        if (out.size() - written_at < 4096) out.resize(out.size() * 2);
        gsize read = 0;
        gsize written = 0;
        GError* error = nullptr;
        const GConverterResult result = g_converter_convert(
            G_CONVERTER(compressor), text.data() + read_at, text.size() - read_at, out.data() + written_at,
            out.size() - written_at, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
        read_at += read;
        written_at += written;
        if (result == G_CONVERTER_ERROR) {
            const bool no_space = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE);
            g_error_free(error);
            // Only a no-space error is retried, with a doubled buffer; any other error leaves done
            // false and gives none.
            if (!no_space) break;
            out.resize(out.size() * 2);
        }
        done = result == G_CONVERTER_FINISHED;
    }
    g_object_unref(compressor);
    if (!done) return std::nullopt;
    out.resize(written_at);
    return out;
}

std::string crossing_text(std::string text) {
    // ASCII text crosses unchanged; otherwise json_text_in_ascii is tried, and the original is
    // kept when it gives nothing.
    if (is_ascii(text)) return text;
    if (auto ascii = json_text_in_ascii(text, text.size() / 4)) return std::move(*ascii);
    return text;
}

PageMessage reply_message(std::string key, std::string envelope) {
    PageMessage m;
    m.kind = PageMessage::Kind::Reply;
    m.load = std::string(page_load_of(key));
    m.key = std::move(key);
    // Envelopes of kParkedReplySize bytes or more are gzipped and parked; if compression fails,
    // the reply stays inline. A parked text is gzip bytes, so it skips crossing_text.
    if (envelope.size() >= kParkedReplySize) {
        if (auto packed = gzip_text(envelope)) {
            m.kind = PageMessage::Kind::ParkedReply;
            envelope = std::move(*packed);
        }
    }
    m.text = m.kind == PageMessage::Kind::Reply ? crossing_text(std::move(envelope)) : std::move(envelope);
    return m;
}

PageMessage channel_message(std::string load, std::uint32_t id, std::string message) {
    PageMessage m;
    m.kind = PageMessage::Kind::Channel;
    m.load = std::move(load);
    m.channel = id;
    m.text = crossing_text(std::move(message));
    return m;
}

std::string_view page_function_body(PageMessage::Kind kind) {
    switch (kind) {
        // The parameter names key, text, id and load match the dictionary members set by
        // add_message_fields.
        case PageMessage::Kind::Reply: return "window.__PALVORIA_IPC__.resolve(key, text);";
        case PageMessage::Kind::ParkedReply: return "window.__PALVORIA_IPC__.fetchReply(key);";
        case PageMessage::Kind::Channel: break;
    }
    return "window.__PALVORIA_IPC__.channel(id, text, load);";
}

std::optional<std::string> parked_reply_key(std::string_view path) {
    constexpr std::string_view prefix = "/.reply/";
    // "/.reply/" alone gives none. Example: "/.reply/ab%3A1" decodes to "ab:1", undoing the page's
    // encodeURIComponent.
    if (!path.starts_with(prefix) || path.size() == prefix.size()) return std::nullopt;
    std::string encoded(path.substr(prefix.size()));
    gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
    // g_uri_unescape_string returns null for an escape it rejects, and the path then names no key.
    if (!decoded) return std::nullopt;
    std::string key(decoded);
    g_free(decoded);
    return key;
}

namespace {

// GVariant strings need valid UTF-8, which every JSON text written here is
// (bad input was replaced on writing); anything else is mended on the way.
std::string valid_utf8(std::string text) {
    if (is_valid_utf8(text)) return text;
    // g_utf8_make_valid replaces each invalid sequence with U+FFFD.
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

void add_message_fields(GVariantBuilder& builder, PageMessage message) {
    // The text goes in without a copy: the variant owns the string and frees
    // it with itself.
    auto* owned = new std::string(valid_utf8(std::move(message.text)));
    // Checked above, so GLib need not check it again when WebKit reads it;
    // a NUL inside would cut the string short, and such text is left to GLib.
    const gboolean trusted = std::memchr(owned->data(), '\0', owned->size()) == nullptr;
    // The size includes the terminating NUL, which the serialized form of a GVariant string needs;
    // the lambda deletes the heap string when the variant is freed.
    GVariant* text = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, trusted,
        [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    g_variant_builder_add(&builder, "{sv}", "text", text);
    // Replies and parked replies carry their key; channel messages carry the channel id and the
    // load name instead.
    if (message.kind != PageMessage::Kind::Channel) {
        g_variant_builder_add(&builder, "{sv}", "key", g_variant_new_string(valid_utf8(std::move(message.key)).c_str()));
    } else {
        g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_uint32(message.channel));
        g_variant_builder_add(&builder, "{sv}", "load", g_variant_new_string(valid_utf8(std::move(message.load)).c_str()));
    }
}

// These names are the values that page_batch_body compares m.kind against.
const char* kind_name(PageMessage::Kind kind) {
    switch (kind) {
        case PageMessage::Kind::Reply: return "reply";
        case PageMessage::Kind::ParkedReply: return "parked";
        case PageMessage::Kind::Channel: break;
    }
    return "channel";
}

}  // namespace

GVariant* page_function_arguments(PageMessage message) {
    GVariantBuilder builder;
    // The result is an a{sv} dictionary: text plus key, or text, id and load.
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    add_message_fields(builder, std::move(message));
    return g_variant_builder_end(&builder);
}

std::string_view page_batch_body() {
    // Each message runs in its own try, so one failing handler does not stop the rest of the
    // batch.
    return R"JS(const ipc = window.__PALVORIA_IPC__;
for (let n = 0; n < count; ++n) {
  const m = messages[n];
  try {
    if (m.kind === "reply") ipc.resolve(m.key, m.text);
    else if (m.kind === "parked") ipc.fetchReply(m.key);
    else ipc.channel(m.id, m.text, m.load);
  } catch (e) { console.error(e); }
})JS";
}

GVariant* page_batch_arguments(std::vector<PageMessage> messages) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_VARDICT);
    // A vardict has no list form, so the messages go in under the keys "0", "1" and so on, and
    // count tells the page how many to read.
    std::uint32_t n = 0;
    for (auto& message : messages) {
        GVariantBuilder one;
        g_variant_builder_init(&one, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&one, "{sv}", "kind", g_variant_new_string(kind_name(message.kind)));
        add_message_fields(one, std::move(message));
        g_variant_builder_add(&list, "{sv}", std::to_string(n++).c_str(), g_variant_builder_end(&one));
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "count", g_variant_new_uint32(n));
    g_variant_builder_add(&builder, "{sv}", "messages", g_variant_builder_end(&list));
    return g_variant_builder_end(&builder);
}

// Starts a send only when no batch is out; otherwise the message waits for completed.
void PageOutbox::push(PageMessage message) {
    waiting_.push_back(std::move(message));
    if (!busy_) send_next();
}

void PageOutbox::completed(std::uint64_t round) {
    // A completion from before the last new_page carries an old round and is ignored, so it cannot
    // send into the new page.
    if (round == round_) send_next();
}

void PageOutbox::new_page() {
    ++round_;
    // Messages meant for the old page are dropped, and the outbox is free to send at once.
    waiting_.clear();
    busy_ = false;
}

void PageOutbox::send_next() {
    // With nothing to send, or with can_send_ refusing, busy_ clears so that the next push tries
    // again.
    if (waiting_.empty() || !can_send_()) {
        busy_ = false;
        return;
    }
    std::vector<PageMessage> batch;
    std::size_t size = 0;
    // The first message always goes, whatever its size; more follow while the counted text stays
    // within kParkedReplySize. Example with limit L: texts of L/2, L/2 and 1 bytes send the first
    // two and leave the third waiting.
    while (!waiting_.empty() && (batch.empty() || size + waiting_.front().text.size() <= kParkedReplySize)) {
        const PageMessage& message = batch.emplace_back(std::move(waiting_.front()));
        waiting_.pop_front();
        // A parked reply's text stays in the shell: only its key crosses.
        if (message.kind != PageMessage::Kind::ParkedReply) size += message.text.size();
    }
    // busy_ stays set until completed comes back with this round.
    busy_ = true;
    send_(std::move(batch), round_);
}

}  // namespace palvoria
