#include "core/event_log_damage.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/utf8_path.hpp"

namespace dw {

namespace {

constexpr int kEventLogAsideTries = 1000;

bool event_log_name_taken(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::filesystem::path event_log_sibling(const std::filesystem::path& path, std::string_view suffix) {
    auto out = path;
    out += std::string(suffix);
    return out;
}

}  // namespace

bool is_damaged_event_log_error(const EventLogError& error) {
    const DbError* cause = error.source();
    if (!cause || cause->kind != DbError::Kind::Sqlite) return false;
    const int primary = cause->code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Expected<std::optional<std::string>, EventLogError> find_event_log_damage(EventLog& log) {
    auto st = log.prepare("PRAGMA quick_check");
    if (!st) {
        if (is_damaged_event_log_error(st.error())) return std::optional<std::string>(st.error().to_string());
        return unexpected(std::move(st).error());
    }
    auto row = st->step();
    if (!row) {
        auto error = EventLogError::database_error(std::move(row).error());
        if (is_damaged_event_log_error(error)) return std::optional<std::string>(error.to_string());
        return unexpected(std::move(error));
    }
    if (!*row) return std::optional<std::string>("the integrity check gave no answer");
    auto text = st->row().get_text(0);
    if (!text) return std::optional<std::string>("the integrity check gave no text");
    if (*text == "ok") return std::optional<std::string>();
    return std::optional<std::string>(std::move(*text));
}

Expected<std::string, std::string> set_aside_event_log(const std::filesystem::path& path) {
    for (int n = 1; n <= kEventLogAsideTries; ++n) {
        const auto aside = event_log_sibling(path, ".unreadable-" + std::to_string(n));
        const auto aside_wal = event_log_sibling(aside, "-wal");
        if (event_log_name_taken(aside) || event_log_name_taken(aside_wal)) continue;
        // The write-ahead file first: left behind, it would be read into the new log.
        std::error_code ec;
        const auto wal = event_log_sibling(path, "-wal");
        if (event_log_name_taken(wal)) {
            std::filesystem::rename(wal, aside_wal, ec);
            if (ec) return unexpected(fmt::format("cannot keep its write-ahead file: {}", ec.message()));
        }
        std::filesystem::rename(path, aside, ec);
        if (ec) return unexpected(fmt::format("cannot keep it aside: {}", ec.message()));
        std::filesystem::remove(event_log_sibling(path, "-shm"), ec);
        return path_to_utf8(aside.filename());
    }
    return unexpected(std::string("no free name to keep it aside"));
}

}  // namespace dw
