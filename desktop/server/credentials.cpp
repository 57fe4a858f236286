#include "desktop/server/credentials.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/diagnostic_text.hpp"
#include "core/files.hpp"
#include "core/json_record.hpp"
#include "core/json_write.hpp"
#include "desktop/server/token_protection.hpp"

namespace dw {

namespace {

using json::JsonError;
using json::Value;

// One lock for every write of the file in this process.
std::mutex& credentials_lock() {
    static std::mutex m;
    return m;
}

constexpr std::array<std::string_view, 7> kSessionFields{
    "session_jwt", "refresh_token", "base_url", "handle", "wall_rest_opt_in", "streak_current_days", "last_fall_id"};
constexpr std::size_t kSessionRequired = 3;
constexpr std::array<std::string_view, 3> kDeviceFields{"device_id", "device_token", "base_url"};
constexpr std::array<std::string_view, 2> kAllFields{"session", "device"};

std::optional<JsonError> read_session_field(std::size_t i, const Value& v, SessionCreds& s) {
    switch (i) {
        case 0: return json::assign(s.session_jwt, json::read_string(v));
        case 1: return json::assign(s.refresh_token, json::read_string(v));
        case 2: return json::assign(s.base_url, json::read_string(v));
        case 3: return json::assign(s.handle, json::read_optional_string(v));
        case 4: return json::assign(s.wall_rest_opt_in, json::read_bool(v));
        case 5: return json::assign(s.streak_current_days, json::read_u32(v));
        case 6: return json::assign(s.last_fall_id, json::read_optional_string(v));
    }
    return std::nullopt;
}

std::optional<JsonError> read_device_field(std::size_t i, const Value& v, StoredCredentials& d) {
    switch (i) {
        case 0: return json::assign(d.device_id, json::read_string(v));
        case 1: return json::assign(d.device_token, json::read_string(v));
        case 2: return json::assign(d.base_url, json::read_string(v));
    }
    return std::nullopt;
}

// A record given either as an object of named fields or as an array of its field values
// in order, of which the first `required` must be there.
template <class T, std::size_t N, class ReadField>
Expected<T, JsonError> read_record(const Value& v, std::string_view name, const std::array<std::string_view, N>& fields,
                                   std::size_t required, ReadField read_field) {
    T out{};
    if (v.is_array()) {
        if (v.items.size() < required || v.items.size() > N) {
            std::string expected = std::string(name) + " with " + std::to_string(N) + " elements";
            return unexpected(json::invalid_length(v, v.items.size(), expected));
        }
        for (std::size_t i = 0; i < v.items.size(); ++i)
            if (auto err = read_field(i, v.items[i], out)) return unexpected(*err);
        return out;
    }
    std::vector<bool> seen;
    auto err = json::read_fields(
        v, name, fields, [&](std::size_t i, const Value& field) { return read_field(i, field, out); }, seen);
    if (err) return unexpected(*err);
    if (auto missing = json::first_missing(v, fields, seen, required)) return unexpected(*missing);
    return out;
}

Expected<std::optional<SessionCreds>, JsonError> read_session_part(const Value& v) {
    if (v.is_null()) return std::optional<SessionCreds>{};
    auto s = read_record<SessionCreds>(v, "struct SessionCreds", kSessionFields, kSessionRequired, read_session_field);
    if (!s) return unexpected(s.error());
    return std::optional<SessionCreds>{std::move(*s)};
}

Expected<std::optional<StoredCredentials>, JsonError> read_device_part(const Value& v) {
    if (v.is_null()) return std::optional<StoredCredentials>{};
    auto d = read_record<StoredCredentials>(v, "struct StoredCredentials", kDeviceFields, kDeviceFields.size(),
                                            read_device_field);
    if (!d) return unexpected(d.error());
    return std::optional<StoredCredentials>{std::move(*d)};
}

std::optional<JsonError> read_all_field(std::size_t i, const Value& v, StoredAllCreds& all) {
    if (i == 0) return json::assign(all.session, read_session_part(v));
    return json::assign(all.device, read_device_part(v));
}

json::Ordered optional_text(const std::optional<std::string>& s) { return s ? json::Ordered(*s) : json::Ordered(); }

Expected<StoredAllCreds, std::string> protect_tokens(StoredAllCreds record) {
    auto protect = [](std::string& token) -> std::optional<std::string> {
        auto sealed = protect_token(token);
        if (!sealed) return "could not protect a token: " + sealed.error();
        token = std::move(*sealed);
        return std::nullopt;
    };
    // A part whose tokens could not be unsealed still holds them as stored.
    std::optional<std::string> err;
    if (record.session && !record.session->unseal_error) {
        if (!err) err = protect(record.session->session_jwt);
        if (!err) err = protect(record.session->refresh_token);
    }
    if (record.device && !record.device->unseal_error && !err) err = protect(record.device->device_token);
    if (err) return unexpected(*err);
    return record;
}

// Unseals the tokens of one part, all or none: when one cannot be unsealed, the part keeps
// every token as stored and says why.
template <class Part, std::size_t N>
void unseal_part(Part& part, const std::array<std::string Part::*, N>& tokens) {
    std::array<std::string, N> clear;
    for (std::size_t i = 0; i < N; ++i) {
        auto token = unprotect_token(part.*tokens[i]);
        if (!token) {
            part.unseal_error = "a token in credentials.json cannot be unsealed: " + token.error();
            return;
        }
        clear[i] = std::move(*token);
    }
    for (std::size_t i = 0; i < N; ++i) part.*tokens[i] = std::move(clear[i]);
}

void unprotect_tokens(StoredAllCreds& record) {
    if (record.session)
        unseal_part(*record.session, std::array{&SessionCreds::session_jwt, &SessionCreds::refresh_token});
    if (record.device) unseal_part(*record.device, std::array{&StoredCredentials::device_token});
}

// save_all_creds without taking the lock.
Expected<void, std::string> write_all_creds(const std::filesystem::path& path, const StoredAllCreds& record) {
    auto stored = protect_tokens(record);
    if (!stored) return unexpected("Failed to save credentials: " + stored.error());
    const std::string text = serialize_all_creds(*stored);

    if (auto made = create_private_dirs(path.parent_path()); !made)
        return unexpected("Failed to create credentials dir: " + made.error());
    auto written = write_file_atomic(path, text, {.durable = true});
    if (!written) return unexpected("Failed to save credentials: " + written.error());
    return {};
}

// An unreadable file may still hold the only copy of a link whose device stays on the
// account: it goes aside under the first free "credentials.json.unreadable-{n}", as it is.
Expected<void, std::string> keep_unreadable_creds(const std::filesystem::path& path, const std::string& why) {
    auto aside = keep_unreadable_aside(path);
    if (!aside) return unexpected("Failed to save credentials: cannot keep the unreadable file: " + aside.error());
    std::fprintf(stderr, "credentials: %s could not be read (%s); kept as %s\n", path.filename().string().c_str(),
                 one_line(why).c_str(), aside->filename().string().c_str());
    return {};
}

}  // namespace

Expected<StoredAllCreds, JsonError> parse_all_creds(std::string_view text) {
    auto tree = json::parse(text);
    if (!tree) return unexpected(tree.error());
    const Value& v = *tree;
    if (v.is_array()) {
        if (v.items.size() != 2)
            return unexpected(json::invalid_length(v, v.items.size(), "struct StoredAllCreds with 2 elements"));
        StoredAllCreds out;
        for (std::size_t i = 0; i < 2; ++i)
            if (auto err = read_all_field(i, v.items[i], out)) return unexpected(*err);
        return out;
    }
    StoredAllCreds out;
    std::vector<bool> seen;
    auto err = json::read_fields(
        v, "struct StoredAllCreds", kAllFields,
        [&](std::size_t i, const Value& field) { return read_all_field(i, field, out); }, seen);
    if (err) return unexpected(*err);
    return out;
}

std::string serialize_all_creds(const StoredAllCreds& record) {
    json::Ordered root = json::Ordered::object();
    if (const auto& s = record.session) {
        json::Ordered part = json::Ordered::object();
        part["session_jwt"] = s->session_jwt;
        part["refresh_token"] = s->refresh_token;
        part["base_url"] = s->base_url;
        part["handle"] = optional_text(s->handle);
        part["wall_rest_opt_in"] = s->wall_rest_opt_in;
        part["streak_current_days"] = s->streak_current_days;
        part["last_fall_id"] = optional_text(s->last_fall_id);
        root["session"] = std::move(part);
    }
    if (const auto& d = record.device) {
        json::Ordered part = json::Ordered::object();
        part["device_id"] = d->device_id;
        part["device_token"] = d->device_token;
        part["base_url"] = d->base_url;
        root["device"] = std::move(part);
    }
    return json::dump_pretty(root);
}

CredentialsRead read_all_creds(const std::filesystem::path& path) {
    CredentialsRead read;
    auto text = read_file(path);
    if (!text) {
        // A path under a file is missing too, not unreadable.
        std::error_code ec;
        if (!text.error().not_found &&
            std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
            read.unreadable = text.error().message;
        return read;
    }
    auto record = parse_all_creds(*text);
    if (!record) {
        read.unreadable = record.error().to_string();
        return read;
    }
    unprotect_tokens(*record);
    read.record = std::move(*record);
    return read;
}

std::optional<StoredAllCreds> load_all_creds(const std::filesystem::path& path) {
    return read_all_creds(path).record;
}

Expected<void, std::string> save_all_creds(const std::filesystem::path& path, const StoredAllCreds& record) {
    std::lock_guard lock(credentials_lock());
    return write_all_creds(path, record);
}

std::optional<SessionCreds> load_session_creds(const std::filesystem::path& path) {
    auto all = load_all_creds(path);
    if (!all) return std::nullopt;
    return std::move(all->session);
}

Expected<void, std::string> save_session_creds(const std::filesystem::path& path, const SessionCreds& session) {
    std::lock_guard lock(credentials_lock());
    auto record = load_all_creds(path);
    // A renewal or an opt-in that races a sign-out must not link the computer again.
    if (!record || !record->session) return unexpected(std::string(kNoStoredSession));
    record->session = session;
    return write_all_creds(path, *record);
}

Expected<void, std::string> replace_session_creds(const std::filesystem::path& path, const SessionCreds& from,
                                                  const SessionCreds& to) {
    std::lock_guard lock(credentials_lock());
    auto record = load_all_creds(path);
    if (!record || !record->session) return unexpected(std::string(kNoStoredSession));
    const SessionCreds& stored = *record->session;
    if (stored.session_jwt != from.session_jwt || stored.refresh_token != from.refresh_token ||
        stored.base_url != from.base_url)
        return unexpected(std::string(kSessionChanged));
    record->session = to;
    return write_all_creds(path, *record);
}

Expected<void, std::string> delete_credentials(const std::filesystem::path& path) {
    std::lock_guard lock(credentials_lock());
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) {
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            return unexpected("Failed to delete credentials: " + ec.message());
        return {};
    }
    auto removed = remove_file(path);
    if (!removed) return unexpected("Failed to delete credentials: " + removed.error());
    return {};
}

Expected<void, std::string> update_all_creds(const std::filesystem::path& path,
                                             const std::function<void(StoredAllCreds&)>& change) {
    std::lock_guard lock(credentials_lock());
    CredentialsRead read = read_all_creds(path);
    if (read.unreadable)
        if (auto kept = keep_unreadable_creds(path, *read.unreadable); !kept) return kept;
    StoredAllCreds record = std::move(read.record).value_or(StoredAllCreds{});
    change(record);
    return write_all_creds(path, record);
}

}  // namespace dw
