// The Windows build's HTTP transport (WinHTTP) under Wine against the test peer: the same
// rules the libcurl transport is held to on Linux. The requests go out from a probe program
// of the Windows build (dw_http_probe.exe), all in one run; the peer's log and the probe's
// reports say what went over the wire and what the client made of the replies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "testpeer/peer.hpp"
#include "tests/server/support/closed_port.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/wine/support/wine_process.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

struct ProbeRequest {
    std::string client;  // "api", "default" or "quick"
    std::string method;
    std::string url;
    std::optional<std::string> body = std::nullopt;
    std::optional<std::string> content_type = std::nullopt;
};

std::set<std::string> header_names(const testpeer::RecordedRequest& r) {
    std::set<std::string> out;
    for (const auto& h : r.headers) out.insert(h.first);
    return out;
}

class WineTransport : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("DW_WINDOWS_BIN");
        ASSERT_TRUE(bin && *bin) << "DW_WINDOWS_BIN names the Windows build's program folder";
        bin_ = bin;
        auto started = testpeer::Peer::start();
        ASSERT_TRUE(started) << started.error();
        peer_ = std::move(*started);
    }

    testpeer::Fault fault(const std::string& method, const std::string& path, int status, std::string body = "") {
        testpeer::Fault f;
        f.method = method;
        f.path = path;
        f.status = status;
        f.body = std::move(body);
        return f;
    }

    // Runs the probe over all requests and gives its report of each, in order.
    std::vector<nlohmann::json> probe(const std::vector<ProbeRequest>& requests) {
        const auto file = dir_.path() / "requests.txt";
        {
            std::ofstream out(file, std::ios::binary);
            for (const auto& r : requests) {
                out << r.client << '\t' << r.method << '\t' << r.url;
                if (r.body) out << '\t' << *r.body;
                if (r.content_type) out << '\t' << *r.content_type;
                out << '\n';
            }
        }
        const auto report_file = dir_.path() / "reports.txt";
        WineProcess probe(bin_ / "dw_http_probe.exe", {wine_path(file), wine_path(report_file)},
                          {{"WINEPREFIX", (bin_.parent_path() / "wineprefix").string()}});
        // The 8 s reply and the 16 MiB body are the slow ones; well inside this.
        const auto ended = probe.wait_for_end(180s);
        EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << ::testing::PrintToString(probe.lines());
        std::vector<nlohmann::json> reports;
        std::ifstream in(report_file, std::ios::binary);
        for (std::string line; std::getline(in, line);) reports.push_back(nlohmann::json::parse(line));
        EXPECT_EQ(reports.size(), requests.size()) << ::testing::PrintToString(probe.lines());
        reports.resize(requests.size());
        return reports;
    }

    TempDir dir_;
    std::filesystem::path bin_;
    std::unique_ptr<testpeer::Peer> peer_;
};

TEST_F(WineTransport, RequestsGoOutAsTheyAreWithNoHeaderOfTheTransportsOwn) {
    const std::string url = peer_->base_url() + "/v1/x?a=%2F";
    const std::vector<ProbeRequest> requests = {
        {"api", "GET", url},
        {"api", "DELETE", url},
        {"api", "POST", url, "{\"k\":\"é\"}", "application/json"},
        {"api", "PUT", url, "{}", "application/merge-patch+json"},
        {"api", "PATCH", url, "{}", "application/json"},
        {"api", "POST", url, ""},
    };
    const auto reports = probe(requests);
    const auto log = peer_->requests();
    ASSERT_EQ(log.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& sent = requests[i];
        SCOPED_TRACE(sent.method + (sent.body ? " with a body" : ""));
        EXPECT_EQ(reports[i].value("status", 0), 404) << reports[i].dump();
        EXPECT_EQ(log[i].method, sent.method);
        EXPECT_EQ(log[i].path, "/v1/x");
        EXPECT_EQ(log[i].query, "a=%2F");
        EXPECT_EQ(log[i].body, sent.body.value_or(""));
        // Connection: WinHTTP's own keep-alive request, as the transport keeps connections.
        std::set<std::string> expected{"Connection", "Host"};
        if (sent.body) expected.insert("Content-Length");
        if (sent.content_type) expected.insert("Content-Type");
        EXPECT_EQ(header_names(log[i]), expected);
        if (sent.body) {
            EXPECT_EQ(log[i].header("Content-Length"), std::to_string(sent.body->size()));
        }
        if (sent.content_type) {
            EXPECT_EQ(log[i].header("Content-Type"), sent.content_type);
        }
    }
}

TEST_F(WineTransport, RepliesAndFailuresComeBackAsTheLinuxTransportGivesThem) {
    auto redirect = fault("GET", "/redirect", 302);
    redirect.headers = {{"Location", peer_->base_url() + "/v1/me"}};
    peer_->script_fault(redirect);
    peer_->script_fault(fault("GET", "/ill-formed", 502, "bad \xFF byte"));
    peer_->script_fault(fault("GET", "/big", 200, std::string(16 * 1024 * 1024 + 1, 'x')));
    auto slow = fault("GET", "/slow", 200, "{}");
    slow.delay = 8s;
    peer_->script_fault(slow);
    // Each chunk well inside any read limit, the whole body far past the total one.
    auto drip = fault("GET", "/drip", 200, std::string(400, 'd'));
    drip.drip_bytes = 4;
    drip.drip_interval = 50ms;
    peer_->script_fault(drip);
    auto chunks = fault("GET", "/chunks", 200, std::string(160, 'c'));
    chunks.drip_bytes = 40;
    chunks.drip_interval = 5ms;
    peer_->script_fault(chunks);
    auto cut = fault("GET", "/cut", 200, std::string(1000, 'y'));
    cut.cut_after_bytes = 10;
    peer_->script_fault(cut);

    const std::string base = peer_->base_url();
    const std::string refused = unreachable_base_url() + "/v1/me";
    const std::vector<ProbeRequest> requests = {
        {"api", "GET", base + "/redirect"},   {"api", "GET", base + "/ill-formed"},
        {"api", "GET", base + "/big"},        {"api", "GET", base + "/slow"},
        {"quick", "GET", base + "/drip"},     {"quick", "GET", base + "/chunks"},
        {"api", "GET", base + "/cut"},        {"api", "GET", refused},
        {"api", "GET", "ftp://127.0.0.1:" + std::to_string(peer_->port()) + "/x"},
        {"api", "GET", "no scheme here"},
    };
    const auto r = probe(requests);

    // Redirect: the 302 itself, never followed.
    EXPECT_EQ(r[0].value("status", 0), 302) << r[0].dump();
    EXPECT_EQ(peer_->requests_to("GET", "/v1/me").size(), 0u);
    // Ill-formed UTF-8 replaced.
    EXPECT_EQ(r[1].value("body", ""), "bad \xEF\xBF\xBD byte") << r[1].dump();
    EXPECT_EQ(r[1].value("status", 0), 502);
    // Over the size cap: a reply whose body counts as unreadable, in the client's own words.
    EXPECT_EQ(r[2].value("status", 0), 200) << r[2].dump();
    EXPECT_EQ(r[2].value("body_error", ""), "reply body larger than 16777216 bytes");
    EXPECT_EQ(r[2].value("body_bytes", -1), 0);
    EXPECT_EQ(r[2].value("body_failure", ""), "body");
    // No reply within the api client's 4 s: a time-out once connected. (Windows gives up at
    // the limit; Wine's WinHTTP waits for the late reply, which then counts as the time-out.)
    EXPECT_EQ(r[3].value("kind", ""), "timeout") << r[3].dump();
    EXPECT_FALSE(r[3].value("error", "").empty());
    EXPECT_FALSE(r[3].contains("status"));
    EXPECT_GE(r[3].value("ms", 0), 3500);
    // A body dripping past the whole request's limit is a body lost to the time limit; the
    // same body in chunks that come in time is read whole.
    EXPECT_EQ(r[4].value("status", 0), 200) << r[4].dump();
    EXPECT_EQ(r[4].value("body_failure", ""), "timeout");
    EXPECT_LT(r[4].value("ms", 0), 3000);
    EXPECT_EQ(r[5].value("body", ""), std::string(160, 'c')) << r[5].dump();
    EXPECT_FALSE(r[5].contains("body_error"));
    // A body cut short: unreadable, not a time-out.
    EXPECT_EQ(r[6].value("status", 0), 200) << r[6].dump();
    EXPECT_EQ(r[6].value("body_error", ""), "connection closed with 990 bytes of the body still to come");
    EXPECT_EQ(r[6].value("body_failure", ""), "body");
    // No reply at all.
    EXPECT_EQ(r[7].value("kind", ""), "connect") << r[7].dump();
    EXPECT_EQ(r[8].value("kind", ""), "other") << r[8].dump();
    EXPECT_EQ(r[9].value("kind", ""), "other") << r[9].dump();
    for (std::size_t i = 7; i < r.size(); ++i) EXPECT_FALSE(r[i].value("error", "").empty()) << r[i].dump();
}

}  // namespace
}  // namespace dw::test
