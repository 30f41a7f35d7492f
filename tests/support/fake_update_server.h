#pragma once
// A stand-in for the update server: HTTPS (or plain HTTP, for refusal tests)
// on 127.0.0.1 with a port of its own, a certificate from a CA made fresh for
// each server, a scriptable route table and a log of the requests it saw.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace palvoria::testing {

class FakeUpdateServer {
public:
    enum class Scheme { Https, Http };

    explicit FakeUpdateServer(Scheme scheme = Scheme::Https);
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    // PEM of the CA that signed the server's certificate (empty for Http).
    const std::string& ca_pem() const { return ca_pem_; }
    int port() const { return port_; }
    // "https://127.0.0.1:<port>" + path.
    std::string url(std::string_view path) const;

    // GET `path` answers `body` with a Content-Length.
    void serve(const std::string& path, std::string body, int status = 200,
               std::string content_type = "application/octet-stream");
    // GET `path` answers `body` chunked, so no length is announced.
    void serve_chunked(const std::string& path, std::string body);
    // GET `path` answers `body` with a Content-Length, `piece` bytes at a
    // time with `pause` between them, so a download takes a while to watch.
    void serve_paced(const std::string& path, std::string body, std::size_t piece, std::chrono::milliseconds pause);
    // GET `path` answers a redirect to `location`.
    void redirect(const std::string& path, std::string location, int status = 302);

    // Paths of the GET requests seen so far, in order.
    std::vector<std::string> requested_paths() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string ca_pem_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace palvoria::testing
