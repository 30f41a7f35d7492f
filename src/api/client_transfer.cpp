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
#include "core/uuid.h"

namespace palvoria {

namespace cd = client_detail;

namespace {

std::string os_error_text(int err) {
    return fmt::format("{} (os error {})", std::generic_category().message(err), err);
}

// Writes the body of a 200 reply into a temporary file beside the target,
// and keeps any other reply's body in memory for its error text.
class DownloadSink : public cd::BodySink {
public:
    explicit DownloadSink(const std::filesystem::path& target) {
        auto dir = target.parent_path();
        if (dir.empty()) dir = ".";
        std::string name = sanitize_utf8(target.filename().string());
        temp_ = dir / fmt::format(".{}.{}.partial", name, Uuid::random_v4().to_string());
    }
    ~DownloadSink() override {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) std::remove(temp_.c_str());
    }
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    bool begin(long status) override {
        status_ = status;
        if (status != 200) return true;
        // A new file only: an existing name or a symbolic link planted there is refused.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error_ = AppError::LocalFileUnwritable(os_error_text(errno));
            return false;
        }
        created_ = true;
        return true;
    }

    bool write(const char* data, std::size_t size) override {
        if (status_ != 200) {
            error_body_.append(data, size);
            return true;
        }
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = AppError::LocalFileUnwritable(os_error_text(errno));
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

    // Closes the file and renames it over the target.
    Result<void> commit(const std::filesystem::path& target) {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return AppError::LocalFileUnwritable(os_error_text(errno));
        if (std::rename(temp_.c_str(), target.c_str()) != 0) {
            committed_ = true;  // the temporary file stays after a failed rename
            return AppError::LocalFileUnwritable(os_error_text(errno));
        }
        committed_ = true;
        return {};
    }

    const std::optional<AppError>& error() const { return error_; }
    const std::string& error_body() const { return error_body_; }

private:
    std::filesystem::path temp_;
    int fd_ = -1;
    long status_ = 0;
    bool created_ = false;
    bool committed_ = false;
    std::optional<AppError> error_;
    std::string error_body_;
};

}  // namespace

Result<std::shared_ptr<const UploadSource>> UploadSource::open(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return AppError::LocalFileUnreadable(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return AppError::LocalFileUnreadable(os_error_text(err));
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
    part.size = source->size();
    part.read = [cursor = std::make_shared<Cursor>(Cursor{std::move(source), 0})](char* buffer,
                                                                                  std::size_t room) {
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
    if (sink.error()) return *sink.error();
    if (out.body_error) return AppError::Network(out.body_error);
    if (out.status != 200)
        return AppError::ServerOperationFailed(file_server_error_text(sanitize_utf8(sink.error_body())));
    return sink.commit(target);
}

}  // namespace palvoria
