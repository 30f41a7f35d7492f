#include "support/fake_update_server.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace palvoria::testing {
namespace {

struct X509Free {
    void operator()(X509* x) const noexcept { X509_free(x); }
    void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
    void operator()(BIO* b) const noexcept { BIO_free(b); }
    void operator()(X509_EXTENSION* e) const noexcept { X509_EXTENSION_free(e); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, X509Free>;
using BioPtr = std::unique_ptr<BIO, X509Free>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, X509Free>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS set-up failed: ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    require(ext != nullptr, "extension");
    require(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

CertPtr new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate");
    X509* c = cert.get();
    require(X509_set_version(c, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1, "serial");
    require(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr, "not before");
    require(X509_gmtime_adj(X509_getm_notAfter(c), 24L * 3600L) != nullptr, "not after");
    require(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                                       -1, -1, 0) == 1,
            "subject");
    X509* signer = issuer ? issuer : c;
    require(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
    if (issuer) {
        add_ext(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(c, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(c, signer, NID_ext_key_usage, "serverAuth");
        add_ext(c, signer, NID_subject_alt_name, "IP:127.0.0.1");
        add_ext(c, signer, NID_authority_key_identifier, "keyid");
    } else {
        add_ext(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(c, signer, NID_subject_key_identifier, "hash");
    }
    require(X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
    return cert;
}

std::string to_pem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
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
        routes[path] = std::move(handler);
    }
};

FakeUpdateServer::FakeUpdateServer(Scheme scheme) : impl_(std::make_unique<Impl>()) {
    if (scheme == Scheme::Https) {
        auto ca_key = new_key();
        auto ca = new_cert(ca_key.get(), "Palvoria test CA", nullptr, nullptr, 1);
        auto leaf_key = new_key();
        auto leaf = new_cert(leaf_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
        ca_pem_ = to_pem(ca.get());
        // The server's SSL context takes its own references.
        impl_->server = std::make_unique<httplib::SSLServer>(leaf.get(), leaf_key.get());
        require(static_cast<httplib::SSLServer&>(*impl_->server).is_valid(), "TLS server");
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    impl_->server->Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->dispatch(req, res);
    });
    port_ = impl_->server->bind_to_any_port("127.0.0.1");
    require(port_ > 0, "bind");
    thread_ = std::thread([impl = impl_.get()] {
        impl->server->listen_after_bind();
        impl->loop_ended = true;
    });
    // stop() is a no-op until the accept loop runs, so wait for it here.
    while (!impl_->server->is_running() && !impl_->loop_ended) std::this_thread::yield();
    require(!impl_->loop_ended, "listen");
}

FakeUpdateServer::~FakeUpdateServer() {
    impl_->server->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeUpdateServer::url(std::string_view path) const {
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
    return impl_->paths;
}

}  // namespace palvoria::testing
