// Downloading a package: its progress, where it goes, its bounds, and that nothing of a
// download that fails is kept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files.hpp"
#include "tests/updater/support/update_fixture.hpp"

using namespace dw;
using dw::test::release_comment;
using dw::test::UpdateTest;

namespace {

using Kind = DownloadEvent::Kind;

pid_t ended_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

class PackageDownloadTest : public UpdateTest {
protected:
    AvailableUpdate found(Updater& updater) {
        auto f = updater.check();
        EXPECT_TRUE(f) << f.error();
        if (!f || !*f) {
            ADD_FAILURE() << "no update offered";
            return {};
        }
        return **f;
    }
};

TEST_F(PackageDownloadTest, APackageArrivesBesideTheProgramWithItsProgress) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "plain signature" : "prehashed signature");
        offer_new(legacy);
        Updater updater(settings());
        std::vector<DownloadEvent> events;
        auto package = updater.download(found(updater), [&](const DownloadEvent& e) { events.push_back(e); });
        ASSERT_TRUE(package) << package.error();

        EXPECT_EQ(package->file().parent_path(), folder.path());
        EXPECT_TRUE(package->file().filename().string().starts_with(".duskwatch.update.tmp."));
        EXPECT_EQ(test::read_whole(package->file()), test::kNewProgram);
        EXPECT_EQ(mode_of(package->file()), 0600u);
        EXPECT_EQ(package->version(), "0.1.8");
        EXPECT_EQ(package->size(), test::kNewProgram.size());
        EXPECT_EQ(test::read_whole(executable()), test::kOldProgram);  // not installed yet

        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front(), (DownloadEvent{Kind::Started, test::kNewProgram.size(), 0}));
        EXPECT_EQ(events.back().kind, Kind::Finished);
        std::uint64_t total = 0;
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, Kind::Progress);
            total += events[i].chunk_length;
        }
        EXPECT_EQ(total, test::kNewProgram.size());

        const auto file = package->file();
        { auto dropped = std::move(*package); }
        EXPECT_FALSE(std::filesystem::exists(file)) << "a package that is dropped is removed";
    }
}

TEST_F(PackageDownloadTest, TheProgressChannelMessages) {
    EXPECT_EQ(download_event_json({Kind::Started, 1234, 0}), R"({"event":"Started","data":{"contentLength":1234}})");
    EXPECT_EQ(download_event_json({Kind::Started, std::nullopt, 0}), R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_EQ(download_event_json({Kind::Progress, std::nullopt, 16384}), R"({"event":"Progress","data":{"chunkLength":16384}})");
    EXPECT_EQ(download_event_json({Kind::Finished, std::nullopt, 0}), R"({"event":"Finished"})");
}

TEST_F(PackageDownloadTest, AFailedDownloadLeavesNothingAndTheProgramUntouched) {
    const std::string package(64 * 1024, 'p');
    struct Case {
        const char* name;
        std::string served;        // the bytes the peer serves (the signature is of `package`)
        std::optional<testpeer::Fault> fault;
        std::uint64_t max_bytes;
        std::chrono::milliseconds timeout;
        const char* error;
    };
    auto fault = [](auto&& set) {
        testpeer::Fault f;
        f.method = "GET";
        f.path = "/v1/updates/package";
        f.count = 0;  // every request, the install's own download too
        set(f);
        return std::optional(f);
    };
    std::string flipped = package;
    flipped[40000] ^= 0x20;
    const Case cases[] = {
        {"one byte flipped", flipped, std::nullopt, 1 << 20, std::chrono::seconds(30),
         "Update package signature does not verify"},
        {"one byte short", package.substr(1), std::nullopt, 1 << 20, std::chrono::seconds(30),
         "Update package signature does not verify"},
        {"larger than the limit", package, std::nullopt, 1000, std::chrono::seconds(30),
         "Update package is larger than 1000 bytes"},
        {"cut off in the middle", package, fault([](auto& f) { f.cut_after_bytes = 20000; }), 1 << 20,
         std::chrono::seconds(30), "HTTP error: "},
        {"dripping past the time limit", package,
         fault([](auto& f) {
             f.drip_bytes = 1024;
             f.drip_interval = std::chrono::milliseconds(20);
         }),
         1 << 20, std::chrono::milliseconds(300), "HTTP error: "},
        {"not found", package, fault([](auto& f) {
             f.status = 404;
             f.body = "gone\nfor good";
         }),
         1 << 20, std::chrono::seconds(30), "Server error (HTTP 404): gone\\nfor good"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testpeer::UpdateOffer o;
        o.version = "0.1.8";
        o.signature = key.sign_bytes(package, release_comment("linux", "x86_64", "0.1.8"));
        o.package = c.served;
        peer->offer_update(o);
        peer->clear_faults();
        if (c.fault) peer->script_fault(*c.fault);
        auto s = settings();
        s.download.max_bytes = c.max_bytes;
        s.download.total_timeout = c.timeout;
        Updater updater(s);

        auto update = found(updater);
        auto downloaded = updater.download(update, nullptr);
        ASSERT_FALSE(downloaded);
        EXPECT_TRUE(downloaded.error().starts_with(c.error)) << downloaded.error();
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
        EXPECT_TRUE(test::read_whole(executable()) == test::kOldProgram);
        EXPECT_FALSE(updater.download_and_install(update, nullptr));
        EXPECT_TRUE(test::read_whole(executable()) == test::kOldProgram);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(PackageDownloadTest, ADownloadLeftByAnEndedProcessIsRemovedFirst) {
    const auto stale = folder.path() / (".duskwatch.update.tmp." + std::to_string(ended_pid()) + ".0");
    const auto running = folder.path() / (".duskwatch.update.tmp." + std::to_string(::getppid()) + ".0");
    const auto unrelated = folder.path() / ("notes.tmp." + std::to_string(ended_pid()) + ".0");
    for (const auto& p : {stale, running, unrelated}) test::write_whole(p, "old bytes");
    offer_new();
    Updater updater(settings());
    auto package = updater.download(found(updater), nullptr);
    ASSERT_TRUE(package) << package.error();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(unrelated));
}
