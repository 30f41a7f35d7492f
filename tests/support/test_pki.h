#pragma once
// Certificates for the fake HTTPS servers, made at test time: a CA and a
// server certificate for 127.0.0.1 and localhost signed by it (EC P-256).

#include <string>

namespace palvoria::testing {

struct TestPki {
    std::string ca_pem;      // trust this in the client under test
    std::string cert_pem;    // the server's certificate
    std::string key_pem;     // the server's private key
};

// One set per test process, made on first use.
const TestPki& test_pki();
// A fresh, unrelated set (a CA the client does not trust).
TestPki make_test_pki(const std::string& ca_name = "Palvoria Test CA");
// A self-signed server certificate for 127.0.0.1 and localhost, as a NAS
// ships it (ca_pem is the certificate itself).
TestPki make_self_signed_pki();
// "sha256//<base64>" of the certificate's SubjectPublicKeyInfo.
std::string public_key_pin(const std::string& cert_pem);

}  // namespace palvoria::testing
