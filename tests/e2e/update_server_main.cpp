// palvoria-e2e-update-server: the fake update server of the end-to-end update
// test, as a program of its own.
//
//   palvoria-e2e-update-server --dir DIR --package FILE --version 1.2.1
//
// Makes a throwaway minisign key pair in DIR, signs FILE with it, and serves
// over HTTPS on 127.0.0.1 (a CA made for this run) the manifest at
// /palvoria-admin/latest.json and the package, paced so the download can be
// watched. Writes the CA to DIR/ca.pem, prints one JSON line
// {"endpoint", "pubkey", "ca"} and serves until its standard input closes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/json.h"
#include "support/fake_update_server.h"
#include "support/minisign_tool.h"
#include "updater/manifest.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: palvoria-e2e-update-server --dir DIR --package FILE --version VERSION\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace palvoria;
    std::string dir, package, version;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--package") == 0)
            package = argv[i + 1];
        else if (std::strcmp(argv[i], "--version") == 0)
            version = argv[i + 1];
        else
            return usage();
    }
    if (dir.empty() || package.empty() || version.empty()) return usage();

    try {
        testing::MinisignKeyPair keys(dir);
        const std::string signature = keys.sign(package, false, "palvoria-admin " + version);
        std::string bytes = testing::read_file(package);

        testing::FakeUpdateServer server;
        const std::string package_path = "/download/palvoria-admin-" + version;
        // About 60 pieces whatever the size, some 4 seconds in all.
        const std::size_t piece = std::max<std::size_t>(bytes.size() / 60, 64 * 1024);
        server.serve_paced(package_path, std::move(bytes), piece, std::chrono::milliseconds(70));

        Json manifest = Json::object();
        manifest["version"] = version;
        manifest["notes"] = "- Faster start\n- **Safer** updates";
        manifest["pub_date"] = "2025-05-01T10:00:00Z";
        manifest["notes_i18n"] = Json{{"en", "- Faster start\n- **Safer** updates"},
                                      {"hu", "- Gyorsabb indulás\n- **Biztonságosabb** frissítés"}};
        manifest["platforms"] = Json{{std::string(updater::current_platform_key()),
                                      Json{{"url", server.url(package_path)}, {"signature", testing::to_base64(signature)}}}};
        server.serve("/palvoria-admin/latest.json", manifest.dump(), 200, "application/json");

        const std::string ca_path = dir + "/ca.pem";
        testing::write_file(ca_path, server.ca_pem());
        Json ready = {{"endpoint", server.url("/palvoria-admin/latest.json")},
                      {"pubkey", keys.public_key_setting()},
                      {"ca", ca_path}};
        std::cout << ready.dump() << std::endl;

        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "palvoria-e2e-update-server: %s\n", e.what());
        return 1;
    }
}
