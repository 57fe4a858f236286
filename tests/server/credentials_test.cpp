#include "desktop/server/credentials.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "core/files.hpp"
#include "desktop/server/token_protection.hpp"
#include "tests/server/support/key_dir.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;

namespace {

SessionCreds sample_session() {
    SessionCreds s;
    s.session_jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig";
    s.refresh_token = "rt_0123456789abcdef";
    s.base_url = "https://api.example.test";
    s.handle = "night-owl";
    s.wall_rest_opt_in = true;
    s.streak_current_days = 12;
    s.last_fall_id = "fall_7";
    return s;
}

StoredCredentials sample_device() { return {"dev_42", "dt_secret", "https://api.example.test"}; }

void write_text(const std::filesystem::path& p, std::string_view text) {
    ASSERT_TRUE(write_file_atomic(p, text));
}

std::string file_text(const std::filesystem::path& p) { return read_file(p).value_or(std::string("<missing>")); }

class CredentialsTest : public ::testing::Test {
protected:
    dw::test::TempDir dir;
    std::filesystem::path path = dir.path() / CREDENTIALS_FILE;
};

}  // namespace

TEST(CredentialsFormat, PrettyTextInFieldOrderWithoutFinalNewline) {
    StoredAllCreds all{sample_session(), sample_device()};
    all.session->handle.reset();
    const std::string expected =
        "{\n"
        "  \"session\": {\n"
        "    \"session_jwt\": \"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig\",\n"
        "    \"refresh_token\": \"rt_0123456789abcdef\",\n"
        "    \"base_url\": \"https://api.example.test\",\n"
        "    \"handle\": null,\n"
        "    \"wall_rest_opt_in\": true,\n"
        "    \"streak_current_days\": 12,\n"
        "    \"last_fall_id\": \"fall_7\"\n"
        "  },\n"
        "  \"device\": {\n"
        "    \"device_id\": \"dev_42\",\n"
        "    \"device_token\": \"dt_secret\",\n"
        "    \"base_url\": \"https://api.example.test\"\n"
        "  }\n"
        "}";
    EXPECT_EQ(serialize_all_creds(all), expected);
    auto back = parse_all_creds(expected);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, all);
    EXPECT_EQ(serialize_all_creds(StoredAllCreds{}), "{}");
}

TEST(CredentialsFormat, AcceptedShapes) {
    SessionCreds minimal;
    minimal.session_jwt = "jwt";
    minimal.base_url = "http://localhost:8787";
    struct Case {
        const char* name;
        const char* text;
        StoredAllCreds expected;
    };
    const Case cases[] = {
        {"empty object", "{}", {}},
        {"null session beside a device",
         R"({"session": null, "device": {"device_id":"dev_42","device_token":"dt_secret","base_url":"https://api.example.test"}})",
         {std::nullopt, sample_device()}},
        {"optional session fields missing", R"({"session":{"session_jwt":"jwt","refresh_token":"","base_url":"http://localhost:8787"}})",
         {minimal, std::nullopt}},
        {"unknown keys at every level",
         R"({"v":2,"session":{"x":{"y":[1]},"session_jwt":"jwt","refresh_token":"","base_url":"http://localhost:8787"}})",
         {minimal, std::nullopt}},
        {"positional forms", R"([["jwt","","http://localhost:8787"], ["dev_42","dt_secret","https://api.example.test"]])",
         {minimal, sample_device()}},
        {"positional session in full",
         R"([["jwt","","http://localhost:8787",null,true,3,"f"], null])",
         {SessionCreds{"jwt", "", "http://localhost:8787", std::nullopt, true, 3, "f"}, std::nullopt}},
        {"white space around", " \n{}\r\n\t", {}},
    };
    for (const auto& c : cases) {
        auto r = parse_all_creds(c.text);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.expected) << c.name;
    }
}

TEST(CredentialsFormat, RejectedShapes) {
    const char* device = R"("device":{"device_id":"d","device_token":"t","base_url":"u"})";
    const std::string session_head = R"({"session":{"session_jwt":"j","refresh_token":"r","base_url":"u")";
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"([null])",
        R"([null, null, null])",
        "\"creds\"",
        std::string("{") + device + "," + device + "}",                          // part given twice
        session_head + R"(,"handle":"a","handle":"b"}})",                     // field given twice
        session_head + R"(,"wall_rest_opt_in":null}})",
        session_head + R"(,"wall_rest_opt_in":"true"}})",
        session_head + R"(,"streak_current_days":-1}})",
        session_head + R"(,"streak_current_days":1.5}})",
        session_head + R"(,"streak_current_days":4294967296}})",
        session_head + R"(,"handle":7}})",
        std::string(R"({"session":{"session_jwt":"j","base_url":"u"},)") + device + "}",  // no refresh_token
        R"({"device":{"device_id":"d","device_token":"t"}})",
        R"({"device":{"device_id":"d","device_token":null,"base_url":"u"}})",
        R"({"session":[]})",
        R"({"session":["j","r","u",null,false,0,null,"extra"]})",
        R"({"device":"d"})",
        "{} trailing",
        "{}{}",
        "\xEF\xBB\xBF{}",
        "{\"session\":{\"session_jwt\":\"\xFF\",\"refresh_token\":\"r\",\"base_url\":\"u\"}}",
    };
    for (const auto& text : cases) EXPECT_FALSE(parse_all_creds(text)) << text;
}

TEST_F(CredentialsTest, SaveThenLoadGivesTheRecordWithTokensProtectedOnDisk) {
    StoredAllCreds all{sample_session(), sample_device()};
    ASSERT_TRUE(save_all_creds(path, all));
    auto loaded = load_all_creds(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, all);

    const std::string text = file_text(path);
    EXPECT_EQ(text.find(all.session->session_jwt), std::string::npos);
    EXPECT_EQ(text.find(all.session->refresh_token), std::string::npos);
    EXPECT_EQ(text.find(all.device->device_token), std::string::npos);
    auto raw = parse_all_creds(text);
    ASSERT_TRUE(raw);
    // Everything but the three tokens is written as it is.
    EXPECT_EQ(raw->session->base_url, all.session->base_url);
    EXPECT_EQ(raw->session->handle, all.session->handle);
    EXPECT_EQ(raw->device->device_id, "dev_42");
    EXPECT_EQ(unprotect_token(raw->device->device_token).value(), "dt_secret");
    EXPECT_EQ(text.back(), '}');
}

TEST_F(CredentialsTest, EmptyTokensStayEmpty) {
    SessionCreds s = sample_session();
    s.refresh_token.clear();
    ASSERT_TRUE(save_all_creds(path, {s, std::nullopt}));
    EXPECT_NE(file_text(path).find("\"refresh_token\": \"\""), std::string::npos);
    EXPECT_EQ(load_session_creds(path)->refresh_token, "");
}

TEST_F(CredentialsTest, ClearTextTokensAreReadAndProtectedByTheNextSave) {
    StoredAllCreds clear{sample_session(), sample_device()};
    // The clear refresh token happens to be valid base64; it is still taken as clear text.
    clear.session->refresh_token = "QUJDRA==";
    write_text(path, serialize_all_creds(clear));
    auto loaded = load_all_creds(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, clear);

    ASSERT_TRUE(save_session_creds(path, *loaded->session));
    const std::string text = file_text(path);
    for (const auto& token : {clear.session->session_jwt, clear.session->refresh_token, clear.device->device_token})
        EXPECT_EQ(text.find("\"" + token + "\""), std::string::npos) << token;
    EXPECT_EQ(load_all_creds(path), clear);
}

TEST_F(CredentialsTest, AnotherUsersFileDoesNotYieldItsTokens) {
    ASSERT_TRUE(save_all_creds(path, {sample_session(), sample_device()}));
    const std::string stored = file_text(path);
    dw::test::TempDir other_user;
    dw::test::ScopedEnv as_other("DUSKWATCH_DPAPI_DIR", other_user.path().string());
    ASSERT_TRUE(protect_token("gives the other user a key of their own"));
    auto loaded = load_all_creds(path);
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded->session->session_jwt, sample_session().session_jwt);
    EXPECT_NE(loaded->device->device_token, "dt_secret");
    EXPECT_EQ(loaded->device->device_id, "dev_42");
    // The tokens are sealed, not clear text: a local fault, and nothing to send.
    ASSERT_TRUE(loaded->session->unseal_error);
    ASSERT_TRUE(loaded->device->unseal_error);
    EXPECT_EQ(loaded->session->unseal_error->rfind("a token in credentials.json cannot be unsealed: ", 0), 0u);

    // Saved back as they were, so the right key still opens them.
    ASSERT_TRUE(save_session_creds(path, *loaded->session));
    EXPECT_EQ(file_text(path), stored);
}

TEST_F(CredentialsTest, APartWhoseTokensCannotBeUnsealedKeepsThemAsStored) {
    ASSERT_TRUE(save_all_creds(path, {sample_session(), sample_device()}));
    const auto key = dw::test::key_dir() / "dpapi-user.key";
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    auto loaded = load_all_creds(path);
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->session->unseal_error);
    EXPECT_NE(loaded->session->unseal_error->find("chmod 600"), std::string::npos) << *loaded->session->unseal_error;
    auto raw = parse_all_creds(file_text(path));
    ASSERT_TRUE(raw);
    EXPECT_EQ(loaded->session->session_jwt, raw->session->session_jwt);
    EXPECT_EQ(loaded->session->refresh_token, raw->session->refresh_token);

    // A profile fact changed while the key was unusable is saved beside the stored tokens.
    SessionCreds changed = *loaded->session;
    changed.streak_current_days = 99;
    ASSERT_TRUE(save_session_creds(path, changed));
    auto fixed = load_all_creds(path);
    ASSERT_TRUE(fixed);
    SessionCreds expected = sample_session();
    expected.streak_current_days = 99;
    EXPECT_EQ(fixed->session, expected);
    EXPECT_EQ(fixed->device, sample_device());
}

TEST_F(CredentialsTest, FileIsCreatedForItsOwnerOnlyAndFoldersAreMade) {
    auto nested = dir.path() / "a" / "b" / CREDENTIALS_FILE;
    ASSERT_TRUE(save_all_creds(nested, {}));
    EXPECT_EQ(file_text(nested), "{}");
    struct stat st {};
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file that was readable by others before is replaced by a private one.
    ASSERT_TRUE(write_file_atomic(path, "{}", {.mode = 0644}));
    ASSERT_TRUE(save_all_creds(path, {sample_session(), std::nullopt}));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CredentialsTest, WriteErrorsCarryTheirTexts) {
    write_text(dir.path() / "plain", "x");
    auto no_dir = save_all_creds(dir.path() / "plain" / CREDENTIALS_FILE, {});
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().rfind("Failed to create credentials dir: ", 0), 0u) << no_dir.error();

    std::filesystem::create_directories(path);  // a folder where the file should be
    std::ofstream(path / "keep") << "x";
    auto blocked = save_all_creds(path, {});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().rfind("Failed to save credentials: ", 0), 0u) << blocked.error();
    EXPECT_EQ(save_session_creds(path, sample_session()).error(), kNoStoredSession);

    auto undeletable = delete_credentials(path);
    ASSERT_FALSE(undeletable);
    EXPECT_EQ(undeletable.error().rfind("Failed to delete credentials: ", 0), 0u) << undeletable.error();
}

TEST_F(CredentialsTest, UnreadableFileReadsAsNoCredentials) {
    EXPECT_FALSE(load_all_creds(path));
    EXPECT_FALSE(load_session_creds(path));
    write_text(path, R"({"session":{"session_jwt":"j","base_url":"u"},"device":{"device_id":"d","device_token":"t","base_url":"u"}})");
    EXPECT_FALSE(load_all_creds(path));
    write_text(path, R"({"device":{"device_id":"d","device_token":"t","base_url":"u"}})");
    ASSERT_TRUE(load_all_creds(path));
    EXPECT_FALSE(load_session_creds(path));
}

// A file that exists but cannot be read may hold the only copy of a link whose device is
// still on the account: it is told apart from no file, and a pairing's write keeps it
// aside under a name of its own instead of writing over it.
TEST_F(CredentialsTest, AnUnreadableFileIsToldApartAndKeptAsideBeforeAWrite) {
    EXPECT_EQ(read_all_creds(path).unreadable, std::nullopt);  // no file: nothing to keep
    const std::string no_refresh =
        R"({"session":{"session_jwt":"j","base_url":"u"},"device":{"device_id":"d","device_token":"t","base_url":"u"}})";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "{broken"},
        {"a part without a required field", no_refresh},
        {"trailing text", "{} and more"},
    };
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(path, c.text);
        const CredentialsRead read = read_all_creds(path);
        EXPECT_FALSE(read.record);
        ASSERT_TRUE(read.unreadable);
        EXPECT_FALSE(read.unreadable->empty());

        testing::internal::CaptureStderr();
        ASSERT_TRUE(update_all_creds(path, [](StoredAllCreds& all) {
            EXPECT_EQ(all, StoredAllCreds{});  // nothing of the unreadable file is taken
            all.device = sample_device();
        }));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string aside = "credentials.json.unreadable-" + std::to_string(++kept);
        EXPECT_TRUE(err.starts_with("credentials: credentials.json could not be read (")) << err;
        EXPECT_TRUE(err.ends_with("); kept as " + aside + "\n")) << err;
        EXPECT_EQ(read_file(dir.path() / aside).value_or(std::string()), c.text);
        const CredentialsRead after = read_all_creds(path);
        EXPECT_EQ(after.unreadable, std::nullopt);
        ASSERT_TRUE(after.record);
        EXPECT_EQ(after.record->device, sample_device());
        ASSERT_TRUE(remove_file(path));
    }
    // A directory in the file's place cannot be read either; it is kept aside the same way.
    std::filesystem::create_directory(path);
    EXPECT_TRUE(read_all_creds(path).unreadable);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(update_all_creds(path, [](StoredAllCreds& all) { all.device = sample_device(); }));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / ("credentials.json.unreadable-" + std::to_string(++kept))));
    EXPECT_TRUE(load_all_creds(path));
}

TEST_F(CredentialsTest, SavingTheSessionKeepsTheDevicePart) {
    ASSERT_TRUE(save_all_creds(path, {sample_session(), sample_device()}));
    SessionCreds renewed = sample_session();
    renewed.session_jwt = "renewed";
    renewed.handle.reset();
    ASSERT_TRUE(save_session_creds(path, renewed));
    auto second = load_all_creds(path);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->session, renewed);
    EXPECT_EQ(second->device, sample_device());
}

// A renewal or an opt-in save that comes after a sign-out deleted the file must not put
// tokens back: rewriting the session part needs a stored session part.
TEST_F(CredentialsTest, SavingTheSessionNeverCreatesTheFile) {
    const struct {
        const char* name;
        std::optional<std::string> before;  // the file's text; none: no file
    } cases[] = {
        {"no file", std::nullopt},
        {"broken file", "{broken"},
        {"device part only", R"({"device":{"device_id":"d","device_token":"t","base_url":"u"}})"},
        {"no parts", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)delete_credentials(path);
        if (c.before) write_text(path, *c.before);
        auto saved = save_session_creds(path, sample_session());
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), kNoStoredSession);
        EXPECT_EQ(std::filesystem::exists(path), c.before.has_value());
        if (c.before) {
            EXPECT_EQ(file_text(path), *c.before);
        }
    }
}

// A renewal stores its result only over the session it renewed: another one stored
// meanwhile (a sign-out and a new pairing) stays as it is, whatever else the two share.
TEST_F(CredentialsTest, ReplacingTheSessionNeedsTheStoredOneToBeTheOneRead) {
    const SessionCreds read = sample_session();
    SessionCreds renewed = read;
    renewed.session_jwt = "renewed";
    renewed.streak_current_days = 40;
    auto differing = [&](auto change) {
        SessionCreds s = read;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        std::optional<SessionCreds> stored;  // none: no session part
        std::optional<std::string> error;    // none: written
    } cases[] = {
        {"the same session", read, std::nullopt},
        {"the same tokens, other profile facts", differing([](SessionCreds& s) { s.handle = "early-bird"; }), std::nullopt},
        {"another session token", differing([](SessionCreds& s) { s.session_jwt = "other"; }), kSessionChanged},
        {"another refresh token", differing([](SessionCreds& s) { s.refresh_token = "rt_other"; }), kSessionChanged},
        {"another server", differing([](SessionCreds& s) { s.base_url = "https://other.example.test"; }),
         kSessionChanged},
        {"no session part", std::nullopt, kNoStoredSession},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save_all_creds(path, {c.stored, sample_device()}));
        const std::string before = file_text(path);
        auto replaced = replace_session_creds(path, read, renewed);
        if (c.error) {
            ASSERT_FALSE(replaced);
            EXPECT_EQ(replaced.error(), *c.error);
            EXPECT_EQ(file_text(path), before);
        } else {
            ASSERT_TRUE(replaced) << replaced.error();
            EXPECT_EQ(load_all_creds(path), (StoredAllCreds{renewed, sample_device()}));
        }
    }
    ASSERT_TRUE(delete_credentials(path));
    EXPECT_EQ(replace_session_creds(path, read, renewed).error(), kNoStoredSession);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CredentialsTest, UnknownKeysAreDroppedByTheNextSave) {
    write_text(path, R"({"extra":1,"session":{"session_jwt":"j","refresh_token":"r","base_url":"u","x":true}})");
    auto s = load_session_creds(path);
    ASSERT_TRUE(s);
    ASSERT_TRUE(save_session_creds(path, *s));
    const std::string text = file_text(path);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(text.find("\"x\""), std::string::npos);
}

TEST_F(CredentialsTest, DeleteRemovesTheFileAndAMissingFileIsFine) {
    EXPECT_TRUE(delete_credentials(path));
    EXPECT_TRUE(delete_credentials(dir.path() / "no" / "such" / CREDENTIALS_FILE));
    ASSERT_TRUE(save_all_creds(path, {}));
    EXPECT_TRUE(delete_credentials(path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Without the process-wide lock, a session save that read the file before the device
// part was added would write it back without that part.
TEST_F(CredentialsTest, ConcurrentRewritesNeverLoseAPart) {
    ASSERT_TRUE(save_all_creds(path, {sample_session(), std::nullopt}));
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 15; ++i) {
                SessionCreds s = sample_session();
                s.streak_current_days = static_cast<std::uint32_t>(t * 100 + i);
                EXPECT_TRUE(save_session_creds(path, s));
            }
        });
    std::thread pairing([&] {
        while (!go) std::this_thread::yield();
        EXPECT_TRUE(update_all_creds(path, [](StoredAllCreds& all) { all.device = sample_device(); }));
    });
    go = true;
    for (auto& w : writers) w.join();
    pairing.join();
    auto final = load_all_creds(path);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->device, sample_device());
    ASSERT_TRUE(final->session);
}
