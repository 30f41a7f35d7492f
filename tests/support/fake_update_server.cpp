#include "support/fake_update_server.h"
#include "support/test_pki.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace palvoria::testing {
namespace {

// One deleter type, with an overload per OpenSSL type, shared by the three unique_ptr aliases
// below.
struct OpenSslFree {
    void operator()(X509* x) const noexcept { X509_free(x); }
    void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
    void operator()(BIO* b) const noexcept { BIO_free(b); }
};
using CertPtr = std::unique_ptr<X509, OpenSslFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS set-up failed: ") + what);
}

// A read-only memory BIO that reads the string's bytes in place, so the string must outlive the
// BIO.
BioPtr pem_bio(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    require(bio != nullptr, "PEM buffer");
    return bio;
}

}  // namespace

struct FakeUpdateServer::Impl {
    using Handler = std::function<void(httplib::Response&)>;

    std::unique_ptr<httplib::Server> server;
    mutable std::mutex mutex;
    std::map<std::string, Handler> routes;
    std::vector<std::string> paths;
    std::atomic<bool> loop_ended{false};

    // One catch-all route, so the table can change while the server runs.
    void dispatch(const httplib::Request& req, httplib::Response& res) {
        // The handler is copied out under the lock and run after the lock is released, so a slow
        // paced reply neither blocks route changes nor holds up other requests. Unmatched paths
        // are logged as well.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            paths.push_back(req.path);
            auto it = routes.find(req.path);
            if (it != routes.end()) handler = it->second;
        }
        if (handler) {
            handler(res);
        } else {
            res.status = 404;
            res.set_content("not found", "text/plain");
        }
    }

    void route(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex);
        // A later route for the same path replaces the earlier one.
        routes[path] = std::move(handler);
    }
};

FakeUpdateServer::FakeUpdateServer(Scheme scheme) : impl_(std::make_unique<Impl>()) {
    if (scheme == Scheme::Https) {
        // A CA of its own per server, so one server's CA never vouches for another.
        TestPki pki = make_test_pki("Palvoria test CA");
        CertPtr leaf(PEM_read_bio_X509(pem_bio(pki.cert_pem).get(), nullptr, nullptr, nullptr));
        KeyPtr leaf_key(PEM_read_bio_PrivateKey(pem_bio(pki.key_pem).get(), nullptr, nullptr, nullptr));
        require(leaf && leaf_key, "server certificate");
        ca_pem_ = pki.ca_pem;
        // The server's SSL context takes its own references.
        impl_->server = std::make_unique<httplib::SSLServer>(leaf.get(), leaf_key.get());
        require(static_cast<httplib::SSLServer&>(*impl_->server).is_valid(), "TLS server");
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    // The pattern matches any path, but only GET requests are routed to dispatch.
    impl_->server->Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->dispatch(req, res);
    });
    // Returns the chosen ephemeral port, or a negative value when binding fails.
    port_ = impl_->server->bind_to_any_port("127.0.0.1");
    require(port_ > 0, "bind");
    thread_ = std::thread([impl = impl_.get()] {
        impl->server->listen_after_bind();
        // Set whenever listen_after_bind returns, whether it failed at once or was stopped, so the
        // wait below cannot spin forever.
        impl->loop_ended = true;
    });
    // stop() is a no-op until the accept loop runs, so wait for it here.
    while (!impl_->server->is_running() && !impl_->loop_ended) std::this_thread::yield();
    require(!impl_->loop_ended, "listen");
}

FakeUpdateServer::~FakeUpdateServer() {
    // stop() makes listen_after_bind return, which lets the thread finish before it is joined.
    impl_->server->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeUpdateServer::url(std::string_view path) const {
    // The scheme follows ca_pem_, which only the Https branch of the constructor fills.
    return std::string(ca_pem_.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

void FakeUpdateServer::serve(const std::string& path, std::string body, int status, std::string content_type) {
    impl_->route(path, [body = std::move(body), status, content_type = std::move(content_type)](httplib::Response& res) {
        res.status = status;
        res.set_content(body, content_type.c_str());
    });
}

void FakeUpdateServer::serve_chunked(const std::string& path, std::string body) {
    auto shared = std::make_shared<std::string>(std::move(body));
    impl_->route(path, [shared](httplib::Response& res) {
        // httplib passes the offset of the bytes sent so far. A 10000-byte body goes out as 4096,
        // 4096 and 1808 bytes, and the next call ends the stream with done().
        res.set_chunked_content_provider("application/octet-stream", [shared](std::size_t offset, httplib::DataSink& sink) {
            constexpr std::size_t kPiece = 4096;
            if (offset < shared->size()) {
                sink.write(shared->data() + offset, std::min(kPiece, shared->size() - offset));
            } else {
                sink.done();
            }
            return true;
        });
    });
}

void FakeUpdateServer::serve_paced(const std::string& path, std::string body, std::size_t piece,
                                   std::chrono::milliseconds pause) {
    auto shared = std::make_shared<std::string>(std::move(body));
    impl_->route(path, [shared, piece, pause](httplib::Response& res) {
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared, piece, pause](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     // There is no pause before the first piece. A 10-byte body
                                     // with piece 4 is sent as 4, 4 and 2 bytes, with a pause
                                     // before the second and third.
                                     if (offset > 0) std::this_thread::sleep_for(pause);
                                     return sink.write(shared->data() + offset, std::min(piece, length));
                                 });
    });
}

void FakeUpdateServer::redirect(const std::string& path, std::string location, int status) {
    impl_->route(path, [location = std::move(location), status](httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
        res.set_content("moved", "text/plain");
    });
}

std::vector<std::string> FakeUpdateServer::requested_paths() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy taken under the lock, so the caller can read it while requests continue.
    return impl_->paths;
}

}  // namespace palvoria::testing
