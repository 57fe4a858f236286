// The self-update through the bridge, as the popover's page calls it: the check against
// the test peer's offer, the download with its progress on the page's channel while the
// shell goes on answering, the install in place of the program file, and a package whose
// signature fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/updater/update_address.hpp"
#include "tests/gtk/support/gtk_shell_fixture.hpp"
#include "tests/updater/support/programs.hpp"

namespace dw::test {
namespace {

constexpr const char* kUpdaterPage = R"(<!doctype html><html><head><meta charset="UTF-8"><title>fixture</title></head>
<body><div id="app">fixture</div></body></html>)";

const std::string kOldProgram = "#!/bin/sh\necho 0.1.7\n";

// The new program: large enough to arrive in several pieces when the peer drips it.
std::string new_program() {
    std::string bytes = "\x7f" "ELF";
    for (int i = 0; bytes.size() < 4096; ++i) bytes += static_cast<char>(i * 7 + 1);
    bytes.resize(4096);
    return bytes;
}

// One key pair for the run, made by Debian's minisign.
const MinisignKey& signing_key() {
    static const MinisignKey key;
    return key;
}

class UpdaterTest : public GtkShellTest {
protected:
    UpdaterTest() : GtkShellTest(std::chrono::seconds(5), signing_key().public_key_setting()) {
        pages["/page.html"] = kUpdaterPage;
        write_whole(program_file(), kOldProgram);
        ::chmod(program_file().c_str(), 0755);
    }

    // Offers `package` as 0.1.8, signed for this build's platform by `signer`.
    void offer(const std::string& package, const std::string& signed_bytes, const MinisignKey& signer = signing_key()) {
        const auto build = current_update_target();
        testpeer::UpdateOffer o;
        o.version = "0.1.8";
        o.notes = "What changed in 0.1.8";
        o.pub_date = "2025-03-01T12:00:00Z";
        o.signature = signer.sign_bytes(signed_bytes, release_comment(build.target, build.arch, "0.1.8"));
        o.package = package;
        peer->offer_update(std::move(o));
    }

    // The reply the page gets: the value, or {"rejected": text}.
    nlohmann::json invoke(gtk::WebWindow& window, const std::string& op, const std::string& args = "{}") {
        return json_of(run(window, "try { return await window.__duskwatch.invoke('" + op + "', " + args +
                                       "); } catch (e) { return {rejected: e}; }"));
    }

    std::vector<std::string> files_beside_program() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(program_folder.path()))
            if (e.path() != program_file()) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(UpdaterTest, TheCheckFindsTheOfferAndItsSignedPackageIsDownloadedAndInstalled) {
    auto main = open("main", "page.html");
    ASSERT_TRUE(main);
    const auto build = current_update_target();
    EXPECT_EQ(invoke(*main, "updater.check"), nullptr);
    EXPECT_EQ(peer->requests_to("GET", "/v1/updates/" + build.target + "/" + build.arch + "/0.1.7").size(), 1u);

    const std::string package = new_program();
    offer(package, package);
    // The package arrives in pieces over two seconds.
    testpeer::Fault slow;
    slow.method = "GET";
    slow.path = std::string(testpeer::kUpdatePackagePath);
    slow.drip_bytes = 512;
    slow.drip_interval = std::chrono::milliseconds(250);
    peer->script_fault(slow);

    auto result = json_of(run(*main, R"(
        const bridge = window.__duskwatch;
        const update = await bridge.invoke('updater.check', {});
        const messages = [];
        let finished;
        const allHeard = new Promise((resolve) => { finished = resolve; });
        const channel = bridge.registerCallback((m) => { messages.push(m); if (m.event === 'Finished') finished(); });
        let downloaded = false;
        const download = bridge.invoke('updater.download', {rid: update.rid, onEvent: {channel}})
            .then((rid) => { downloaded = true; return rid; });
        // The shell answers other calls while the download runs.
        const version = await bridge.invoke('app.version', {});
        const answeredDuringDownload = !downloaded;
        const packageRid = await download;
        await allHeard;
        return {update, version, answeredDuringDownload, packageRid, messages};)"));
    ASSERT_TRUE(result.is_object()) << result;
    const auto rid = result["update"]["rid"];
    ASSERT_TRUE(rid.is_number_unsigned()) << result;
    EXPECT_EQ(result["update"], json_of(R"({"currentVersion":"0.1.7","version":"0.1.8","notes":"What changed in 0.1.8",)"
                                        R"("pubDate":"2025-03-01T12:00:00Z","rid":)" + rid.dump() + "}"));
    EXPECT_EQ(result["version"], "0.1.7");
    EXPECT_EQ(result["answeredDuringDownload"], true);
    ASSERT_TRUE(result["packageRid"].is_number_unsigned()) << result;

    // Started, the pieces as they came, Finished: all of it on the page's channel.
    const auto& messages = result["messages"];
    ASSERT_GE(messages.size(), 4u) << messages;
    EXPECT_EQ(messages.front(), json_of(R"({"event":"Started","data":{"contentLength":4096}})"));
    EXPECT_EQ(messages.back(), json_of(R"({"event":"Finished"})"));
    std::size_t received = 0;
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["event"], "Progress") << messages[i];
        received += messages[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(read_whole(program_file()), kOldProgram) << "downloading installs nothing";

    const std::string install_args = "{rid: " + rid.dump() + ", packageRid: " + result["packageRid"].dump() + "}";
    EXPECT_EQ(invoke(*main, "updater.install", install_args), nullptr);
    EXPECT_EQ(read_whole(program_file()), package);
    struct stat st {};
    ASSERT_EQ(::stat(program_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(files_beside_program().empty());

    // A closed handle is gone for good.
    EXPECT_EQ(invoke(*main, "resources.close", "{rid: " + rid.dump() + "}"), nullptr);
    EXPECT_EQ(invoke(*main, "updater.download", "{rid: " + rid.dump() + ", onEvent: {channel: 1}}"),
              json_of(R"({"rejected":"No such update"})"));
    EXPECT_EQ(run(*main, "return window.__testErrors;"), "[]");
}

TEST_F(UpdaterTest, APackageWhoseSignatureFailsIsRefusedAndTheProgramStays) {
    auto main = open("main", "page.html");
    ASSERT_TRUE(main);
    const std::string package = new_program();
    std::string flipped = package;
    flipped[100] = static_cast<char>(flipped[100] ^ 0x01);
    const MinisignKey other_key;
    const struct {
        const char* what;
        std::string served;
        const MinisignKey* signer;
        const char* check_error;    // the check's rejection, or none when it finds the update
        const char* install_error;  // download_and_install's rejection
    } cases[] = {
        {"one byte flipped on the way", flipped, &signing_key(), nullptr, "Update package signature does not verify"},
        {"signed by another key", package, &other_key, "Update signed with key ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.served, package, *c.signer);
        auto update = invoke(*main, "updater.check");
        if (c.check_error) {
            ASSERT_TRUE(update.contains("rejected")) << update;
            EXPECT_TRUE(update["rejected"].get<std::string>().starts_with(c.check_error)) << update;
        } else {
            ASSERT_TRUE(update.contains("rid")) << update;
            auto done = invoke(*main, "updater.download_and_install",
                               "{rid: " + update["rid"].dump() + ", onEvent: {channel: 1}}");
            EXPECT_EQ(done, nlohmann::json({{"rejected", c.install_error}}));
        }
        EXPECT_EQ(read_whole(program_file()), kOldProgram);
        EXPECT_TRUE(files_beside_program().empty());
    }
    EXPECT_EQ(run(*main, "return window.__testErrors;"), "[]");
}

}  // namespace
}  // namespace dw::test
