#include "support/fake_seafile.h"

#include <httplib.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "api/text.h"

namespace palvoria::testing {
namespace {

// Headers that cpp-httplib adds on its own; they never came over the wire.
bool is_synthetic_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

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
            int hi = i + 1 < s.size() ? hex(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hex(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                out.push_back('%');
                continue;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> out;
    if (s.empty()) return out;
    std::size_t pos = 0;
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

std::unique_ptr<httplib::Server> make_server(bool tls, const TestPki& pki) {
    if (!tls) return std::make_unique<httplib::Server>();
    BIO* cbio = BIO_new_mem_buf(pki.cert_pem.data(), static_cast<int>(pki.cert_pem.size()));
    BIO* kbio = BIO_new_mem_buf(pki.key_pem.data(), static_cast<int>(pki.key_pem.size()));
    X509* cert = cbio ? PEM_read_bio_X509(cbio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = kbio ? PEM_read_bio_PrivateKey(kbio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(cbio);
    BIO_free(kbio);
    if (!cert || !key) throw std::runtime_error("fake server: cannot load the test certificate");
    auto server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server->is_valid()) throw std::runtime_error("fake server: TLS setup failed");
    return server;
}

}  // namespace

// ---------------------------------------------------------------------------

void Gate::open() {
    {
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
    return open_;
}

bool RecordedRequest::has_header(std::string_view name) const { return header(name).has_value(); }

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::form() const { return parse_form(body); }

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

Reply Reply::json(int status, const Json& body) {
    Reply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

Reply Reply::status_only(int status) { return text(status, "", "text/plain"); }

Reply Reply::error_msg(int status, std::string message) {
    Json body = Json::object();
    body["error_msg"] = std::move(message);
    return json(status, body);
}

Reply Reply::redirect(int status, std::string location) {
    Reply r = text(status, "", "text/plain");
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply Reply::html(int status) {
    return text(status, "<!DOCTYPE html>\n<html><body>Page</body></html>\n", "text/html; charset=utf-8");
}

// ---------------------------------------------------------------------------

FakeSeafile::FakeSeafile() : FakeSeafile(Options{}) {}

FakeSeafile::FakeSeafile(Options options)
    : options_(std::move(options)), pki_(options_.pki ? options_.pki : &test_pki()) {
    if (options_.base_path.empty() || options_.base_path.front() != '/' || options_.base_path.back() != '/')
        throw std::invalid_argument("fake server: the base path begins and ends with \"/\"");
    server_ = make_server(options_.tls, *pki_);

    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.target = req.target;
        auto q = r.target.find('?');
        r.path = r.target.substr(0, q);
        r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
        r.version = req.version;
        r.remote_port = req.remote_port;
        for (const auto& [n, v] : req.headers)
            if (!is_synthetic_header(n)) r.headers.emplace_back(n, v);
        r.body = req.body;
        for (const auto& [name, f] : req.files) r.parts.push_back({f.name, f.filename, f.content_type, f.content});
        {
            std::lock_guard lock(mutex_);
            log_.push_back(r);
        }
        Reply reply = answer(r);
        wait_for(reply);
        res.status = reply.status;
        for (const auto& [n, v] : reply.headers) res.set_header(n, v);
        if (reply.cut_after) {
            auto body = std::make_shared<std::string>(reply.body);
            std::size_t cut = std::min(*reply.cut_after, body->size());
            res.set_content_provider(
                body->size(), reply.content_type,
                [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < cut) {
                        sink.write(body->data() + offset, cut - offset);
                        return true;
                    }
                    return false;  // drop the connection with the body unfinished
                });
        } else if (!reply.body.empty() || reply.status >= 200) {
            res.set_content(reply.body, reply.content_type);
        }
    };
    const std::string any = ".*";
    server_->Get(any, handle);
    server_->Post(any, handle);
    server_->Put(any, handle);
    server_->Delete(any, handle);
    server_->Patch(any, handle);
    server_->Options(any, handle);

    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
    // The socket listens from here on: connections wait in its backlog until
    // the accept loop runs, so no readiness wait is needed.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeSeafile::~FakeSeafile() {
    stopping_.store(true);
    stop_cv_.notify_all();
    // stop() before the accept loop started would be missed by it.
    while (!server_->is_running() && thread_.joinable()) std::this_thread::yield();
    server_->stop();
    if (thread_.joinable()) thread_.join();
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

Result<ApiClient> FakeSeafile::make_client(std::string token, ClientOptions options) const {
    if (!options.ca_pem) options.ca_pem = pki_->ca_pem;
    return ApiClient::create(base_url(), std::move(token), options);
}

FakeSeafile& FakeSeafile::on(std::string method, std::string path, Reply reply) {
    return on(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

FakeSeafile& FakeSeafile::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back(Route{std::move(method), std::move(path), std::move(handler)});
    return *this;
}

FakeSeafile& FakeSeafile::on_sequence(std::string method, std::string path, std::vector<Reply> replies) {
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
    return on("GET", "api2/server-info/", Reply::json(200, body));
}

FakeSeafile& FakeSeafile::admin_probe(int status) {
    Json body = Json::object();
    body["data"] = Json::array();
    body["total_count"] = 0;
    return on("GET", "api/v2.1/admin/users/",
              status == 200 ? Reply::json(200, body) : Reply::error_msg(status, "Permission denied."));
}

FakeSeafile& FakeSeafile::account_info(std::string email) {
    Json body = Json::object();
    body["email"] = std::move(email);
    body["name"] = "Admin";
    body["is_staff"] = true;
    return on("GET", "api2/account/info/", Reply::json(200, body));
}

Reply FakeSeafile::answer(const RecordedRequest& r) {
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
    if (!handler) return Reply::error_msg(404, "no route in the fake server");
    return handler(r);
}

void FakeSeafile::wait_for(const Reply& reply) {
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
