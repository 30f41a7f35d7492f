#include "support/fake_seafile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

#include "api/text.h"

namespace palvoria::testing {
namespace {

// ASCII case-insensitive equality. Strings of different length are never equal, and bytes are cast
// to unsigned char so tolower gets a valid argument.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Decodes application/x-www-form-urlencoded text. '+' becomes a space and "%20" becomes a space; a
// '%' without two valid hex digits after it is kept literally, so "a%2" stays "a%2".
std::string form_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%') {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            // Bounds checks make a '%' near the end count as malformed instead of reading past the
            // view.
            int hi = i + 1 < s.size() ? hex(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hex(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                out.push_back('%');
                continue;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two hex digits; the loop's ++i then moves past the last of them.
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Splits on '&' and then on the first '='. A pair without '=' gets an empty value, and an empty
// input gives no pairs. A trailing '&' gives one extra ("", "") pair: "a&" yields ("a","") and
// ("","").
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> out;
    if (s.empty()) return out;
    std::size_t pos = 0;
    // The <= takes the segment after the last '&' too, even when that segment is empty.
    while (pos <= s.size()) {
        std::size_t amp = s.find('&', pos);
        if (amp == std::string_view::npos) amp = s.size();
        std::string_view pair = s.substr(pos, amp - pos);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            out.emplace_back(form_decode(pair), "");
        else
            out.emplace_back(form_decode(pair.substr(0, eq)), form_decode(pair.substr(eq + 1)));
        pos = amp + 1;
    }
    return out;
}

// Unknown status codes still get a phrase ("Status") so the status line always has three fields.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Strips only spaces and tabs, the optional whitespace around header values.
std::string trim_ows(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return std::string(v);
}

// The parameter `key` of a header value such as `form-data; name="x"`.
std::optional<std::string> header_param(std::string_view value, std::string_view key) {
    // The text before the first ';' is never a parameter. Names are matched case-insensitively and
    // the first match wins. A quoted value ends at the next '"' without escape handling, and an
    // unquoted value ends at the next ';'.
    std::size_t pos = 0;
    while ((pos = value.find(';', pos)) != std::string_view::npos) {
        ++pos;
        std::size_t eq = value.find('=', pos);
        if (eq == std::string_view::npos) break;
        std::string name = trim_ows(value.substr(pos, eq - pos));
        // pos already sits past this ';', so the next find moves on to the following parameter.
        if (!iequals(name, key)) continue;
        std::string_view rest = value.substr(eq + 1);
        if (!rest.empty() && rest.front() == '"') {
            std::size_t close = rest.find('"', 1);
            // An unterminated quote takes the rest of the value.
            return std::string(rest.substr(1, close == std::string_view::npos ? rest.size() : close - 1));
        }
        return trim_ows(rest.substr(0, rest.find(';')));
    }
    return std::nullopt;
}

// Without a boundary parameter no parts are parsed. Parsing stops at the closing "--boundary--" or
// at the first malformed part, keeping the parts read so far.
std::vector<RecordedPart> parse_multipart(const std::string& content_type, const std::string& body) {
    std::vector<RecordedPart> parts;
    auto boundary = header_param(content_type, "boundary");
    if (!boundary) return parts;
    const std::string delimiter = "--" + *boundary;
    std::size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        // The closing delimiter is the boundary followed directly by "--".
        if (body.compare(pos, 2, "--") == 0) break;
        pos = body.find("\r\n", pos);
        if (pos == std::string::npos) break;
        pos += 2;
        std::size_t head_end = body.find("\r\n\r\n", pos);
        // A part's content ends at the CRLF before the next delimiter, so that CRLF is not part of
        // the content.
        std::size_t next = body.find("\r\n" + delimiter, pos);
        if (head_end == std::string::npos || next == std::string::npos) break;
        RecordedPart part;
        std::string_view head(body.data() + pos, head_end - pos);
        std::size_t line_start = 0;
        // The <= also reads the last header line, which has no CRLF inside head.
        while (line_start <= head.size()) {
            std::size_t line_end = head.find("\r\n", line_start);
            if (line_end == std::string_view::npos) line_end = head.size();
            std::string_view line = head.substr(line_start, line_end - line_start);
            std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view name = line.substr(0, colon);
                std::string value = trim_ows(line.substr(colon + 1));
                if (iequals(name, "Content-Disposition")) {
                    part.name = header_param(value, "name").value_or("");
                    part.filename = header_param(value, "filename").value_or("");
                } else if (iequals(name, "Content-Type")) {
                    part.content_type = value;
                }
            }
            line_start = line_end + 2;
        }
        // The +4 skips the blank line that ends the part's headers.
        part.content = body.substr(head_end + 4, next - head_end - 4);
        parts.push_back(std::move(part));
        // Points at the next delimiter itself, so the loop's += delimiter.size() lands right after
        // it.
        pos = next + 2;
    }
    return parts;
}

}  // namespace

// One accepted connection, TLS or plain, with a read buffer.
class FakeSeafile::Connection {
public:
    // With a context the TLS handshake runs here, blocking. A failed SSL_new, SSL_set_fd or
    // SSL_accept leaves ok_ false and serve() reads nothing. The fd is not owned here; serve()
    // closes it after this object is gone.
    Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
        if (ctx) {
            ssl_ = SSL_new(ctx);
            if (!ssl_ || SSL_set_fd(ssl_, fd) != 1 || SSL_accept(ssl_) != 1) ok_ = false;
        }
    }
    // close_notify is sent only after a successful handshake.
    ~Connection() {
        if (ssl_) {
            if (ok_) SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return ok_; }

    // Reads up to and including "\r\n\r\n"; false at the end of the stream.
    bool read_head(std::string& head) {
        while (true) {
            auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = buffer_.substr(0, end + 4);
                buffer_.erase(0, end + 4);
                return true;
            }
            if (buffer_.size() > (1u << 20) || !fill()) return false;
        }
    }
    // Appends to out instead of replacing it, which lets chunked bodies gather chunk after chunk
    // into one string.
    bool read_exact(std::size_t n, std::string& out) {
        while (buffer_.size() < n)
            if (!fill()) return false;
        out.append(buffer_, 0, n);
        buffer_.erase(0, n);
        return true;
    }
    // The CRLF is consumed but not returned.
    bool read_line(std::string& line) {
        while (true) {
            auto end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return true;
            }
            if (!fill()) return false;
        }
    }
    // Loops over partial writes. MSG_NOSIGNAL keeps a closed plain socket from raising SIGPIPE.
    bool write_all(std::string_view data) {
        while (!data.empty()) {
            int n;
            if (ssl_) {
                n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
            } else {
                n = static_cast<int>(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
            }
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    // One read of at most 16 KiB. End of stream or an error gives false.
    bool fill() {
        char chunk[16384];
        int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk)
                     : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    SSL* ssl_ = nullptr;
    bool ok_ = true;
    std::string buffer_;
};

// ---------------------------------------------------------------------------

void Gate::open() {
    {
        // open_ is set under the lock and waiters are notified after it is released.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}

bool Gate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool Gate::wait(const std::atomic<bool>& stop) const {
    std::unique_lock lock(mutex_);
    // The stop flag is set from another lock's side, so look at it now and then.
    while (!open_ && !stop.load()) cv_.wait_for(lock, std::chrono::milliseconds(20));
    // True only if the gate opened. A stop that comes first gives false.
    return open_;
}

bool RecordedRequest::has_header(std::string_view name) const { return header(name).has_value(); }

// Case-insensitive name match. With repeated headers the first value is returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

// The body is parsed again on every call.
std::vector<std::pair<std::string, std::string>> RecordedRequest::form() const { return parse_form(body); }

// Names match case-sensitively, and the first occurrence wins.
std::optional<std::string> RecordedRequest::form_value(std::string_view name) const {
    for (auto& [n, v] : form())
        if (n == name) return v;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
    for (auto& [n, v] : parse_form(query))
        if (n == name) return v;
    return std::nullopt;
}

FakeReply FakeReply::json(int status, const Json& body) {
    FakeReply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

FakeReply FakeReply::status_only(int status) { return text(status, "", "text/plain"); }

// The body is {"error_msg": message}.
FakeReply FakeReply::error_msg(int status, std::string message) {
    Json body = Json::object();
    body["error_msg"] = std::move(message);
    return json(status, body);
}

FakeReply FakeReply::redirect(int status, std::string location) {
    FakeReply r = text(status, "", "text/plain");
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

FakeReply FakeReply::html(int status) {
    return text(status, "<!DOCTYPE html>\n<html><body>Page</body></html>\n", "text/html; charset=utf-8");
}

// ---------------------------------------------------------------------------

FakeSeafile::FakeSeafile() : FakeSeafile(Options{}) {}

// base_path must begin and end with '/', so "/" and "/seafhttp/" pass and "/seafhttp" throws.
// Without a PKI in the options the shared test PKI is used.
FakeSeafile::FakeSeafile(Options options)
    : options_(std::move(options)), pki_(options_.pki ? options_.pki : &test_pki()) {
    if (options_.base_path.empty() || options_.base_path.front() != '/' || options_.base_path.back() != '/')
        throw std::invalid_argument("fake server: the base path begins and ends with \"/\"");
    std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the test run

    if (options_.tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // The certificate and key are parsed from in-memory PEM. The context keeps its own
        // references, so the local objects are freed right after.
        BIO* cbio = BIO_new_mem_buf(pki_->cert_pem.data(), static_cast<int>(pki_->cert_pem.size()));
        BIO* kbio = BIO_new_mem_buf(pki_->key_pem.data(), static_cast<int>(pki_->key_pem.size()));
        X509* cert = cbio ? PEM_read_bio_X509(cbio, nullptr, nullptr, nullptr) : nullptr;
        EVP_PKEY* key = kbio ? PEM_read_bio_PrivateKey(kbio, nullptr, nullptr, nullptr) : nullptr;
        bool ok = ctx && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
        BIO_free(cbio);
        BIO_free(kbio);
        X509_free(cert);
        EVP_PKEY_free(key);
        // On any failure the context is freed before the throw, because no destructor runs for a
        // constructor that throws.
        if (!ok) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("fake server: TLS setup failed");
        }
        tls_context_ = ctx;
    }

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads it back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    // The socket listens from here on: connections wait in its backlog until
    // the accept loop takes them, so no readiness wait is needed.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

FakeSeafile::~FakeSeafile() {
    // stopping_ is set first so serve() loops, waits in wait_for() and the accept loop all see it.
    // The notify cuts short any reply delay in progress.
    stopping_.store(true);
    stop_cv_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
    // The accept thread is joined before connections_ is walked, so no entry is added during the
    // walk or the joins.
    accept_thread_.join();
    ::close(listen_fd_);
    {
        // Entries whose fd is -1 were already closed by their thread and are skipped, so a reused
        // descriptor number is never shut down.
        std::lock_guard lock(connections_mutex_);
        for (auto& [fd, thread] : connections_)
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // wakes blocked reads
    }
    // No connection is added any more; each thread marks its own as closed.
    for (auto& entry : connections_) entry.second.join();
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

// EINTR and ECONNABORTED are retried. Any other error, including the one caused by the
// destructor's shutdown of the listener, ends the loop.
void FakeSeafile::accept_loop() {
    while (!stopping_.load()) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Replies go out as several writes; without this, Nagle's algorithm
        // and the client's delayed ACK stall some of them by 40 ms.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(connections_mutex_);
        // Checked under the lock: a socket accepted while the server is stopping is closed instead
        // of getting a thread.
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        connections_.emplace_back(fd, std::thread([this, fd] { serve(fd); }));
    }
}

// The peer's port is recorded with each request, so tests can tell which connection carried it.
void FakeSeafile::serve(int fd) {
    int remote_port = 0;
    {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) remote_port = ntohs(peer.sin_port);
    }
    {
        // Scoped so the TLS session is shut down and freed before the fd is closed below.
        Connection conn(fd, static_cast<SSL_CTX*>(tls_context_));
        while (conn.ok() && !stopping_.load()) {
            std::string head;
            if (!conn.read_head(head)) break;
            RecordedRequest r;
            r.remote_port = remote_port;
            std::size_t line_end = head.find("\r\n");
            std::string_view request_line(head.data(), line_end);
            std::size_t sp1 = request_line.find(' ');
            std::size_t sp2 = request_line.rfind(' ');
            // A request line with fewer than two spaces ends the connection without a reply.
            if (sp1 == std::string_view::npos || sp2 == sp1) break;
            r.method = std::string(request_line.substr(0, sp1));
            r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
            r.version = std::string(request_line.substr(sp2 + 1));
            auto q = r.target.find('?');
            r.path = r.target.substr(0, q);
            r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
            std::size_t pos = line_end + 2;
            // head ends with CRLFCRLF; stopping two bytes early skips the empty last line.
            while (pos < head.size() - 2) {
                std::size_t end = head.find("\r\n", pos);
                std::string_view line(head.data() + pos, end - pos);
                std::size_t colon = line.find(':');
                if (colon != std::string_view::npos)
                    r.headers.emplace_back(std::string(line.substr(0, colon)), trim_ows(line.substr(colon + 1)));
                pos = end + 2;
            }
            // A client that sent Expect: 100-continue gets the interim reply before its body is
            // read.
            if (iequals(r.header("Expect").value_or(""), "100-continue") &&
                !conn.write_all("HTTP/1.1 100 Continue\r\n\r\n"))
                break;
            bool body_ok = true;
            // Chunk sizes are hex, so "1a" means 26 bytes; stoul stops at a ';' extension. The
            // zero-size chunk ends the body, and trailer lines are read and dropped up to the
            // blank line.
            if (iequals(r.header("Transfer-Encoding").value_or(""), "chunked")) {
                while (body_ok) {
                    std::string size_line;
                    body_ok = conn.read_line(size_line);
                    std::size_t size = body_ok ? std::stoul(size_line, nullptr, 16) : 0;
                    if (size == 0) {
                        std::string trailer;
                        while (body_ok && conn.read_line(trailer) && !trailer.empty()) {
                        }
                        break;
                    }
                    std::string crlf;
                    body_ok = conn.read_exact(size, r.body) && conn.read_exact(2, crlf);
                }
            } else if (auto length = r.header("Content-Length")) {
                // A request with neither chunked encoding nor Content-Length has an empty body.
                body_ok = conn.read_exact(std::stoul(*length), r.body);
            }
            if (!body_ok) break;
            auto content_type = r.header("Content-Type").value_or("");
            if (content_type.rfind("multipart/form-data", 0) == 0) r.parts = parse_multipart(content_type, r.body);
            {
                // Logged before answer() so the log already holds a request whose reply is delayed
                // or held.
                std::lock_guard lock(mutex_);
                log_.push_back(r);
            }

            FakeReply reply = answer(r);
            wait_for(reply);
            // A reply that waited until shutdown is not sent.
            if (stopping_.load()) break;
            // 1xx, 204 and 304 replies get neither Content-Type, Content-Length nor a body.
            bool no_body = reply.status == 204 || reply.status == 304 || reply.status < 200;
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                              std::string(reason_phrase(reply.status)) + "\r\n";
            if (!no_body) {
                if (!reply.content_type.empty()) out += "Content-Type: " + reply.content_type + "\r\n";
                out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            }
            for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
            out += "\r\n";
            // cut_after truncates the body while Content-Length still states the full size, so the
            // client sees a transfer that breaks off.
            if (!no_body) out += reply.cut_after ? reply.body.substr(0, *reply.cut_after) : reply.body;
            if (!conn.write_all(out) || reply.cut_after) break;  // a cut reply drops the connection
            if (iequals(r.header("Connection").value_or(""), "close")) break;
        }
    }
    // The entry is marked -1 under the lock but kept, so the destructor can still join its thread
    // without shutting down a descriptor that is about to be closed.
    std::lock_guard lock(connections_mutex_);
    for (auto& entry : connections_) {
        if (entry.first == fd) {
            entry.first = -1;
            break;
        }
    }
    ::close(fd);
}

std::string FakeSeafile::base_url() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           options_.base_path;
}

std::string FakeSeafile::url(std::string_view relative) const { return base_url() + std::string(relative); }

ClientOptions FakeSeafile::client_options() const {
    ClientOptions o;
    o.ca_pem = pki_->ca_pem;
    return o;
}

// The test CA is used only when the caller gave no ca_pem of its own.
Result<ApiClient> FakeSeafile::make_client(std::string token, ClientOptions options) const {
    if (!options.ca_pem) options.ca_pem = pki_->ca_pem;
    return ApiClient::create(base_url(), std::move(token), options);
}

FakeSeafile& FakeSeafile::on(std::string method, std::string path, FakeReply reply) {
    // Each matching request gets a copy of the same reply.
    return on(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

FakeSeafile& FakeSeafile::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Routes are appended and answer() scans them newest first, so a later route for the same
    // method and path overrides an earlier one.
    routes_.push_back(Route{std::move(method), std::move(path), std::move(handler)});
    return *this;
}

// The calls share one counter and, from the last reply on, repeat the last one: with three
// replies, calls 1 to 3 get replies 0 to 2 and every later call gets reply 2.
FakeSeafile& FakeSeafile::on_sequence(std::string method, std::string path, std::vector<FakeReply> replies) {
    if (replies.empty()) throw std::invalid_argument("fake server: an empty reply sequence");
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    return on(std::move(method), std::move(path), [state, replies](const RecordedRequest&) {
        std::lock_guard lock(state->first);
        std::size_t i = std::min(state->second++, replies.size() - 1);
        return replies[i];
    });
}

FakeSeafile& FakeSeafile::fallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
    return *this;
}

FakeSeafile& FakeSeafile::server_info(std::string version, std::vector<std::string> features) {
    Json body = Json::object();
    body["version"] = std::move(version);
    body["encrypted_library_version"] = 4;
    body["features"] = features;
    return on("GET", "api2/server-info/", FakeReply::json(200, body));
}

FakeSeafile& FakeSeafile::admin_probe(int status) {
    Json body = Json::object();
    body["data"] = Json::array();
    body["total_count"] = 0;
    // 200 answers an empty user list; any other status answers that status with an error_msg body.
    return on("GET", "api/v2.1/admin/users/",
              status == 200 ? FakeReply::json(200, body) : FakeReply::error_msg(status, "Permission denied."));
}

FakeSeafile& FakeSeafile::account_info(std::string email) {
    Json body = Json::object();
    body["email"] = std::move(email);
    body["name"] = "Admin";
    body["is_staff"] = true;
    return on("GET", "api2/account/info/", FakeReply::json(200, body));
}

// A route whose path holds '?' is compared with the target (path and query) after the base path,
// and any other route with the path alone. Requests outside the base path match no route but can
// still reach fallback_.
FakeReply FakeSeafile::answer(const RecordedRequest& r) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        const std::string& base = options_.base_path;
        bool under_base = r.path.compare(0, base.size(), base) == 0;
        std::string rel_path = under_base ? r.path.substr(base.size()) : std::string();
        std::string rel_target = under_base ? r.target.substr(base.size()) : std::string();
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (!under_base || it->method != r.method) continue;
            bool with_query = it->path.find('?') != std::string::npos;
            if ((with_query ? rel_target : rel_path) == it->path) {
                handler = it->handler;
                break;
            }
        }
        if (!handler) handler = fallback_;
    }
    if (!handler) return FakeReply::error_msg(404, "no route in the fake server");
    // The handler runs after the lock is released, so a handler that itself takes mutex_, for
    // example through on() or requests(), does not block on it.
    return handler(r);
}

// The delay ends early when the server stops, and the hold gate is then waited on with the same
// stop flag.
void FakeSeafile::wait_for(const FakeReply& reply) {
    if (reply.delay.count() > 0) {
        std::unique_lock lock(stop_mutex_);
        stop_cv_.wait_for(lock, reply.delay, [this] { return stopping_.load(); });
    }
    if (reply.hold) reply.hold->wait(stopping_);
}

std::vector<RecordedRequest> FakeSeafile::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t FakeSeafile::request_count() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

// With an empty log this records a gtest failure and returns a default-constructed request.
RecordedRequest FakeSeafile::last_request() const {
    std::lock_guard lock(mutex_);
    if (log_.empty()) {
        ADD_FAILURE() << "the fake server has received no request";
        return {};
    }
    return log_.back();
}

void FakeSeafile::clear_requests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace palvoria::testing
