// Where a page may go: only the program's own pages in its frame, outside links to the
// desktop's default handler under the link rules, no new windows, and the pages' policy
// applied to what the program's scheme serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/gtk/support/gtk_shell_fixture.hpp"
#include "tests/gtk/support/input.hpp"

namespace dw::test {
namespace {

constexpr const char* kLinks = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>links</title>
<link rel="stylesheet" href="/links.css"><script type="module" src="/links.js"></script></head>
<body>
<a id="blank" href="https://site.example/blank" target="_blank">blank</a>
<a id="plain" href="https://site.example/plain">plain</a>
<a id="mail" href="mailto:night@example.com">mail</a>
<a id="tel" href="tel:+15550100" target="_blank">tel</a>
<a id="file" href="file:///etc/hostname" target="_blank">file</a>
<a id="custom" href="other-scheme://x" target="_blank">custom</a>
<a id="handled" href="https://site.example/handled" target="_blank">handled</a>
<a id="witness" href="https://site.example/witness" target="_blank">witness</a>
<img src="x" onerror="document.title = 'inline handler ran'">
<script>document.title = 'inline script ran';</script>
</body></html>)";

class NavigationTest : public GtkShellTest {
protected:
    NavigationTest() {
        pages["/links.html"] = kLinks;
        pages["/links.css"] = "a { display: block; height: 28px; margin: 4px; background: #ddd; }";
        pages["/links.js"] =
            "document.getElementById('handled').addEventListener('click', (e) => e.preventDefault());"
            "window.marker = 'still here';"
            // What the page saw of each click, so that the test clicks one at a time.
            "window.seen = [];"
            "document.addEventListener('mouseup', (e) => seen.push([e.target.id, e.button, e.ctrlKey, e.shiftKey, e.altKey]),"
            " true);";
        pages["/other.html"] = "<!doctype html><title>other</title>";
        opened_before_ = desktop.opened_urls().size();
    }

    // Clicks the link as the user does and waits until the page has seen the click.
    void click_link(gtk::WebWindow& window, const char* link, unsigned button = 1, unsigned modifiers = 0) {
        auto at = element_center(window.view(), link);
        ASSERT_TRUE(at) << link;
        const std::string before = run(window, "return seen.length;");
        click(desktop.x(), at->x, at->y, button, modifiers);
        ASSERT_TRUE(run_loop_until([&] { return run(window, "return seen.length;") != before; }, kPageLimit)) << link;
    }

    // Clicks the witness link and waits until the default handler was started for it and
    // for `expected` more addresses; gives the addresses since the test began, in order.
    // Every click before the witness was decided before it, but the handler processes
    // may finish in any order.
    std::vector<std::string> opened_with_witness(gtk::WebWindow& window, std::size_t expected) {
        click_link(window, "#witness");
        auto since = [&] {
            auto urls = desktop.opened_urls();
            urls.erase(urls.begin(), urls.begin() + std::min(urls.size(), opened_before_));
            return urls;
        };
        EXPECT_TRUE(run_loop_until([&] { return since().size() >= expected + 1; }, kPageLimit));
        auto urls = since();
        std::sort(urls.begin(), urls.end());
        return urls;
    }

private:
    std::size_t opened_before_ = 0;
};

TEST_F(NavigationTest, OutsideLinksGoToTheDefaultHandlerUnderTheLinkRules) {
    auto window = open("reports", "links.html");
    ASSERT_TRUE(window);
    ASSERT_TRUE(run_loop_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtk_window())); }, kPageLimit));
    screenshot_window("navigation-links", window->gtk_window());

    struct Click {
        const char* link;
        unsigned button;
        unsigned modifiers;
    };
    const Click clicks[] = {
        {"#blank", 1, 0},              // target _blank: opened
        {"#plain", 1, 0},              // a plain outside link goes nowhere
        {"#plain", 1, kCtrl},          // Ctrl: opened
        {"#mail", 1, kShift},          // Shift, mailto: opened
        {"#plain", 1, kCtrl | kAlt},   // Alt held: nothing
        {"#tel", 1, 0},                // tel with _blank: opened
        {"#file", 1, 0},               // a file address is left alone
        {"#custom", 1, 0},             // so is any other scheme
        {"#handled", 1, 0},            // the page handled the click itself
        {"#blank", 2, 0},              // the middle button opens nothing
    };
    for (const Click& c : clicks) click_link(*window, c.link, c.button, c.modifiers);
    // The page saw each click where it was made, with its keys.
    EXPECT_EQ(run(*window, "return seen.slice(0, 5);"),
              R"([["blank",0,false,false,false],["plain",0,false,false,false],["plain",0,true,false,false],)"
              R"(["mail",0,false,true,false],["plain",0,true,false,true]])");
    EXPECT_EQ(opened_with_witness(*window, 4),
              (std::vector<std::string>{"https://site.example/blank", "https://site.example/plain",
                                        "https://site.example/witness", "mailto:night@example.com",
                                        "tel:+15550100"}));
    EXPECT_EQ(webkit_web_view_get_uri(window->view()), std::string("duskwatch://localhost/links.html"));
    EXPECT_EQ(run(*window, "return window.marker;"), R"("still here")");
}

TEST_F(NavigationTest, ScriptsCannotLeaveTheProgramsPagesOrOpenWindows) {
    auto window = open("main", "links.html");
    ASSERT_TRUE(window);
    run(*window, "location.href = 'https://site.example/script'; return null;");
    run(*window, "window.open('https://site.example/open'); return null;");
    run(*window, "location.href = 'file:///etc/hostname'; return null;");
    EXPECT_EQ(opened_with_witness(*window, 0), std::vector<std::string>{"https://site.example/witness"});
    EXPECT_EQ(webkit_web_view_get_uri(window->view()), std::string("duskwatch://localhost/links.html"));
    EXPECT_EQ(run(*window, "return window.marker;"), R"("still here")");
    EXPECT_EQ(shell->gtk_windows().find("main"), window);

    // The program's own pages may be visited.
    run(*window, "location.href = '/other.html'; return null;");
    EXPECT_TRUE(run_loop_until([&] {
        return std::string(webkit_web_view_get_uri(window->view())) == "duskwatch://localhost/other.html" &&
               !webkit_web_view_is_loading(window->view());
    }, kPageLimit));
}

TEST_F(NavigationTest, ThePagesPolicyComesWithEveryResponse) {
    pages["/probe.js"] = "export const loaded = true;";
    auto window = open("main", "links.html");
    ASSERT_TRUE(window);
    // Neither the inline script nor the inline event handler ran.
    EXPECT_EQ(webkit_web_view_get_title(window->view()), std::string("links"));
    // A file of the table loads; a missing one is a miss, not a fallback document.
    const char* probe = R"(
        const load = (src) => new Promise((resolve) => {
          const s = document.createElement('script');
          s.type = 'module'; s.src = src;
          s.onload = () => resolve('loaded'); s.onerror = () => resolve('failed');
          document.head.append(s);
        });
        return [await load('/probe.js'), await load('/missing.js'), await load('https://site.example/x.js')];)";
    EXPECT_EQ(run(*window, probe), R"(["loaded","failed","failed"])");
}

}  // namespace
}  // namespace dw::test
