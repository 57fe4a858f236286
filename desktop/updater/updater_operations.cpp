#include "desktop/updater/updater_operations.hpp"

#include <array>
#include <utility>

#include "core/json.hpp"
#include "core/json_write.hpp"

namespace dw {

namespace {

constexpr std::size_t kKeptUpdates = 8;
constexpr std::size_t kKeptPackages = 1;

constexpr std::array<std::string_view, 5> kOperations{"updater.check", "updater.download", "updater.install",
                                                      "updater.download_and_install", "resources.close"};

Expected<std::uint64_t, std::string> handle_arg(const json::Value& args, std::string_view key,
                                                std::string_view operation) {
    const json::Value* v = args.find(key);
    if (!v || v->kind != json::Value::Kind::Unsigned)
        return unexpected(std::string(operation) + " needs `" + std::string(key) + "`, a handle number");
    return v->unsigned_;
}

Expected<std::uint64_t, std::string> channel_arg(const json::Value& args, std::string_view operation) {
    const json::Value* v = args.find("onEvent");
    if (!v || !v->is_object()) return unexpected(std::string(operation) + " needs `onEvent`, a channel");
    return handle_arg(*v, "channel", operation);
}

DownloadProgress progress_to(const UpdaterOperations::ChannelSend& send, std::uint64_t channel) {
    return [send, channel](const DownloadEvent& event) {
        if (send) send(channel, download_event_json(event));
    };
}

template <class Map>
void keep_newest(Map& map, std::size_t count) {
    while (map.size() > count) map.erase(map.begin());
}

}  // namespace

UpdaterOperations::UpdaterOperations(Updater& updater) : updater_(updater) {}

bool UpdaterOperations::handles(std::string_view operation) {
    for (auto name : kOperations)
        if (name == operation) return true;
    return false;
}

Expected<std::string, std::string> UpdaterOperations::call(std::string_view operation, std::string_view args_json,
                                                           const ChannelSend& send) {
    auto args = json::parse(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args) return unexpected(std::string(operation) + ": " + args.error().to_string());
    if (operation == "updater.check") return check();
    auto rid = handle_arg(*args, "rid", operation);
    if (!rid) return unexpected(rid.error());
    if (operation == "resources.close") return close(*rid);
    if (operation == "updater.install") {
        auto package = handle_arg(*args, "packageRid", operation);
        if (!package) return unexpected(package.error());
        return install(*rid, *package);
    }
    auto channel = channel_arg(*args, operation);
    if (!channel) return unexpected(channel.error());
    if (operation == "updater.download") return download(*rid, progress_to(send, *channel));
    if (operation == "updater.download_and_install") return download_and_install(*rid, progress_to(send, *channel));
    return unexpected(std::string(operation) + " is not an updater operation");
}

Expected<std::string, std::string> UpdaterOperations::check() {
    auto found = updater_.check();
    if (!found) return unexpected(std::move(found).error());
    if (!*found) return std::string("null");
    auto update = std::make_shared<const AvailableUpdate>(std::move(**found));
    std::uint64_t rid = 0;
    {
        std::lock_guard lock(mutex_);
        rid = next_rid_++;
        updates_[rid] = update;
        keep_newest(updates_, kKeptUpdates);
    }
    json::Ordered j;
    j["rid"] = rid;
    j["currentVersion"] = update->current_version;
    j["version"] = update->version;
    j["notes"] = update->notes ? json::Ordered(*update->notes) : json::Ordered(nullptr);
    j["pubDate"] = update->pub_date ? json::Ordered(*update->pub_date) : json::Ordered(nullptr);
    return json::dump_compact(j);
}

std::shared_ptr<const AvailableUpdate> UpdaterOperations::update_of(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = updates_.find(rid);
    return it == updates_.end() ? nullptr : it->second;
}

Expected<std::string, std::string> UpdaterOperations::download(std::uint64_t rid, DownloadProgress progress) {
    auto update = update_of(rid);
    if (!update) return unexpected(std::string("No such update"));
    auto package = updater_.download(*update, progress);
    if (!package) return unexpected(std::move(package).error());
    auto kept = std::make_shared<DownloadedPackage>(std::move(*package));
    std::uint64_t package_rid = 0;
    {
        std::lock_guard lock(mutex_);
        package_rid = next_rid_++;
        packages_[package_rid] = std::move(kept);
        keep_newest(packages_, kKeptPackages);
    }
    return std::to_string(package_rid);
}

Expected<std::string, std::string> UpdaterOperations::install(std::uint64_t rid, std::uint64_t package_rid) {
    auto update = update_of(rid);
    std::shared_ptr<DownloadedPackage> package;
    {
        std::lock_guard lock(mutex_);
        if (auto it = packages_.find(package_rid); it != packages_.end()) package = it->second;
    }
    if (!update) return unexpected(std::string("No such update"));
    if (!package || package->version() != update->version)
        return unexpected(std::string("No downloaded package for this update"));
    if (auto installed = updater_.install(*package); !installed) return unexpected(std::move(installed).error());
    std::lock_guard lock(mutex_);
    packages_.erase(package_rid);
    return std::string("null");
}

Expected<std::string, std::string> UpdaterOperations::download_and_install(std::uint64_t rid,
                                                                           DownloadProgress progress) {
    auto update = update_of(rid);
    if (!update) return unexpected(std::string("No such update"));
    if (auto done = updater_.download_and_install(*update, progress); !done)
        return unexpected(std::move(done).error());
    return std::string("null");
}

Expected<std::string, std::string> UpdaterOperations::close(std::uint64_t rid) {
    std::shared_ptr<DownloadedPackage> dropped;  // its file goes after the lock is released
    std::lock_guard lock(mutex_);
    updates_.erase(rid);
    if (auto it = packages_.find(rid); it != packages_.end()) {
        dropped = std::move(it->second);
        packages_.erase(it);
    }
    return std::string("null");
}

}  // namespace dw
