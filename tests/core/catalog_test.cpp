#include "core/catalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace dw {
namespace {

Catalog embedded_full() {
    auto c = parse_catalog(embedded_catalog_json());
    EXPECT_TRUE(c) << c.error().to_string();
    return c ? *c : Catalog{};
}

TEST(EmbeddedCatalog, HoldsTheCuratedListWithItsCounts) {
    Catalog c = embedded_full();
    EXPECT_EQ(c.version, 2u);
    ASSERT_EQ(c.apps.size(), 59u);
    std::size_t with_exe = 0, empty_bundle = 0;
    std::map<std::string, int> per_category;
    for (const auto& app : c.apps) {
        with_exe += app.exe_id.has_value();
        empty_bundle += app.bundle_id.empty();
        ++per_category[app.category];
    }
    EXPECT_EQ(with_exe, 42u);
    EXPECT_EQ(empty_bundle, 2u);
    EXPECT_EQ(per_category, (std::map<std::string, int>{{"Editors & IDEs", 21},
                                                         {"Terminals", 9},
                                                         {"Database Clients", 9},
                                                         {"Git Clients", 7},
                                                         {"AI Coding", 5},
                                                         {"Productivity & Tools", 2},
                                                         {"Containers & Deploy", 2},
                                                         {"Design", 2},
                                                         {"API Clients", 2}}));
    // Sorted by name, ignoring case, as the document says.
    for (std::size_t i = 1; i < c.apps.size(); ++i) {
        std::string a = c.apps[i - 1].name, b = c.apps[i].name;
        for (auto* s : {&a, &b})
            for (auto& ch : *s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_LT(a, b);
    }
    EXPECT_EQ(c.apps[13], (CatalogApp{"Docker Desktop", "com.docker.docker", "Containers & Deploy", "docker desktop.exe"}));
    EXPECT_EQ(c.apps[50], (CatalogApp{"Visual Studio", "", "Editors & IDEs", "devenv.exe"}));
    EXPECT_EQ(c.apps[1], (CatalogApp{"Alfred", "com.runningwithcrayons.Alfred", "Productivity & Tools", std::nullopt}));
}

TEST(EmbeddedCatalog, DocumentsKeepTheirKeyOrder) {
    auto keys = [](const json::Value& v) {
        std::vector<std::string> out;
        for (const auto& m : v.members) out.push_back(m.key);
        return out;
    };
    using Keys = std::vector<std::string>;
    for (auto text : {embedded_catalog_json(), embedded_usage_categories_json()}) {
        auto doc = json::parse(text);
        ASSERT_TRUE(doc);
        EXPECT_EQ(keys(*doc), (Keys{"version", "_note", "apps"}));
    }
    auto catalog = json::parse(embedded_catalog_json());
    for (const auto& app : catalog->find("apps")->items) {
        Keys k = keys(app);
        if (k.size() == 3) EXPECT_EQ(k, (Keys{"name", "bundle_id", "category"}));
        else EXPECT_EQ(k, (Keys{"name", "bundle_id", "category", "exe_id"}));
    }
    auto usage = json::parse(embedded_usage_categories_json());
    for (const auto& app : usage->find("apps")->items) {
        Keys k = keys(app);
        if (k.size() == 3) EXPECT_EQ(k, (Keys{"name", "ids", "category"}));
        else EXPECT_EQ(k, (Keys{"name", "ids", "category", "always_active"}));
    }
}

TEST(EmbeddedCatalog, WindowsViewKeepsTheExecutableEntriesInOrder) {
    Catalog w = load_embedded_catalog();
    EXPECT_EQ(w.version, 2u);
    ASSERT_EQ(w.apps.size(), 42u);
    EXPECT_EQ(w.apps.front(), (CatalogApp{"Alacritty", "alacritty.exe", "Terminals", std::nullopt}));
    EXPECT_EQ(w.apps.back(), (CatalogApp{"Zed", "zed.exe", "Editors & IDEs", std::nullopt}));
    auto has = [&](std::string_view name) {
        return std::any_of(w.apps.begin(), w.apps.end(), [&](const CatalogApp& a) { return a.name == name; });
    };
    EXPECT_FALSE(has("Alfred"));
    EXPECT_FALSE(has("BBEdit"));
    EXPECT_FALSE(has("Xcode"));
    EXPECT_TRUE(has("Visual Studio"));
    EXPECT_TRUE(has("Windows Terminal"));
    for (const auto& app : w.apps) EXPECT_FALSE(app.exe_id) << app.name;
}

TEST(EmbeddedCatalog, OtherPlatformViews) {
    Catalog mac = embedded_full().for_platform("macos");
    EXPECT_EQ(mac.version, 2u);
    EXPECT_EQ(mac.apps.size(), 57u);
    EXPECT_EQ(mac.apps.front(), (CatalogApp{"Alacritty", "org.alacritty", "Terminals", std::nullopt}));
    EXPECT_TRUE(embedded_full().for_platform("linux").apps.empty());
    EXPECT_TRUE(embedded_full().for_platform("Windows").apps.empty());

    // An empty exe_id is still a Windows identifier.
    Catalog c{3, {CatalogApp{"X", "com.x", "Design", ""}}};
    Catalog w = std::move(c).for_platform("windows");
    ASSERT_EQ(w.apps.size(), 1u);
    EXPECT_EQ(w.apps[0].bundle_id, "");
    EXPECT_EQ(w.version, 3u);
}

TEST(CatalogReader, AcceptsAndRejects) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {R"({"version": 1, "apps": []})", nullptr},
        {R"({"x": [1, {"y": 2}], "version": 1, "_note": null, "apps": [{"z": 1, "name": "A", "bundle_id": "b", "category": "c", "exe_id": null}]})",
         nullptr},
        {R"({"version": -1, "apps": []})", "invalid value: integer `-1`, expected u32"},
        {R"({"version": 1.5, "apps": []})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"version": 4294967296, "apps": []})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"version": 1, "apps": [], "apps": []})", "duplicate field `apps`"},
        {R"({"apps": []})", "missing field `version`"},
        {R"({"version": 1})", "missing field `apps`"},
        {R"([1, []])", "invalid type: sequence, expected struct Catalog"},
        {R"({"version": 1, "apps": [{"name": "A", "bundle_id": "b"}]})", "missing field `category`"},
        {R"({"version": 1, "apps": [{"name": "A", "bundle_id": 7, "category": "c"}]})",
         "invalid type: integer `7`, expected a string"},
        {R"({"version": 1, "apps": [{"name": "A", "name": "B", "bundle_id": "b", "category": "c"}]})",
         "duplicate field `name`"},
        {R"({"version": 1, "apps": ["A"]})", "invalid type: string \"A\", expected struct CatalogApp"},
        {R"({"version": 1, "apps": []} x)", ""},
    };
    for (const auto& c : cases) {
        auto r = parse_catalog(c.text);
        if (!c.error) {
            EXPECT_TRUE(r) << c.text << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.text << ": " << r.error().to_string();
        }
    }
    auto ok = parse_catalog(cases[1].text);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->apps, (std::vector<CatalogApp>{{"A", "b", "c", std::nullopt}}));
}

TEST(UsageCategories, EmbeddedListAndReader) {
    const auto& list = usage_categories();
    ASSERT_EQ(list.size(), 26u);
    EXPECT_EQ(list.front(), (UsageCategory{"Google Chrome", {"com.google.Chrome", "chrome.exe"}, "Browsers", false}));
    EXPECT_EQ(list.back(), (UsageCategory{"Windows Terminal", {"windowsterminal.exe"}, "Terminals", false}));
    std::size_t always = 0;
    for (const auto& u : list) always += u.always_active;
    EXPECT_EQ(always, 5u);
    auto file = parse_usage_categories(embedded_usage_categories_json());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->version, 1u);

    auto bad = parse_usage_categories(R"({"version": 1, "apps": [{"name": "A", "ids": ["a"], "category": "c", "always_active": 1}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid type: integer `1`, expected a boolean");
    auto not_object = parse_usage_categories("7");
    ASSERT_FALSE(not_object);
    EXPECT_EQ(not_object.error().message, "invalid type: integer `7`, expected struct UsageCategoriesFile");
    auto missing_ids = parse_usage_categories(R"({"version": 1, "apps": [{"name": "A", "category": "c"}]})");
    ASSERT_FALSE(missing_ids);
    EXPECT_EQ(missing_ids.error().message, "missing field `ids`");
}

TEST(UsageCategories, SharedListIsBuiltOnceAcrossThreads) {
    const std::vector<UsageCategory>* seen[4] = {};
    std::vector<std::jthread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = &usage_categories(); });
    threads.clear();
    for (auto* s : seen) EXPECT_EQ(s, &usage_categories());
}

TEST(UsageCategories, FindIgnoresAsciiCase) {
    const UsageCategory* teams = find_usage_category("MS-TEAMS.EXE");
    ASSERT_NE(teams, nullptr);
    EXPECT_EQ(teams->name, "Microsoft Teams");
    EXPECT_TRUE(teams->always_active);
    const UsageCategory* chrome = find_usage_category("com.google.chrome");
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(chrome->name, "Google Chrome");
    EXPECT_FALSE(chrome->always_active);
    EXPECT_EQ(find_usage_category("notepad.exe"), nullptr);
    EXPECT_EQ(find_usage_category(""), nullptr);
    // Only ASCII letters fold: a non-ASCII byte never matches its neighbour.
    EXPECT_EQ(find_usage_category("chrome.ex\xC3\x89"), nullptr);
}

TEST(CategoryForApp, CatalogFirstThenUsageListThenOther) {
    Catalog w = load_embedded_catalog();
    const std::pair<const char*, const char*> cases[] = {
        {"Code.EXE", "Editors & IDEs"},     {"chrome.exe", "Browsers"},
        {"ZOOM.EXE", "Meetings"},           {"notepad.exe", "Other"},
        {"windowsterminal.exe", "Terminals"}, {"DOCKER DESKTOP.EXE", "Containers & Deploy"},
        {"", "Other"},
    };
    for (const auto& [id, category] : cases) EXPECT_EQ(category_for_app(w.apps, id), category) << id;

    // The full catalog matches by bundle id as well as by exe id, and the first entry wins.
    Catalog full = embedded_full();
    EXPECT_EQ(category_for_app(full.apps, "COM.MICROSOFT.VSCODE"), "Editors & IDEs");
    EXPECT_EQ(category_for_app(full.apps, "code.exe"), "Editors & IDEs");
    std::vector<CatalogApp> custom{{"A", "chrome.exe", "", std::nullopt}, {"B", "chrome.exe", "Design", std::nullopt}};
    EXPECT_EQ(category_for_app(custom, "chrome.exe"), "");
    EXPECT_EQ(category_for_app({}, "chrome.exe"), "Browsers");
}

TEST(SerializeCatalogApp, ExeIdOnlyWhenPresentAndLast) {
    EXPECT_EQ(json::dump_compact(serialize_catalog_app({"Zed", "zed.exe", "Editors & IDEs", std::nullopt})),
              R"({"name":"Zed","bundle_id":"zed.exe","category":"Editors & IDEs"})");
    EXPECT_EQ(json::dump_compact(serialize_catalog_app({"Zed", "dev.zed.Zed", "Editors & IDEs", "zed.exe"})),
              R"({"name":"Zed","bundle_id":"dev.zed.Zed","category":"Editors & IDEs","exe_id":"zed.exe"})");
}

}  // namespace
}  // namespace dw
