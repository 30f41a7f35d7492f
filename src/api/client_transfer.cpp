// File transfers to the links the server issues: multipart upload and
// streamed download.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "api/client.h"
#include "api/client_curl.h"
#include "api/text.h"
#include "core/file_replace.h"
#include "core/uuid.h"

namespace palvoria {

namespace cd = client_detail;

namespace {

// Writes the body of a 200 reply to the file; any other reply's body is kept
// for its error text.
class DownloadSink : public cd::TempFileSink {
public:
    using TempFileSink::TempFileSink;
    // Only a 200 reply opens the temporary file. For any other status, start(false) opens nothing
    // and write collects the body in error_body_ instead.
    bool begin(long status) override { return start(status == 200); }
};

}  // namespace

namespace client_detail {

std::string os_error_text(int err) {
    // Formats an errno value as its generic-category message, followed by the number in
    // parentheses.
    return fmt::format("{} (os error {})", std::generic_category().message(err), err);
}

// The temporary file sits in the target's own directory, or in the current directory when the path
// has none, which is the directory commit replaces into. The dot prefix and the random v4 UUID
// keep the name distinct, so dir/a.txt gives dir/.a.txt.<uuid>.partial.
TempFileSink::TempFileSink(const std::filesystem::path& target) {
    auto dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = sanitize_utf8(target.filename().string());
    temp_ = dir / fmt::format(".{}.{}.partial", name, Uuid::random_v4().to_string());
}

// Unlinks the temporary file only if start created it and commit has not taken it over. A download
// that fails or gets a non-200 reply therefore leaves no partial file behind.
TempFileSink::~TempFileSink() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !keep_) ::unlink(temp_.c_str());
}

bool TempFileSink::start(bool to_file) {
    is_file_ = to_file;
    if (!to_file) return true;
    // O_EXCL together with O_NOFOLLOW makes the open fail rather than reuse an existing file or
    // follow a symlink at the temporary name. On failure, created_ stays false, so the destructor
    // unlinks nothing.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = AppError::LocalFileUnwritable(cd::os_error_text(errno));
        return false;
    }
    created_ = true;
    return true;
}

bool TempFileSink::write(const char* data, std::size_t size) {
    if (!is_file_) {
        error_body_.append(data, size);
        return true;
    }
    // ::write may write fewer bytes than asked, so the loop goes on until every byte is written.
    // EINTR repeats the same call, and a zero-byte write counts as failure so that the loop cannot
    // spin.
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = AppError::LocalFileUnwritable(cd::os_error_text(errno));
            return false;
        }
        if (n == 0) {
            error_ = AppError::LocalFileUnwritable("failed to write whole buffer");
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Result<void> TempFileSink::commit(const std::filesystem::path& target) {
    const int fd = fd_;
    // fd_ is set to -1 so the destructor does not close the descriptor that is passed on to
    // replace_with_temp. A nonzero return from replace_with_temp is treated as an errno value.
    fd_ = -1;
    keep_ = true;  // from here on the temporary name is replace_with_temp's
    if (const int err = replace_with_temp(fd, temp_, target); err != 0)
        return AppError::LocalFileUnwritable(cd::os_error_text(err));
    return {};
}

}  // namespace client_detail

// fstat runs on the descriptor just opened, not on the path, so the check applies to the very file
// that will be read. Anything but a regular file is closed and refused, and the size recorded here
// is the size the upload later declares.
Result<std::shared_ptr<const UploadSource>> UploadSource::open(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return AppError::LocalFileUnreadable(cd::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before ::close, which may change it.
        const int err = errno;
        ::close(fd);
        return AppError::LocalFileUnreadable(cd::os_error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return AppError::LocalFileUnreadable("not a regular file");
    }
    return std::shared_ptr<const UploadSource>(new UploadSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

UploadSource::~UploadSource() {
    if (fd_ >= 0) ::close(fd_);
}

MultipartForm& MultipartForm::text(std::string name, std::string value) {
    Part part;
    part.name = std::move(name);
    part.value = std::move(value);
    parts.push_back(std::move(part));
    return *this;
}

// Only records the path and the file name; the file is not opened or checked here.
MultipartForm& MultipartForm::file(std::string name, std::filesystem::path path, std::string filename) {
    Part part;
    part.name = std::move(name);
    part.file = std::move(path);
    part.filename = std::move(filename);
    parts.push_back(std::move(part));
    return *this;
}

MultipartForm& MultipartForm::file(std::string name, std::shared_ptr<const UploadSource> source,
                                   std::string filename) {
    struct Cursor {
        std::shared_ptr<const UploadSource> source;
        std::uint64_t offset = 0;
    };
    Part part;
    part.name = std::move(name);
    part.filename = std::move(filename);
    // The part's size is the size seen when the source was opened. The read callback streams
    // through a shared cursor that owns the source, so its descriptor stays open as long as the
    // callback exists.
    part.size = source->size();
    part.read = [cursor = std::make_shared<Cursor>(Cursor{std::move(source), 0})](char* buffer,
                                                                                  std::size_t room) {
        // Each call reads at most 4096 bytes with pread at the cursor's own offset, so the
        // descriptor's file position is never used. A return of 0 means end of file, and a read
        // error returns the all-ones size_t.
        const std::size_t want = std::min<std::size_t>(room, 4096);
        for (;;) {
            ssize_t n = ::pread(cursor->source->fd(), buffer, want, static_cast<off_t>(cursor->offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return static_cast<std::size_t>(-1);
            cursor->offset += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
    };
    parts.push_back(std::move(part));
    return *this;
}

Result<Reply> api_upload_multipart(const ApiClient& client, std::string_view url, const MultipartForm& form) {
    // The URL is parsed only so that a malformed one is refused before any request is made. The
    // whole reply body is collected in memory and handed to to_reply.
    auto parsed = cd::parse_url(url);
    if (auto* msg = std::get_if<std::string>(&parsed))
        return AppError::Network(cd::network_error("builder error", *msg));
    cd::Exchange ex;
    ex.method = "POST";
    ex.url = std::string(url);
    ex.header_lines.push_back("Accept: application/json");
    ex.multipart = &form;
    cd::MemorySink sink;
    PALVORIA_TRY(cd::Outcome out, cd::perform(*client.transfer_http, std::move(ex), sink));
    return cd::to_reply(std::move(out), std::move(sink.body));
}

Result<void> api_download_to_file(const ApiClient& client, std::string_view url,
                                  const std::filesystem::path& target) {
    auto parsed = cd::parse_url(url);
    if (auto* msg = std::get_if<std::string>(&parsed))
        return AppError::Network(cd::network_error("builder error", *msg));
    cd::Exchange ex;
    ex.method = "GET";
    ex.url = std::string(url);
    DownloadSink sink(target);
    PALVORIA_TRY(cd::Outcome out, cd::perform(*client.transfer_http, std::move(ex), sink));
    // The checks run in order: a sink error from creating or writing the file, then an error while
    // receiving the body, then a non-200 status whose kept body becomes the message. Only then is
    // the temporary file moved over the target. On every early return, the sink's destructor
    // removes the temporary file.
    if (sink.error()) return *sink.error();
    if (out.body_error) return AppError::Network(out.body_error);
    if (out.status != 200)
        return AppError::ServerOperationFailed(file_server_error_text(sanitize_utf8(sink.error_body())));
    return sink.commit(target);
}

}  // namespace palvoria
