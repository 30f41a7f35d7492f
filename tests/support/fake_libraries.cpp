/*
 * Runs two single-connection HTTPS servers on loopback for library download and upload tests, each
 * serving on a thread its constructor starts. Both use listen_tls for the TLS context and an
 * ephemeral listening socket, wait_readable for polling that notices the stop flag, and read_head
 * to split a request head from body bytes read along with it. Each destructor sets the stop flag
 * and joins the thread, and only then closes the socket and frees the context the thread was
 * using.
 */
#include "support/fake_libraries.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <string>
#include <stdexcept>

#include "support/test_pki.h"

namespace palvoria::testing {

namespace {

// A TLS context with the test certificate and a socket listening on
// 127.0.0.1 (an ephemeral port).
void listen_tls(void*& context, int& listen_fd, int& port) {
    // Ignoring SIGPIPE makes a write to a connection the client already closed fail with an error
    // instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    const TestPki& pki = test_pki();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    BIO* cbio = BIO_new_mem_buf(pki.cert_pem.data(), static_cast<int>(pki.cert_pem.size()));
    BIO* kbio = BIO_new_mem_buf(pki.key_pem.data(), static_cast<int>(pki.key_pem.size()));
    X509* cert = cbio ? PEM_read_bio_X509(cbio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = kbio ? PEM_read_bio_PrivateKey(kbio, nullptr, nullptr, nullptr) : nullptr;
    const bool ok = ctx && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The BIOs, certificate and key are freed on both paths; on success the context holds its own
    // references to the certificate and key.
    BIO_free(cbio);
    BIO_free(kbio);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("test file server: TLS setup failed");
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero so bind picks a free one; getsockname then writes the chosen port
    // back into addr.
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        SSL_CTX_free(ctx);
        throw std::runtime_error("test file server: cannot listen on 127.0.0.1");
    }
    context = ctx;
    listen_fd = fd;
    port = ntohs(addr.sin_port);
}

// Waits until `fd` is readable or `stopping` is set (checked every 50 ms).
bool wait_readable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        pollfd p{fd, POLLIN, 0};
        // Polling in 50 ms slices lets a destructor that sets stopping end the wait within about
        // that time, even when the client never sends anything.
        if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
}

// Reads up to the end of the request head; what follows it stays in `extra`.
bool read_head(SSL* ssl, int fd, const std::atomic<bool>& stopping, std::string& head, std::string& extra) {
    std::string data;
    char buf[4096];
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        // SSL_pending is checked first because TLS can already hold decrypted bytes that poll on
        // the socket cannot see.
        if (SSL_pending(ssl) == 0 && !wait_readable(fd, stopping)) return false;
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
    }
    // The head keeps its terminating blank line; if the first read held the head plus three body
    // bytes, extra holds those three bytes.
    head = data.substr(0, end + 4);
    extra = data.substr(end + 4);
    return true;
}

}  // namespace

StallingFileServer::StallingFileServer(std::size_t declared, std::size_t sent) : declared_(declared), sent_(sent) {
    listen_tls(tls_context_, listen_fd_, port_);
    thread_ = std::thread([this] { serve(); });
}

StallingFileServer::~StallingFileServer() {
    stopping_.store(true);
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::string StallingFileServer::url(const std::string& relative) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + relative;
}

void StallingFileServer::serve() {
    // Only one connection is ever accepted; if stopping is set before a client connects, the
    // thread just returns.
    if (!wait_readable(listen_fd_, stopping_)) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
    SSL_set_fd(ssl, fd);
    std::string head, extra;
    if (SSL_accept(ssl) == 1 && read_head(ssl, fd, stopping_, head, extra)) {
        // requested_ is set only after a full head arrives, so a handshake without a request
        // leaves it false.
        requested_.store(true);
        std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(declared_) + "\r\n\r\n" + std::string(sent_, 'p');
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
        // Silence until the test is over (the client gives up first).
        while (wait_readable(fd, stopping_)) {
            char sink[256];
            if (SSL_read(ssl, sink, sizeof sink) <= 0) break;  // the client hung up
        }
    }
    SSL_free(ssl);
    ::close(fd);
}

CountingUploadServer::CountingUploadServer(std::string name) : name_(std::move(name)) {
    listen_tls(tls_context_, listen_fd_, port_);
    thread_ = std::thread([this] { serve(); });
}

CountingUploadServer::~CountingUploadServer() {
    stopping_.store(true);
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::string CountingUploadServer::url(const std::string& relative) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + relative;
}

std::string CountingUploadServer::head() const {
    std::lock_guard lock(mutex_);
    return head_;
}

void CountingUploadServer::serve() {
    if (!wait_readable(listen_fd_, stopping_)) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
    SSL_set_fd(ssl, fd);
    std::string head, extra;
    if (SSL_accept(ssl) == 1 && read_head(ssl, fd, stopping_, head, extra)) {
        {
            std::lock_guard lock(mutex_);
            head_ = head;
        }
        std::size_t length = 0;
        std::string lower = head;
        // The head is lowercased so the Content-Length header matches in any letter case; the
        // searched text is 17 characters long, so the value starts right after it and stoull skips
        // the leading space.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::stoull(lower.substr(at + 17));
        // Body bytes already read with the head count first: with a Content-Length of 1000 and 200
        // such bytes, the loop reads about 800 more. Without the header, length stays 0 and
        // nothing more is read.
        std::size_t got = extra.size();
        char buf[16384];
        while (got < length) {
            if (SSL_pending(ssl) == 0 && !wait_readable(fd, stopping_)) break;
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        body_bytes_.store(got);
        const std::string body = "[{\"name\":\"" + name_ + "\",\"size\":" + std::to_string(got) + "}]";
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace palvoria::testing
