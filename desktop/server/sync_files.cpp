#include "desktop/server/sync_files.hpp"

#include <array>
#include <system_error>

#include "core/files.hpp"
#include "core/json_record.hpp"
#include "core/json_write.hpp"

namespace dw {

namespace {

constexpr std::array<std::string_view, 3> kSyncStateFields = {"server_version", "dirty", "last_known_settings"};
constexpr std::array<std::string_view, 2> kPendingFields = {"settings", "server_version"};

template <class T, class Parse>
std::optional<T> load(const std::filesystem::path& path, Parse parse) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    auto record = parse(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

}  // namespace

Expected<SyncState, json::JsonError> parse_sync_state(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return unexpected(v.error());
    SyncState s;
    const json::RecordShape shape{"struct SyncState", kSyncStateFields, 1, kSyncStateFields.size()};
    auto err = json::read_record(*v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(s.server_version, json::read_i64(f));
            case 1: return json::assign(s.dirty, json::read_bool(f));
            case 2: return json::assign(s.last_known_settings, deserialize_optional_account_settings(f));
        }
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return s;
}

std::string serialize_sync_state(const SyncState& state) {
    json::Ordered j = json::Ordered::object();
    j["server_version"] = state.server_version;
    j["dirty"] = state.dirty;
    j["last_known_settings"] =
        state.last_known_settings ? account_settings_json(*state.last_known_settings) : json::Ordered(nullptr);
    return json::dump_compact(j);
}

SyncState load_sync_state(const std::filesystem::path& data_dir) {
    return load<SyncState>(data_dir / SYNC_STATE_FILE, parse_sync_state).value_or(SyncState{});
}

Expected<void, std::string> save_sync_state(const SyncState& state, const std::filesystem::path& data_dir) {
    return write_file_atomic(data_dir / SYNC_STATE_FILE, serialize_sync_state(state));
}

Expected<PendingSettings, json::JsonError> parse_pending_settings(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return unexpected(v.error());
    PendingSettings p;
    const json::RecordShape shape{"struct PendingSettings", kPendingFields, kPendingFields.size(),
                                  kPendingFields.size()};
    auto err = json::read_record(*v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(p.settings, deserialize_account_settings(f));
            case 1: return json::assign(p.server_version, json::read_i64(f));
        }
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return p;
}

std::string serialize_pending_settings(const PendingSettings& pending) {
    json::Ordered j = json::Ordered::object();
    j["settings"] = account_settings_json(pending.settings);
    j["server_version"] = pending.server_version;
    return json::dump_compact(j);
}

std::optional<PendingSettings> load_pending_settings(const std::filesystem::path& data_dir) {
    return load<PendingSettings>(data_dir / PENDING_SETTINGS_FILE, parse_pending_settings);
}

Expected<void, std::string> save_pending_settings(const PendingSettings& pending,
                                                  const std::filesystem::path& data_dir) {
    return write_file_atomic(data_dir / PENDING_SETTINGS_FILE, serialize_pending_settings(pending));
}

Expected<void, std::string> clear_pending_settings(const std::filesystem::path& data_dir) {
    std::error_code ec;
    const bool removed = std::filesystem::remove(data_dir / PENDING_SETTINGS_FILE, ec);
    if (ec) return unexpected(ec.message());
    if (!removed) return unexpected(std::make_error_code(std::errc::no_such_file_or_directory).message());
    return {};
}

void serialize_sync_status(const SettingsSyncStatus& status, std::string& out) {
    json::Ordered j = json::Ordered::object();
    j["status"] = status.status;
    j["locked_until"] = status.locked_until ? json::Ordered(*status.locked_until) : json::Ordered(nullptr);
    out += json::dump_compact(j);
}

}  // namespace dw
