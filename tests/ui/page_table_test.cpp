#include "ui/native/page_table.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace dw::ui {
namespace {

const PageTable& table() { return embedded_page_assets().table; }

std::string read_source(const std::string& relative) {
    std::ifstream in(std::filesystem::path(DW_UI_PAGES_DIR) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "/assets/main-DxE0D2B-.js" -> {"main", ".js"}
struct CodedName {
    std::string stem, code, extension;
};

std::optional<CodedName> coded_name(std::string_view key) {
    static const std::regex form(R"(^/assets/(base|main|reports)-([A-Za-z0-9_-]{8})(\.js|\.css)$)");
    std::cmatch m;
    if (!std::regex_match(key.begin(), key.end(), m, form)) return std::nullopt;
    return CodedName{m[1], m[2], m[3]};
}

std::string key_of(const std::string& stem, const std::string& extension) {
    for (auto key : table().keys()) {
        auto name = coded_name(key);
        if (name && name->stem == stem && name->extension == extension) return std::string(key);
    }
    return {};
}

// The served text with every coded name turned back into the plain name.
std::string uncoded(std::string text) {
    for (auto key : table().keys()) {
        auto name = coded_name(key);
        if (!name) continue;
        std::string coded = name->stem + "-" + name->code + name->extension;
        std::string plain = name->stem + name->extension;
        for (auto at = text.find(coded); at != std::string::npos; at = text.find(coded, at + plain.size()))
            text.replace(at, coded.size(), plain);
    }
    return text;
}

TEST(PageTable, HoldsTheTwoDocumentsAndSixCodedAssets) {
    std::multiset<std::string> found;
    for (auto key : table().keys()) {
        if (auto name = coded_name(key))
            found.insert(name->stem + name->extension);
        else
            found.insert(std::string(key));
    }
    EXPECT_EQ(found, (std::multiset<std::string>{"/index.html", "/reports.html", "base.js", "main.js", "reports.js",
                                                 "base.css", "main.css", "reports.css"}));
}

TEST(PageTable, EveryKeyRoundTripsToItsSourceFile) {
    for (auto key : table().keys()) {
        SCOPED_TRACE(std::string(key));
        auto name = coded_name(key);
        std::string source = name ? "assets/" + name->stem + name->extension : std::string(key.substr(1));
        auto served = table().lookup(key);
        ASSERT_TRUE(served);
        std::string expected = read_source(source);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(uncoded(*served), expected);
        for (const auto& file : table().files()) {
            if (file.key == key) {
                EXPECT_EQ(file.size, served->size());
            }
        }
    }
}

TEST(PageTable, LookupIsExact) {
    std::string main_js = key_of("main", ".js");
    std::string upper = main_js;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string misses[] = {"/", "", "index.html", "/INDEX.html", "/Index.html", "/index.html/",
                                  "/index.htm", "/index.html?x=1", "/assets/", "/assets/main.js",
                                  upper, main_js + " ", "//index.html", std::string("/index.html\0", 12)};
    for (const auto& path : misses) EXPECT_FALSE(table().lookup(path)) << '"' << path << '"';
    EXPECT_TRUE(table().lookup("/index.html"));
    EXPECT_TRUE(table().lookup("/reports.html"));
    EXPECT_TRUE(table().lookup(main_js));
}

TEST(PageTable, StoresEveryFileCompressed) {
    for (const auto& file : table().files()) {
        auto served = table().lookup(file.key);
        ASSERT_TRUE(served);
        EXPECT_NE(std::string(reinterpret_cast<const char*>(file.data), file.stored_size), *served) << file.key;
    }
}

std::string csp_sha256(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

TEST(PageTable, ScriptHashesAreDigestsOfTheDecompressedScriptsInOrder) {
    ASSERT_GE(sodium_init(), 0);
    const auto& assets = embedded_page_assets();
    ASSERT_EQ(assets.script_hashes.size(), 3u);
    const char* stems[] = {"base", "main", "reports"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(stems[i]);
        auto script = table().lookup(key_of(stems[i], ".js"));
        ASSERT_TRUE(script);
        EXPECT_EQ(assets.script_hashes[i].kind, CspHashKind::script);
        EXPECT_EQ(assets.script_hashes[i].source, csp_sha256(*script));
        EXPECT_EQ(assets.script_hashes[i].source.size(), 53u);
    }
    for (const char* page : {"/index.html", "/reports.html"}) {
        auto hashes = assets.script_hashes_of_page(page);
        ASSERT_EQ(hashes.size(), 3u) << page;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hashes[i].source, assets.script_hashes[i].source);
    }
}

TEST(PageTable, ContentTypesFollowTheExtension) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"/index.html", "text/html"},     {"/assets/base-abcdefgh.css", "text/css"},
        {"/assets/x.js", "text/javascript"}, {"/index.htm", std::nullopt},
        {"/a.json", std::nullopt},        {"/assets.js/file", std::nullopt},
        {"/", std::nullopt},              {"/noextension", std::nullopt},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_of(path), type) << path;
}

// The references of a document, in document order.
std::vector<std::string> references(const std::string& html) {
    static const std::regex ref(
        R"re(<(?:script type="module" crossorigin src|link rel="(modulepreload|stylesheet)" crossorigin href)="([^"]+)")re");
    std::vector<std::string> out;
    for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it)
        out.push_back(((*it)[1].matched ? (*it)[1].str() : "script") + " " + (*it)[2].str());
    return out;
}

TEST(PageTable, DocumentsLoadTheirScriptThenTheSharedScriptAndSheetsFirst) {
    struct Case {
        const char* document;
        const char* title;
        const char* page;
    };
    for (const Case& c : {Case{"/index.html", "Duskwatch", "main"}, Case{"/reports.html", "Duskwatch Reports", "reports"}}) {
        SCOPED_TRACE(c.document);
        auto html = table().lookup(c.document);
        ASSERT_TRUE(html);
        EXPECT_EQ(html->rfind("<!doctype html>\n<html lang=\"en\">", 0), 0u);
        EXPECT_NE(html->find("<title>" + std::string(c.title) + "</title>"), std::string::npos);
        EXPECT_NE(html->find("<div id=\"app\"></div>"), std::string::npos);
        EXPECT_EQ(html->find("<script>"), std::string::npos);
        std::vector<std::string> expected = {
            "script " + key_of(c.page, ".js"),
            "modulepreload " + key_of("base", ".js"),
            "stylesheet " + key_of("base", ".css"),
            "stylesheet " + key_of(c.page, ".css"),
        };
        EXPECT_EQ(references(*html), expected);
    }
}

TEST(PageTable, PageScriptsImportTheSharedScriptByItsCodedName) {
    std::string base_file = key_of("base", ".js").substr(std::string("/assets/").size());
    for (const char* page : {"main", "reports"}) {
        auto script = table().lookup(key_of(page, ".js"));
        ASSERT_TRUE(script);
        EXPECT_NE(script->find("from \"./" + base_file + "\""), std::string::npos) << page;
    }
    auto base = table().lookup(key_of("base", ".js"));
    ASSERT_TRUE(base);
    static const std::regex import_statement(R"((^|\n)\s*import\b|\bimport\s*\()");
    EXPECT_FALSE(std::regex_search(*base, import_statement));
}

}  // namespace
}  // namespace dw::ui
