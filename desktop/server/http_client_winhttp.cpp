// The HTTP transport of the Windows build: WinHTTP, with the system's TLS, certificate
// checks and proxy settings. Its rules and texts are the libcurl transport's: the whole
// request within the client's total limit (each blocking step gets what is left of it),
// the connection within its own, no redirects, http and https only, loopback never through
// a proxy, no header beyond what the request carries, bodies capped at kMaxBodyBytes.
#include "desktop/server/http_client.hpp"

#ifdef _WIN32

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/unicode.hpp"
#include "desktop/server/header_text.hpp"

namespace dw {

namespace {

using Clock = std::chrono::steady_clock;

class Internet {
public:
    explicit Internet(HINTERNET handle = nullptr) : handle_(handle) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

std::wstring wide(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

// WinHTTP's own message for its errors (they live in winhttp.dll), the system's for the rest.
std::string error_text(DWORD code) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleW(L"winhttp.dll"), code, 0, buffer, 512, nullptr);
    if (length == 0) {
        length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                512, nullptr);
    }
    if (length == 0) return "WinHTTP error " + std::to_string(code);
    const std::string text = utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    return std::string(trim_white_space(text));
}

// The same kinds the libcurl transport tells apart: no connection (a time-out included,
// while the connection was not yet made), a time-out once connected, anything else.
HttpFailureKind failure_kind(DWORD code, bool connected) {
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return connected ? HttpFailureKind::Other : HttpFailureKind::Connect;
        case ERROR_WINHTTP_TIMEOUT:
            return connected ? HttpFailureKind::Timeout : HttpFailureKind::Connect;
        default:
            return HttpFailureKind::Other;
    }
}

// The most one read of a reply body takes.
constexpr DWORD kReadBytes = 512 * 1024;

bool is_loopback_host(std::wstring_view host) {
    if (host == L"localhost" || host == L"::1" || host == L"[::1]") return true;
    return host.starts_with(L"127.");
}

}  // namespace

// One WinHTTP session per client, made on first use; WinHTTP keeps its connections for
// reuse and may be used from several threads at once.
struct HttpClient::Idle {
    std::mutex mutex;
    HINTERNET session = nullptr;
    ~Idle() {
        if (session) WinHttpCloseHandle(session);
    }
};

HttpClient::HttpClient(ClientConfig config) : config_(config), idle_(std::make_unique<Idle>()) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

Expected<ReceivedReply, SyncError> HttpClient::receive(const HttpRequest& request, BodyReceiver& receiver) {
    auto transport = [](std::string text) { return unexpected(SyncError::Http{std::move(text)}); };
    // A line break in a value would end the header there and start another.
    if (auto refused = unsendable_header(request)) return transport(std::move(*refused));
    const Clock::time_point deadline = Clock::now() + config_.total_timeout;
    // What is left of the total limit, at least 1 ms (0 would mean no limit to WinHTTP).
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(ms, 1, 0x7FFFFFFF));
    };
    auto expired = [&] { return Clock::now() >= deadline; };

    HINTERNET session = nullptr;
    {
        std::lock_guard lock(idle_->mutex);
        if (!idle_->session) {
            // No user agent: the program sends no header of its own.
            idle_->session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0);
            if (!idle_->session) {
                idle_->session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, 0);
            }
        }
        session = idle_->session;
    }
    if (!session) return transport("failed to initialise the HTTP library");

    const std::wstring url = wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
        return transport(error_text(GetLastError()));
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return transport("unsupported protocol");
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Internet connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) return transport(error_text(GetLastError()));
    const std::wstring method = wide(method_name(request.method));
    Internet handle(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return transport(error_text(GetLastError()));
    HINTERNET h = handle.get();

    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    bool ok = WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) &&
              WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
    if (ok && is_loopback_host(host)) {
        WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
        ok = WinHttpSetOption(h, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
    }
    for (const auto& header : request.headers) {
        const std::wstring line = wide(header.name + ": " + header.value);
        ok = ok && WinHttpAddRequestHeaders(h, line.c_str(), static_cast<DWORD>(line.size()),
                                            WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }
    if (!ok) return transport("failed to configure the HTTP request");

    const int connect_limit = config_.connect_timeout ? static_cast<int>(config_.connect_timeout->count()) : left();
    if (!WinHttpSetTimeouts(h, left(), std::min(connect_limit, left()), left(), left())) {
        return transport(error_text(GetLastError()));
    }
    // The request goes out only over a connection that is made, so a failure to send is
    // one of connecting; once sent, a time-out is the whole request's.
    auto failed = [&](bool connected) {
        const DWORD code = GetLastError();
        return unexpected(SyncError::Http{error_text(code), failure_kind(code, connected)});
    };
    const std::string empty;
    const std::string& body = request.body ? *request.body : empty;
    if (!WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
        return failed(false);
    }
    int wait = left();
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    if (!WinHttpReceiveResponse(h, nullptr)) return failed(true);
    // Not every WinHTTP keeps the limit on waiting for the reply (Wine's does not): a reply
    // that came after the whole request's limit is the time-out it would have been.
    if (expired()) return unexpected(SyncError::Http{error_text(ERROR_WINHTTP_TIMEOUT), HttpFailureKind::Timeout});

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status == 0 || status > 999) {
        return transport("reply without a valid status");
    }

    ReceivedReply reply;
    reply.status = static_cast<std::uint16_t>(status);
    // The length the reply announced, for the receiver and to tell a body cut short from a
    // whole one: WinHTTP may end such a body as if it were complete.
    std::optional<std::uint64_t> announced;
    wchar_t length_text[32];
    DWORD length_size = sizeof length_text;
    if (WinHttpQueryHeaders(h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text, &length_size,
                            WINHTTP_NO_HEADER_INDEX)) {
        announced = std::wcstoull(length_text, nullptr, 10);
    }
    if (!receiver.on_headers(reply.status, announced)) {
        reply.stopped = true;
        return reply;
    }
    std::uint64_t received = 0;
    // Large reads: under load every WinHTTP call is a slow round trip (under Wine, through
    // its server), and a body near the cap in small pieces would not arrive in time.
    std::vector<char> chunk;
    auto read_failed = [&](DWORD code) {
        reply.body_error = error_text(code);
        if (code == ERROR_WINHTTP_TIMEOUT) reply.body_failure = HttpFailureKind::Timeout;
        return reply;
    };
    for (;;) {
        if (expired()) return read_failed(ERROR_WINHTTP_TIMEOUT);
        wait = left();
        WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
        // Only what has arrived is read, so that a slowly dripping body meets the limit
        // between two pieces (a read of more may wait until the whole buffer is filled).
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(h, &available)) return read_failed(GetLastError());
        if (available == 0) break;
        if (chunk.empty()) chunk.resize(kReadBytes);
        DWORD got = 0;
        if (!WinHttpReadData(h, chunk.data(), std::min<DWORD>(available, kReadBytes), &got)) {
            return read_failed(GetLastError());
        }
        if (got == 0) break;
        received += got;
        if (!receiver.on_data(std::span<const char>(chunk.data(), got))) {
            reply.stopped = true;
            return reply;
        }
    }
    if (announced && received < *announced) {
        reply.body_error = "connection closed with " + std::to_string(*announced - received) +
                           " bytes of the body still to come";
    }
    return reply;
}

namespace {

// The whole body in memory, up to the client's cap. A reply that announces a longer body
// is refused at its headers, before any of the body is read.
class MemoryReceiver : public BodyReceiver {
public:
    bool on_headers(std::uint16_t, std::optional<std::uint64_t> length) override {
        if (!length) return true;
        if (*length > HttpClient::kMaxBodyBytes) return false;
        data.reserve(static_cast<std::size_t>(*length));
        return true;
    }
    bool on_data(std::span<const char> bytes) override {
        if (data.size() + bytes.size() > HttpClient::kMaxBodyBytes) return false;
        data.append(bytes.data(), bytes.size());
        return true;
    }
    std::string data;
};

}  // namespace

Expected<HttpReply, SyncError> HttpClient::send(const HttpRequest& request) {
    MemoryReceiver memory;
    auto received = receive(request, memory);
    if (!received) return unexpected(std::move(received).error());
    HttpReply reply;
    reply.status = received->status;
    if (received->stopped) {
        reply.body_error = "reply body larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    } else if (received->body_error) {
        reply.body_error = std::move(received->body_error);
        reply.body_failure = received->body_failure;
    } else {
        reply.body = json::sanitize_utf8(memory.data);
    }
    return reply;
}

}  // namespace dw

#endif  // _WIN32
