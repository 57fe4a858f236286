// One journey of the Windows build's headless agent under Wine, against the test peer on
// loopback: paired through the peer, a window running, a watched program (the helper under
// the editor's name) brought to the front until grace runs out, the fall uploaded, the
// agent stopped and started again with its night restored; no token in clear on disk.
//
// Needs DW_WINDOWS_BIN (the Windows build's program folder, with its Wine prefix beside it)
// and an X display for Wine's windows; the Windows stage provides both.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "core/config.hpp"
#include "core/event_log.hpp"
#include "testpeer/pairing_control.hpp"
#include "testpeer/peer.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/wine/support/wine_process.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

// Generous: Wine starts slowly on a loaded two-core machine. Only reached when broken.
constexpr auto kStart = 90s;
// The event upload runs every 60 s while it succeeds.
constexpr auto kUpload = 150s;

struct LocalEvent {
    std::string event_id;
    std::string type;
    bool synced = false;
};

std::vector<LocalEvent> local_events(const std::filesystem::path& dir) {
    std::vector<LocalEvent> out;
    auto log = open_event_log(dir / "events.db", {});
    EXPECT_TRUE(log) << (log ? "" : log.error().to_string());
    if (!log) return out;
    auto st = log->prepare("SELECT event_id, type, synced FROM events ORDER BY seq");
    EXPECT_TRUE(st);
    if (!st) return out;
    while (true) {
        auto more = st->step();
        if (!more || !*more) break;
        auto row = st->row();
        out.push_back({*row.get_text(0), *row.get_text(1), *row.get_i64(2) != 0});
    }
    return out;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WineJourney : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("DW_WINDOWS_BIN");
        ASSERT_TRUE(bin && *bin) << "DW_WINDOWS_BIN names the Windows build's program folder";
        bin_ = bin;
        // The host's UTF-8 names pass to Wine as such; an empty DUSKWATCH_DATA_DIR is unset.
        environment_ = {{"WINEPREFIX", (bin_.parent_path() / "wineprefix").string()},
                        {"TZ", "UTC"},
                        {"LC_ALL", "C.UTF-8"},
                        {"DUSKWATCH_DATA_DIR", ""}};
        auto started = testpeer::Peer::start();
        ASSERT_TRUE(started) << started.error();
        peer_ = std::move(*started);
        // Not ASCII, so the folder reaches the agent only through its wide arguments.
        data_ = dir_.path() / "Dämmerung ☾" / "example.duskwatch";
        std::filesystem::create_directories(data_);

        // A window that runs now (the agent's zone is UTC under Wine, which has no calendar
        // class) and a short grace period: config.json is read without range checks.
        const auto now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
        const auto minutes = (now.time_since_epoch() / 1min - 1) % (24 * 60);
        Config config = config_default();
        config.default_window.start = {static_cast<std::uint32_t>(minutes / 60), static_cast<std::uint32_t>(minutes % 60)};
        config.default_window.end = {static_cast<std::uint32_t>((minutes / 60 + 8) % 24),
                                     static_cast<std::uint32_t>(minutes % 60)};
        config.grace_seconds = 3;
        config.server_url = peer_->base_url();
        ASSERT_TRUE(save_config(config, data_));
    }

    std::unique_ptr<WineProcess> start_agent() {
        return std::make_unique<WineProcess>(
            bin_ / "duskwatch-agent.exe",
            std::vector<std::string>{"--data-dir", wine_path(data_), "--server", peer_->base_url(), "--events"},
            environment_);
    }

    std::string device_id() {
        const std::regex events_path("^/v1/devices/([^/]+)/events$");
        for (const auto& r : peer_->requests()) {
            std::smatch m;
            if (std::regex_match(r.path, m, events_path)) return m[1];
        }
        return "";
    }

    std::vector<testpeer::UploadedEvent> peer_events(const std::string& device) {
        auto events = testpeer::uploaded_events(peer_->store(), device);
        return events ? *events : std::vector<testpeer::UploadedEvent>{};
    }

    bool peer_has(const std::string& device, const std::string& type) {
        const auto events = peer_events(device);
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.type == type; });
    }

    // The bearer tokens the agent sent: the device's and the session's.
    std::set<std::string> tokens_seen() {
        std::set<std::string> out;
        for (const auto& r : peer_->requests()) {
            const auto auth = r.header("Authorization");
            if (auth && auth->starts_with("Bearer ")) out.insert(auth->substr(7));
        }
        return out;
    }

    TempDir dir_;
    std::filesystem::path bin_;
    std::filesystem::path data_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<testpeer::Peer> peer_;
};

TEST_F(WineJourney, PairedAgentRecordsAFallUploadsItAndRestoresItsNight) {
    auto agent = start_agent();
    const auto link = agent->wait_for_line("pair this computer: ", kStart);
    ASSERT_TRUE(link) << ::testing::PrintToString(agent->lines());
    const std::string code = link->substr(link->rfind('/') + 1);
    auto approved = testpeer::approve_pending_pairing(peer_->store(), code);
    ASSERT_TRUE(approved && *approved);
    ASSERT_TRUE(agent->wait_for_line("event: session-connected", kStart)) << ::testing::PrintToString(agent->lines());
    ASSERT_TRUE(agent->wait_for_line("\"state\":\"monitoring\"", kStart)) << ::testing::PrintToString(agent->lines());

    // The editor under its own name comes to the front and stays there past grace.
    const auto editor = dir_.path() / "Microsoft VS Code" / "Code.exe";
    std::filesystem::create_directories(editor.parent_path());
    std::filesystem::copy_file(bin_ / "dw_front_window.exe", editor);
    std::string device;
    {
        WineProcess front(editor, {"Visual Studio Code"}, environment_);
        ASSERT_TRUE(front.wait_for_line("", kStart)) << "the editor showed no window";
        ASSERT_TRUE(peer_->wait_until(
            [&] {
                device = device_id();
                return !device.empty() && peer_has(device, "violation");
            },
            kUpload))
            << ::testing::PrintToString(agent->lines()) << ::testing::PrintToString(front.lines());
    }
    const auto uploaded = peer_events(device);
    std::vector<std::string> types;
    for (const auto& e : uploaded) types.push_back(e.type);
    EXPECT_EQ(std::count(types.begin(), types.end(), "window_started"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "grace_started"), 1);
    for (const auto& e : uploaded) {
        if (e.type == "grace_started" || e.type == "violation") {
            EXPECT_NE(e.payload.find("\"code.exe\""), std::string::npos) << e.payload;
        }
    }

    // Stopped with Ctrl-C, as the console's control event reaches it.
    const auto stopped = agent->interrupt_and_wait(30s);
    ASSERT_TRUE(stopped) << "the agent did not stop on Ctrl-C";
    EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0) << *stopped;
    agent.reset();
    const auto before_restart = local_events(data_);

    // Started again inside the same window: the night goes on, it does not start anew.
    agent = start_agent();
    ASSERT_TRUE(agent->wait_for_line("Resuming a downtime window a previous run left open", kStart))
        << ::testing::PrintToString(agent->lines());
    EXPECT_FALSE(agent->wait_for_line("pair this computer", 0ms));
    ASSERT_TRUE(agent->interrupt_and_wait(30s));
    agent.reset();
    const auto after_restart = local_events(data_);
    ASSERT_GE(after_restart.size(), before_restart.size());
    std::vector<std::string> local_types;
    for (const auto& e : after_restart) local_types.push_back(e.type);
    EXPECT_EQ(std::count(local_types.begin(), local_types.end(), "window_started"), 1);
    EXPECT_EQ(std::count(local_types.begin(), local_types.end(), "violation"), 1);
    // What the first run uploaded is marked as synced and never sent twice.
    for (std::size_t i = 0; i < before_restart.size(); ++i) {
        EXPECT_EQ(after_restart[i].event_id, before_restart[i].event_id);
    }
    std::set<std::string> ids;
    for (const auto& e : peer_events(device)) EXPECT_TRUE(ids.insert(e.event_id).second) << e.event_id;

    // No file of the data folder holds a token in clear, and the stored values are not
    // tokens the peer would take.
    const auto tokens = tokens_seen();
    ASSERT_GE(tokens.size(), 2u);  // the device's and the session's
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = file_text(entry.path());
        for (const auto& token : tokens) EXPECT_EQ(text.find(token), std::string::npos) << entry.path();
    }
    const std::string credentials = file_text(data_ / "credentials.json");
    const std::regex stored_value("\"(session_jwt|refresh_token|device_token)\"\\s*:\\s*\"([^\"]*)\"");
    int values = 0;
    for (auto it = std::sregex_iterator(credentials.begin(), credentials.end(), stored_value);
         it != std::sregex_iterator(); ++it, ++values) {
        const std::string value = (*it)[2];
        EXPECT_FALSE(peer_->store().refresh(value).value_or(std::nullopt)) << (*it)[1];
        EXPECT_FALSE(peer_->store().account_for_session(value).value_or(std::nullopt)) << (*it)[1];
        EXPECT_FALSE(peer_->store().device_for_token(value).value_or(std::nullopt)) << (*it)[1];
    }
    EXPECT_EQ(values, 3) << credentials;
}

// Without --data-dir the agent keeps its data in the user's roaming application-data folder,
// under the program's identifier.
TEST_F(WineJourney, WithoutADataFolderTheAgentUsesTheRoamingOne) {
    const auto users = bin_.parent_path() / "wineprefix" / "drive_c" / "users";
    auto roaming_data = [&] {
        std::vector<std::filesystem::path> out;
        for (const auto& user : std::filesystem::directory_iterator(users)) {
            const auto dir = user.path() / "AppData" / "Roaming" / "example.duskwatch";
            if (std::filesystem::exists(dir)) out.push_back(dir);
        }
        return out;
    };
    for (const auto& dir : roaming_data()) std::filesystem::remove_all(dir);

    auto agent = std::make_unique<WineProcess>(bin_ / "duskwatch-agent.exe",
                                               std::vector<std::string>{"--server", peer_->base_url()}, environment_);
    ASSERT_TRUE(agent->wait_for_line("pair this computer: ", kStart)) << ::testing::PrintToString(agent->lines());
    ASSERT_TRUE(agent->interrupt_and_wait(30s));
    agent.reset();
    const auto found = roaming_data();
    ASSERT_EQ(found.size(), 1u) << "no example.duskwatch folder under " << users;
    EXPECT_TRUE(std::filesystem::is_directory(found[0]));
    std::filesystem::remove_all(found[0]);
}

}  // namespace
}  // namespace dw::test
