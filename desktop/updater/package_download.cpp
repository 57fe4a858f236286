#include "desktop/updater/package_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/diagnostic_text.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "core/json_write.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

namespace {

// How much of an error reply's body is kept for the message.
constexpr std::size_t kErrorBodyBytes = 1024;

std::string errno_text() { return std::strerror(errno); }

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The download's file while it is being written: closed, and removed unless kept.
class PartFile {
public:
    explicit PartFile(std::filesystem::path path)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode)) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        fd_.reset();
        if (!kept_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    // Flushed to the disk and closed; false with errno set when that failed.
    bool finish() {
        const bool synced = ::fsync(fd_.get()) == 0;
        const int err = errno;
        const bool closed = ::close(fd_.release()) == 0;
        if (!synced) errno = err;
        return synced && closed;
    }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    UniqueFd fd_;
    bool kept_ = false;
};

class PackageReceiver final : public BodyReceiver {
public:
    PackageReceiver(int fd, std::uint64_t max_bytes, const DownloadProgress& progress)
        : fd_(fd), max_bytes_(max_bytes), progress_(progress) {}

    bool on_headers(std::uint16_t status, std::optional<std::uint64_t> content_length) override {
        status_ = status;
        if (status != 200) return true;  // the body is read for the error message
        announced_ = content_length;
        if (content_length && *content_length > max_bytes_) return stop(too_large_text());
        if (progress_) progress_({DownloadEvent::Kind::Started, content_length, 0});
        return true;
    }

    bool on_data(std::span<const char> bytes) override {
        if (status_ != 200) {
            error_body_.append(bytes.data(), std::min(bytes.size(), kErrorBodyBytes - error_body_.size()));
            return error_body_.size() < kErrorBodyBytes;
        }
        if (bytes.size() > max_bytes_ - written_) return stop(too_large_text());
        if (!write_all(fd_, bytes.data(), bytes.size())) return stop("Cannot write the update package: " + errno_text());
        written_ += bytes.size();
        if (progress_) progress_({DownloadEvent::Kind::Progress, std::nullopt, bytes.size()});
        return true;
    }

    std::uint16_t status() const { return status_; }
    const std::string& error_body() const { return error_body_; }
    const std::optional<std::string>& stop_reason() const { return stop_reason_; }
    std::uint64_t written() const { return written_; }
    std::optional<std::uint64_t> announced() const { return announced_; }

private:
    bool stop(std::string reason) {
        stop_reason_ = std::move(reason);
        return false;
    }
    std::string too_large_text() const {
        return "Update package is larger than " + std::to_string(max_bytes_) + " bytes";
    }

    int fd_;
    std::uint64_t max_bytes_;
    const DownloadProgress& progress_;
    std::uint16_t status_ = 0;
    std::optional<std::uint64_t> announced_;
    std::uint64_t written_ = 0;
    std::string error_body_;
    std::optional<std::string> stop_reason_;
};

}  // namespace

std::string download_event_json(const DownloadEvent& event) {
    json::Ordered j;
    switch (event.kind) {
        case DownloadEvent::Kind::Started:
            j["event"] = "Started";
            j["data"]["contentLength"] = event.content_length ? json::Ordered(*event.content_length) : json::Ordered(nullptr);
            break;
        case DownloadEvent::Kind::Progress:
            j["event"] = "Progress";
            j["data"]["chunkLength"] = event.chunk_length;
            break;
        case DownloadEvent::Kind::Finished:
            j["event"] = "Finished";
            break;
    }
    return json::dump_compact(j);
}

DownloadedPackage::DownloadedPackage(std::filesystem::path file, std::filesystem::path executable, std::string version,
                                     std::uint64_t size)
    : file_(std::move(file)), executable_(std::move(executable)), version_(std::move(version)), size_(size) {}

DownloadedPackage::DownloadedPackage(DownloadedPackage&& other) noexcept
    : file_(std::exchange(other.file_, {})),
      executable_(std::move(other.executable_)),
      version_(std::move(other.version_)),
      size_(other.size_) {}

DownloadedPackage& DownloadedPackage::operator=(DownloadedPackage&& other) noexcept {
    if (this != &other) {
        remove_file();
        file_ = std::exchange(other.file_, {});
        executable_ = std::move(other.executable_);
        version_ = std::move(other.version_);
        size_ = other.size_;
    }
    return *this;
}

DownloadedPackage::~DownloadedPackage() { remove_file(); }

void DownloadedPackage::remove_file() noexcept {
    if (!file_.empty()) ::unlink(file_.c_str());
    file_.clear();
}

std::string download_file_prefix(const std::filesystem::path& executable) {
    return "." + executable.filename().string() + ".update.tmp.";
}

std::size_t remove_stale_downloads(const std::filesystem::path& executable) {
    if (executable.empty()) return 0;
    return remove_stale_temporary_files(executable.parent_path(), download_file_prefix(executable));
}

Expected<DownloadedPackage, std::string> download_package(const AvailableUpdate& update, const minisign::PublicKey& key,
                                                          const std::filesystem::path& executable,
                                                          const DownloadLimits& limits,
                                                          const DownloadProgress& progress) {
    const std::filesystem::path folder = executable.parent_path();
    (void)remove_stale_downloads(executable);
    PartFile part(temporary_file_path(folder / ("." + executable.filename().string() + ".update")));
    if (part.fd() < 0) return unexpected("Cannot create the update package beside the program: " + errno_text());

    HttpClient client(ClientConfig{limits.total_timeout, limits.connect_timeout});
    HttpRequest request;
    request.url = update.url;
    PackageReceiver receiver(part.fd(), limits.max_bytes, progress);
    auto reply = client.receive(request, receiver);
    if (!reply) return unexpected(fmt_sync_error(reply.error()));
    if (reply->status != 200)
        return unexpected(fmt_sync_error(SyncError::Server{one_line(receiver.error_body()), reply->status}));
    if (receiver.stop_reason()) return unexpected(*receiver.stop_reason());
    if (reply->body_error) return unexpected(fmt_sync_error(SyncError::Http{*reply->body_error, reply->body_failure}));
    if (receiver.announced() && *receiver.announced() != receiver.written())
        return unexpected(std::string("Update package arrived incomplete"));
    if (progress) progress({DownloadEvent::Kind::Finished, std::nullopt, 0});

    if (!part.finish()) return unexpected("Cannot write the update package: " + errno_text());
    if (auto verified = minisign::verify_file(update.signature, key, part.path()); !verified)
        return unexpected(std::move(verified).error());
    part.keep();
    return DownloadedPackage(part.path(), executable, update.version, receiver.written());
}

}  // namespace dw
