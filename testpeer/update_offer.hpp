// The update the peer offers: the manifest at GET /v1/updates/{target}/{arch}/{version}
// (204 while there is none) and the package's bytes at GET /v1/updates/package. The peer
// offers it to every target, architecture and version; judging it is the client's work.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace dw::testpeer {

inline constexpr std::string_view kUpdatePackagePath = "/v1/updates/package";

struct UpdateOffer {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string signature;  // the minisign signature file's text
    std::string package;    // the bytes served at kUpdatePackagePath
    // The manifest's `url`; none: the peer's own package address.
    std::optional<std::string> url;
};

class UpdateShelf {
public:
    void set(UpdateOffer offer);
    void clear();
    std::optional<UpdateOffer> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<UpdateOffer> offer_;
};

}  // namespace dw::testpeer
