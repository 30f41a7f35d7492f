#pragma once
// Helpers for the library tests beside the fake Seafile server.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace palvoria::testing {

// A file server that stalls mid-body: HTTPS on 127.0.0.1 with the test
// certificate; it answers one request with 200, a Content-Length of
// `declared` bytes and only the first `sent` of them, then keeps the
// connection open and silent until destroyed.
class StallingFileServer {
public:
    StallingFileServer(std::size_t declared, std::size_t sent);
    ~StallingFileServer();
    StallingFileServer(const StallingFileServer&) = delete;
    StallingFileServer& operator=(const StallingFileServer&) = delete;

    // "https://127.0.0.1:P/" + relative.
    std::string url(const std::string& relative) const;
    // Whether a request line arrived.
    bool requested() const { return requested_.load(); }

private:
    void serve();

    std::size_t declared_;
    std::size_t sent_;
    int listen_fd_ = -1;
    int port_ = 0;
    void* tls_context_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> requested_{false};
    std::thread thread_;
};

// An upload link that reads a multipart POST without keeping it: it counts
// the body's bytes, remembers the request head, and answers 200 with
// [{"name": name, "size": counted}]. Serves one request.
class CountingUploadServer {
public:
    explicit CountingUploadServer(std::string name);
    ~CountingUploadServer();
    CountingUploadServer(const CountingUploadServer&) = delete;
    CountingUploadServer& operator=(const CountingUploadServer&) = delete;

    std::string url(const std::string& relative) const;
    // After the request: its head (request line and headers) and body size.
    std::string head() const;
    std::size_t body_bytes() const { return body_bytes_.load(); }

private:
    void serve();

    std::string name_;
    int listen_fd_ = -1;
    int port_ = 0;
    void* tls_context_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> body_bytes_{0};
    mutable std::mutex mutex_;
    std::string head_;
    std::thread thread_;
};

}  // namespace palvoria::testing
