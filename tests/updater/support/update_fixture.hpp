// An updater against a fresh test peer, a minisign key pair made for the test, and a
// program file of the running version in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/updater/updater.hpp"
#include "testpeer/peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/updater/support/programs.hpp"
#include "ui/native/app_context.hpp"
#include "ui/native/page_table.hpp"

namespace dw::test {

inline const std::string kOldProgram = "#!/bin/sh\necho 0.1.7\n";
using namespace std::string_literals;
inline const std::string kNewProgram = "\x7f" "ELF stands for the new program\0\x01\xff"s;

class UpdateTest : public ::testing::Test {
protected:
    UpdateTest() {
        write_whole(executable(), kOldProgram);
        ::chmod(executable().c_str(), 0755);
    }

    static std::unique_ptr<testpeer::Peer> start_peer() {
        auto peer = testpeer::Peer::start({.http_control = true});
        if (!peer) ADD_FAILURE() << peer.error();
        return peer ? std::move(*peer) : nullptr;
    }

    std::filesystem::path executable() const { return folder.path() / "duskwatch"; }

    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.endpoint = ui::build_app_context(ui::embedded_page_assets()).config.updater.endpoints.at(0);
        s.public_key = key.public_key_setting();
        s.target = {"linux", "x86_64", "0.1.7"};
        s.executable = executable();
        s.api_base_url = [url = peer->base_url()] { return url; };
        return s;
    }

    // Offers `package` as `version`, signed by `signer` with `comment`.
    void offer(const std::string& version, const std::string& package, const std::string& comment,
               const MinisignKey* signer = nullptr, bool legacy = false) {
        testpeer::UpdateOffer o;
        o.version = version;
        o.notes = "What changed in " + version;
        o.pub_date = "2025-03-01T12:00:00Z";
        o.signature = (signer ? *signer : key).sign_bytes(package, comment, legacy);
        o.package = package;
        peer->offer_update(std::move(o));
    }
    // The usual: the new program as 0.1.8, signed for linux/x86_64 0.1.8.
    void offer_new(bool legacy = false) {
        offer("0.1.8", kNewProgram, release_comment("linux", "x86_64", "0.1.8"), nullptr, legacy);
    }

    std::size_t package_requests() const { return peer->requests_to("GET", "/v1/updates/package").size(); }

    // The folder's files besides the program file.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path() != executable()) out.push_back(e.path().filename().string());
        return out;
    }

    static unsigned mode_of(const std::filesystem::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    std::unique_ptr<testpeer::Peer> peer = start_peer();
    MinisignKey key;
    TempDir folder;
};

}  // namespace dw::test
