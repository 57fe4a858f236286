// Sends requests through the Windows build's HTTP client and prints what came back, so a
// test on the other side of the wire (the test peer) can check the transport's rules.
//   dw_http_probe.exe REQUESTS-FILE REPORTS-FILE
// Each line of the file is one request, fields apart by tabs:
//   CLIENT METHOD URL [BODY [CONTENT-TYPE]]
// CLIENT is "api" (4 s, 3 s to connect), "default" (30 s) or "quick" (300 ms, 300 ms).
// For each request one JSON line goes to REPORTS-FILE:
//   {"status":..,"body":..,"body_bytes":..,"body_error":..,"body_failure":..,
//    "error":..,"kind":..,"ms":..}
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/server/http_client.hpp"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

const char* kind_name(dw::HttpFailureKind kind) {
    switch (kind) {
        case dw::HttpFailureKind::Other: return "other";
        case dw::HttpFailureKind::Connect: return "connect";
        case dw::HttpFailureKind::Timeout: return "timeout";
        case dw::HttpFailureKind::Body: return "body";
    }
    return "?";
}

bool method_of(const std::string& name, dw::HttpMethod& out) {
    for (auto m : {dw::HttpMethod::Get, dw::HttpMethod::Post, dw::HttpMethod::Put, dw::HttpMethod::Patch,
                   dw::HttpMethod::Delete}) {
        if (dw::method_name(m) == name) {
            out = m;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: dw_http_probe REQUESTS-FILE REPORTS-FILE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ofstream reports(argv[2], std::ios::binary);
    if (!in || !reports) {
        std::fprintf(stderr, "cannot read %s or write %s\n", argv[1], argv[2]);
        return 2;
    }
    dw::HttpClient api(dw::api_client_config());
    dw::HttpClient fallback(dw::default_client_config());
    dw::HttpClient quick(dw::ClientConfig{300ms, 300ms});
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto fields = split_tabs(line);
        dw::HttpRequest request;
        if (fields.size() < 3 || !method_of(fields[1], request.method)) {
            std::fprintf(stderr, "bad request line: %s\n", line.c_str());
            return 2;
        }
        dw::HttpClient& client = fields[0] == "api" ? api : fields[0] == "quick" ? quick : fallback;
        request.url = fields[2];
        if (fields.size() > 3) request.body = fields[3];
        if (fields.size() > 4) request.headers.push_back({"Content-Type", fields[4]});

        const auto started = std::chrono::steady_clock::now();
        auto reply = client.send(request);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        nlohmann::json out = {{"ms", ms.count()}};
        if (reply) {
            out["status"] = reply->status;
            out["body_bytes"] = reply->body.size();
            if (reply->body.size() <= 256) out["body"] = reply->body;
            if (reply->body_error) {
                out["body_error"] = *reply->body_error;
                out["body_failure"] = kind_name(reply->body_failure);
            }
        } else if (const auto* http = reply.error().get_if<dw::SyncError::Http>()) {
            out["error"] = http->message;
            out["kind"] = kind_name(http->kind);
        } else {
            out["error"] = "not a transport error";
        }
        reports << out.dump() << '\n' << std::flush;
    }
    return 0;
}
