#pragma once
// A fake Seafile server for tests: HTTPS on 127.0.0.1 (an ephemeral port,
// a certificate from the test CA), a scriptable route table and a log of
// every request exactly as received. It serves until destroyed.
//
// It speaks HTTP/1.1 itself over OpenSSL (keep-alive, Content-Length and
// chunked bodies, 100-continue) rather than through an HTTP library, so
// that the log holds the bytes as sent: headers in their order, with their
// exact names and values (empty ones included, nothing percent-decoded).
//
//   FakeSeafile f;                                   // https://127.0.0.1:P/
//   FakeSeafile g({.base_path = "/sub/"});           // https://127.0.0.1:P/sub/
//   auto client = f.make_client("T").value();        // trusts the test CA
//
//   f.on("GET", "api2/server-info/", FakeReply::json(200, {{"version", "11.0.3"}}));
//   f.on("POST", "api/v2.1/admin/users/", [](const RecordedRequest& r) {
//       return FakeReply::json(201, {{"email", r.form_value("email").value_or("")}});
//   });
//   f.on_sequence("GET", "api2/account/info/", {FakeReply::status_only(500), FakeReply::json(200, {...})});
//
//   ... run the code under test ...
//   ASSERT_EQ(f.request_count(), 1u);
//   auto r = f.last_request();
//   EXPECT_EQ(r.target, "/sub/api2/server-info/");
//   EXPECT_EQ(r.header("Authorization"), "Token T");
//
// Route paths are relative to the base path, written as the client sends them
// (percent-encoded, no leading "/"), without the query: a route for
// "api/v2.1/admin/users/" answers "api/v2.1/admin/users/?per_page=1" too.
// A route path containing "?" matches the whole target instead. The latest
// route for a method and path wins. Unmatched requests get 404
// {"error_msg":"no route in the fake server"} and are logged like the rest.
//
// Canned replies can be delayed, held until a Gate opens, or cut off mid-body
// (a Content-Length larger than what is sent, then the connection closes).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/client.h"
#include "core/json.h"
#include "support/test_pki.h"

namespace palvoria::testing {

// Opened once by the test; replies that hold on it wait until then (or until
// the server stops).
class Gate {
public:
    void open();
    bool is_open() const;
    // Waits until open or `stop` is set; true when open.
    bool wait(const std::atomic<bool>& stop) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool open_ = false;
};

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string target;   // raw path and query, exactly as received
    std::string path;     // target up to "?", still encoded
    std::string query;    // after "?", still encoded
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;     // raw body (chunked bodies de-chunked)
    std::vector<RecordedPart> parts;  // multipart/form-data parts
    int remote_port = 0;  // the client's side of the connection

    bool has_header(std::string_view name) const;
    // The first header of that name (any case).
    std::optional<std::string> header(std::string_view name) const;
    // The body decoded as application/x-www-form-urlencoded.
    std::vector<std::pair<std::string, std::string>> form() const;
    std::optional<std::string> form_value(std::string_view name) const;
    // The query decoded like a form.
    std::optional<std::string> query_value(std::string_view name) const;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};   // wait before answering
    std::shared_ptr<Gate> hold;           // wait for this gate before answering
    std::optional<std::size_t> cut_after; // send only this many body bytes, then drop

    static FakeReply json(int status, const Json& body);
    static FakeReply text(int status, std::string body, std::string content_type = "text/plain");
    static FakeReply status_only(int status);
    // {"error_msg": message}
    static FakeReply error_msg(int status, std::string message);
    static FakeReply redirect(int status, std::string location);
    static FakeReply html(int status = 200);
};

using Handler = std::function<FakeReply(const RecordedRequest&)>;

class FakeSeafile {
public:
    struct Options {
        bool tls = true;
        std::string base_path = "/";  // begins and ends with "/"
        const TestPki* pki = nullptr; // default: test_pki()
    };

    FakeSeafile();
    explicit FakeSeafile(Options options);
    ~FakeSeafile();
    FakeSeafile(const FakeSeafile&) = delete;
    FakeSeafile& operator=(const FakeSeafile&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:P/sub/" (http:// without TLS).
    std::string base_url() const;
    // base_url() + relative.
    std::string url(std::string_view relative) const;
    const std::string& ca_pem() const { return pki_->ca_pem; }

    // Options that make a client trust this server (and nothing else).
    ClientOptions client_options() const;
    // A client for base_url() with `token`.
    Result<ApiClient> make_client(std::string token = "T", ClientOptions options = {}) const;

    FakeSeafile& on(std::string method, std::string path, FakeReply reply);
    FakeSeafile& on(std::string method, std::string path, Handler handler);
    // Successive replies; the last one repeats.
    FakeSeafile& on_sequence(std::string method, std::string path, std::vector<FakeReply> replies);
    // The reply for requests no route matches.
    FakeSeafile& fallback(Handler handler);

    // The session's three checks, as a recent server answers them.
    FakeSeafile& server_info(std::string version, std::vector<std::string> features = {});
    FakeSeafile& admin_probe(int status);
    FakeSeafile& account_info(std::string email);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    RecordedRequest last_request() const;  // fails the test when there is none
    void clear_requests();

private:
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };
    class Connection;
    FakeReply answer(const RecordedRequest& r);
    void wait_for(const FakeReply& reply);
    void accept_loop();
    void serve(int fd);

    Options options_;
    const TestPki* pki_;
    void* tls_context_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    std::thread accept_thread_;
    int port_ = 0;
    std::mutex connections_mutex_;
    std::vector<std::pair<int, std::thread>> connections_;

    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    Handler fallback_;
    std::vector<RecordedRequest> log_;

    std::atomic<bool> stopping_{false};
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
};

}  // namespace palvoria::testing
