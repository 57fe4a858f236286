// The updater's shell operations as the pages call them through the bridge, with the
// handles the page holds between them.
//
//   "updater.check" {}
//       -> null when there is no newer release, else the update's handle:
//          {"rid": N, "currentVersion": "0.1.7", "version": "0.1.8", "notes": text or null,
//           "pubDate": text or null}
//   "updater.download" {"rid": N, "onEvent": {"channel": C}}
//       -> the downloaded package's handle P (a number); channel C of the calling page
//          hears the messages of download_event_json while it runs
//   "updater.install" {"rid": N, "packageRid": P} -> null
//   "updater.download_and_install" {"rid": N, "onEvent": {"channel": C}} -> null
//   "resources.close" {"rid": N} -> null: drops an update's or a package's handle
//
// Failures are the updater's error texts. Handles are numbers the page cannot guess its
// way around: an unknown one is an error. The newest 8 updates and the newest downloaded
// package are kept; an older package's file goes when a newer download has arrived.
// Every call blocks on the network or the disk: the shell makes it on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "desktop/updater/updater.hpp"

namespace dw {

class UpdaterOperations {
public:
    // Sends one message to a channel of the calling page (the page's callback number C).
    using ChannelSend = std::function<void(std::uint64_t channel, const std::string& message_json)>;

    explicit UpdaterOperations(Updater& updater);

    // True for the operation names above.
    static bool handles(std::string_view operation);

    // The reply's JSON text or the error text; `send` reaches the caller's channels.
    Expected<std::string, std::string> call(std::string_view operation, std::string_view args_json,
                                            const ChannelSend& send = {});

private:
    Expected<std::string, std::string> check();
    Expected<std::string, std::string> download(std::uint64_t rid, DownloadProgress progress);
    Expected<std::string, std::string> install(std::uint64_t rid, std::uint64_t package_rid);
    Expected<std::string, std::string> download_and_install(std::uint64_t rid, DownloadProgress progress);
    Expected<std::string, std::string> close(std::uint64_t rid);

    std::shared_ptr<const AvailableUpdate> update_of(std::uint64_t rid);

    Updater& updater_;
    std::mutex mutex_;
    std::uint64_t next_rid_ = 1;
    std::map<std::uint64_t, std::shared_ptr<const AvailableUpdate>> updates_;
    std::map<std::uint64_t, std::shared_ptr<DownloadedPackage>> packages_;
};

}  // namespace dw
