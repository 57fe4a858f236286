#include "ui/native/page_response.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace dw::ui {
namespace {

std::optional<std::string_view> header(const PageResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return std::nullopt;
}

// "a x y; b z" -> {a: {x, y}, b: {z}}
std::map<std::string, std::set<std::string>> directives(std::string_view policy) {
    std::map<std::string, std::set<std::string>> out;
    std::istringstream in{std::string(policy)};
    std::string part;
    while (std::getline(in, part, ';')) {
        std::istringstream words(part);
        std::string name, source;
        if (!(words >> name)) continue;
        EXPECT_FALSE(out.count(name)) << name << " given twice";
        auto& sources = out[name];
        while (words >> source) sources.insert(source);
    }
    return out;
}

TEST(PageResponse, EveryResponseCarriesThePolicy) {
    const auto& table = embedded_page_assets().table;
    for (auto key : table.keys()) {
        SCOPED_TRACE(std::string(key));
        auto response = page_response(table, key);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, table.lookup(key));
        EXPECT_EQ(header(response, "Content-Type"), content_type_of(key));
        EXPECT_EQ(header(response, "Content-Security-Policy"), kPagePolicy);
    }
    for (std::string_view miss : {"/", "/INDEX.html", "/favicon.ico", "/assets/main.js"}) {
        SCOPED_TRACE(std::string(miss));
        auto response = page_response(table, miss);
        EXPECT_EQ(response.status, 404);
        EXPECT_TRUE(response.body.empty());
        EXPECT_FALSE(header(response, "Content-Type"));
        EXPECT_EQ(header(response, "Content-Security-Policy"), kPagePolicy);
    }
}

TEST(PageResponse, PolicyAllowsOnlyOwnScriptsStylesFontsImagesAndReplyFetches) {
    using Sources = std::set<std::string>;
    const std::string sheet(kWebFontSheetOrigin), fonts(kWebFontFileOrigin);
    const std::map<std::string, Sources> expected = {
        {"default-src", {"'none'"}},
        {"script-src", {"'self'"}},  // no 'unsafe-inline', no 'unsafe-eval', no hashes
        {"style-src", {"'self'", sheet}},
        {"style-src-elem", {"'self'", sheet}},
        {"style-src-attr", {"'unsafe-inline'"}},
        {"font-src", {fonts}},
        {"img-src", {"'self'", "data:"}},
        // Only the shell's reply resources: no page or file of the own origin.
        {"connect-src", {"duskwatch://localhost/reply/"}},
        {"object-src", {"'none'"}},
        {"frame-src", {"'none'"}},
        {"base-uri", {"'none'"}},
        {"form-action", {"'none'"}},
    };
    EXPECT_EQ(directives(kPagePolicy), expected);
}

}  // namespace
}  // namespace dw::ui
