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

}  // namespace palvoria::testing
