#pragma once
// A fake Synology NAS for tests: the FileStation web API under /webapi/ on the
// fake HTTPS server core (support/fake_seafile.h), over an in-memory tree.
//
//   FakeNas nas;                                  // test-CA certificate
//   FakeNas self({.pki = &self_signed});          // any other certificate
//   nas.add_account("admin", "pw");
//   nas.add_folder("/photo");
//   nas.add_file("/photo/a.jpg", "bytes", 1700000000);
//
// auth.cgi: 400 for a wrong account or password, 403 when a one-time code is
// required and none came, 404 for a wrong code; else a new session id (the
// next of set_sids(), then "sid-<n>").
// query.cgi: SYNO.FileStation.List's path (set_api_path; "" answers an error
// envelope).
// entry.cgi: List (list_share, list), CreateFolder, Rename, Delete, CopyMove
// (start, status: finished after move_polls() polls, -1 never), Download,
// Upload (multipart checks: part order, plain path, no content type on text
// parts; a violation answers code 990). A call whose _sid is not live
// answers 119; expire_sessions() ends every live session.
// fail_next(method, code) makes the next call of that method answer code.
// Routes set on server() take precedence over all of this.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_seafile.h"
#include "support/test_pki.h"

namespace palvoria::testing {

class FakeNas {
public:
    struct Options {
        const TestPki* pki = nullptr;  // default: test_pki()
    };

    FakeNas();
    explicit FakeNas(Options options);

    FakeSeafile& server() { return server_; }
    int port() const { return server_.port(); }
    const std::string& cert_pem() const { return pki_->cert_pem; }

    void add_account(std::string account, std::string password);
    void require_otp(std::string code);
    void set_sids(std::vector<std::string> sids);
    void set_api_path(std::string path);
    void expire_sessions();
    void fail_next(std::string method, std::uint32_t code);
    void set_move_polls(int polls);

    void add_folder(const std::string& path, std::int64_t mtime = 1700000000);
    void add_file(const std::string& path, std::string content, std::int64_t mtime = 1700000000);
    bool exists(const std::string& path) const;
    std::optional<std::string> content(const std::string& path) const;

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The requests whose query or body names this FileStation method.
    std::vector<RecordedRequest> calls(const std::string& method) const;
    std::size_t logins() const;

private:
    struct Node {
        bool dir = false;
        std::string content;
        std::int64_t mtime = 0;
    };
    struct Task {
        std::vector<std::string> paths;
        std::string dest;
        int polls_left = 0;
    };

    FakeReply handle(const RecordedRequest& r);
    FakeReply login(const RecordedRequest& r);
    FakeReply entry(const RecordedRequest& r);
    FakeReply list(const std::map<std::string, std::string>& p, bool shares);
    FakeReply upload(const RecordedRequest& r);
    std::vector<std::pair<std::string, const Node*>> children(const std::string& folder) const;
    void move_now(const Task& t);

    const TestPki* pki_;
    FakeSeafile server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> accounts_;
    std::optional<std::string> otp_;
    std::vector<std::string> next_sids_;
    int sid_counter_ = 0;
    std::set<std::string> live_;
    std::string api_path_ = "entry.cgi";
    std::map<std::string, std::vector<std::uint32_t>> failures_;
    int move_polls_ = 0;
    std::map<std::string, Task> tasks_;
    int task_counter_ = 0;
    std::map<std::string, Node> tree_;
};

}  // namespace palvoria::testing
