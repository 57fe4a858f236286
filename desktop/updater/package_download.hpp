// Downloading an update package: into a temporary file beside the executable (so that
// installing it is a rename within one folder), bounded in size and time, reporting its
// progress, and kept only when its signature verifies.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/expected.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/update_check.hpp"

namespace dw {

// What the progress channel hears: Started once the reply's headers are in (with the
// announced length, if any), Progress for every chunk written, Finished when the whole
// body has arrived (before the signature is checked).
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<std::uint64_t> content_length;  // Started
    std::uint64_t chunk_length = 0;               // Progress
    bool operator==(const DownloadEvent&) const = default;
};

using DownloadProgress = std::function<void(const DownloadEvent&)>;

// The message a page's progress channel gets: {"event":"Started","data":{"contentLength":N}}
// (null when unknown), {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
std::string download_event_json(const DownloadEvent& event);

struct DownloadLimits {
    std::uint64_t max_bytes = 512ull * 1024 * 1024;
    std::chrono::milliseconds total_timeout = std::chrono::minutes(15);
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
};

// A package that arrived whole and whose signature verified: a file beside the executable
// it is meant for. The file is removed when this is dropped, unless it was installed.
class DownloadedPackage {
public:
    DownloadedPackage(DownloadedPackage&& other) noexcept;
    DownloadedPackage& operator=(DownloadedPackage&& other) noexcept;
    DownloadedPackage(const DownloadedPackage&) = delete;
    DownloadedPackage& operator=(const DownloadedPackage&) = delete;
    ~DownloadedPackage();

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& executable() const { return executable_; }
    const std::string& version() const { return version_; }
    std::uint64_t size() const { return size_; }

    // The file is no longer removed when this is dropped (it has been renamed).
    void keep_file() { file_.clear(); }

private:
    friend Expected<DownloadedPackage, std::string> download_package(const AvailableUpdate&, const minisign::PublicKey&,
                                                                     const std::filesystem::path&,
                                                                     const DownloadLimits&, const DownloadProgress&);
    DownloadedPackage(std::filesystem::path file, std::filesystem::path executable, std::string version,
                      std::uint64_t size);
    void remove_file() noexcept;

    std::filesystem::path file_;
    std::filesystem::path executable_;
    std::string version_;
    std::uint64_t size_ = 0;
};

// The temporary files of downloads for `executable` are named after it, hidden:
// ".{name}.update.tmp.{process id}.{counter}".
std::string download_file_prefix(const std::filesystem::path& executable);

// Removes the downloads for `executable` that processes no longer running left beside it
// (a download killed mid-way holds up to the size limit); returns how many. For the
// program's start, and before every download.
std::size_t remove_stale_downloads(const std::filesystem::path& executable);

// Downloads the package of `update` next to `executable` and verifies it. A download
// left behind by a process that no longer runs is removed first. On any failure nothing
// of this download is left.
Expected<DownloadedPackage, std::string> download_package(const AvailableUpdate& update, const minisign::PublicKey& key,
                                                          const std::filesystem::path& executable,
                                                          const DownloadLimits& limits,
                                                          const DownloadProgress& progress);

}  // namespace dw
