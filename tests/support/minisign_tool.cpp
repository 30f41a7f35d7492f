/*
 * Helpers for update-signing tests: a temporary directory removed with its contents, running a
 * child program, whole-file reads and writes, base64 through libsodium, and minisign key pairs and
 * signatures made by running the minisign program. Keys go into a directory the caller chooses,
 * and signatures are written next to the signed file and then read back.
 */
#include "support/minisign_tool.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PALVORIA_MINISIGN_PATH
// execv does not search PATH, so this bare default resolves against the working directory unless a
// full path is defined at build time.
#define PALVORIA_MINISIGN_PATH "minisign"
#endif

namespace palvoria::testing {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "palvoria-update-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the string's
    // buffer must be writable.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only stdin and stdout go to /dev/null; stderr stays inherited from the test.
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // Returns the exit status of a normal exit, or -1 when the child ended on a signal. A failed
    // execv shows up as 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string to_base64(std::string_view bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
    // The encoded length counts a terminating NUL. For example, 3 input bytes give 4 characters
    // plus the NUL, so 5, which is trimmed back to 4 below.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

MinisignKeyPair::MinisignKeyPair(const std::filesystem::path& dir) {
    static std::atomic<int> counter{0};
    // A process-wide counter gives each key pair its own file names, so several pairs can share
    // one directory.
    const std::string stem = "key" + std::to_string(counter++);
    public_path_ = dir / (stem + ".pub");
    secret_path_ = dir / (stem + ".key");
    if (run_program({PALVORIA_MINISIGN_PATH, "-G", "-W", "-p", public_path_.string(), "-s", secret_path_.string()}) != 0)
        throw std::runtime_error("minisign -G failed");
}

std::string MinisignKeyPair::sign(const std::filesystem::path& file, bool legacy,
                                  const std::string& trusted_comment) const {
    // Legacy and current signatures get different file names, so both can exist for the same file.
    // An empty trusted comment leaves out -t entirely.
    const auto sig_path = file.string() + (legacy ? ".Ed.minisig" : ".ED.minisig");
    std::vector<std::string> argv{PALVORIA_MINISIGN_PATH, "-S", "-s", secret_path_.string(), "-m", file.string(),
                                  "-x", sig_path};
    if (legacy) argv.push_back("-l");
    if (!trusted_comment.empty()) {
        argv.push_back("-t");
        argv.push_back(trusted_comment);
    }
    if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
    return read_file(sig_path);
}

}  // namespace palvoria::testing
