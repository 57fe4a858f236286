// The request types and client limits, and the transport on libcurl; on Windows the
// transport is WinHTTP's (http_client_winhttp.cpp).
#include "desktop/server/http_client.hpp"

#ifndef _WIN32
#include <curl/curl.h>
#endif

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/json.hpp"
#include "core/unicode.hpp"
#include "desktop/server/header_text.hpp"

namespace dw {

#ifndef _WIN32
namespace {

// libcurl's global state is set up once, before the first handle, and deliberately never
// torn down: detached threads may still be finishing a request while the process exits.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Loopback is never proxied, whatever the proxy settings of the environment say.
std::string no_proxy_list() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* v = std::getenv(name); v && *v) {
            list += ",";
            list += v;
            break;
        }
    }
    return list;
}

struct BodySink {
    std::string data;
    bool too_large = false;
};

size_t write_body(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto* sink = static_cast<BodySink*>(userdata);
    const size_t n = size * nmemb;
    if (sink->data.size() + n > HttpClient::kMaxBodyBytes) {
        sink->too_large = true;
        return 0;  // aborts the transfer
    }
    sink->data.append(ptr, n);
    return n;
}

bool setopt_ok(CURLcode c) { return c == CURLE_OK; }

// A time-out before the connection (TLS included) was ready counts as a connection that
// could not be established. The pre-transfer time is set once the connection, new or
// reused, is ready to carry the request.
bool connection_made(CURL* h) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    return pretransfer > 0;
}

HttpFailureKind failure_kind(CURLcode result, bool connected) {
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpFailureKind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return connected ? HttpFailureKind::Timeout : HttpFailureKind::Connect;
        default:
            return HttpFailureKind::Other;
    }
}

}  // namespace
#endif  // _WIN32

std::string_view method_name(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Patch: return "PATCH";
        case HttpMethod::Delete: return "DELETE";
    }
    return "GET";
}

bool HttpRequest::has_header(std::string_view name) const {
    for (const auto& h : headers)
        if (equals_ignore_ascii_case(h.name, name)) return true;
    return false;
}

ClientConfig api_client_config() { return {std::chrono::seconds(4), std::chrono::seconds(3)}; }
ClientConfig default_client_config() { return {std::chrono::seconds(30), std::nullopt}; }

#ifndef _WIN32
// At most one handle is parked between requests, so a client used from one thread reuses
// its connection, and concurrent use simply opens more.
struct HttpClient::Idle {
    std::mutex mutex;
    Easy handle;

    // The parked handle, or a new one.
    Expected<Easy, SyncError> lease() {
        if (!curl_ready()) return unexpected(SyncError(SyncError::Http{"failed to initialise the HTTP library"}));
        Easy easy;
        {
            std::lock_guard lock(mutex);
            easy = std::move(handle);
        }
        if (!easy) easy.reset(curl_easy_init());
        if (!easy) return unexpected(SyncError(SyncError::Http{"failed to create an HTTP handle"}));
        return easy;
    }
    // The parked handle keeps its connection but nothing that points into the last call.
    void give(Easy easy) {
        curl_easy_reset(easy.get());
        std::lock_guard lock(mutex);
        if (!handle) handle = std::move(easy);
    }
};

HttpClient::HttpClient(ClientConfig config) : config_(config), idle_(std::make_unique<Idle>()) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

namespace {

struct Transfer {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string error_text;  // set when result is not CURLE_OK
    HttpFailureKind kind = HttpFailureKind::Other;
};

SyncError transport_error(std::string text) { return SyncError::Http{std::move(text)}; }

// Runs one request on `h` with the body going to `write` and `sink`.
Expected<Transfer, SyncError> run_transfer(CURL* h, const HttpRequest& request, const ClientConfig& config,
                                           curl_write_callback write, void* sink) {
    // A line break in a value would end the header there and start another.
    if (auto refused = unsendable_header(request)) return unexpected(transport_error(std::move(*refused)));
    Slist headers;
    auto add_header = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) return false;
        headers.release();
        headers.reset(next);
        return true;
    };
    bool ok = true;
    for (const auto& header : request.headers) ok = ok && add_header(header.name + ": " + header.value);
    // Headers libcurl would add on its own; an empty value removes them.
    for (const char* name : {"Accept", "Expect"})
        if (!request.has_header(name)) ok = ok && add_header(std::string(name) + ":");
    if (request.body && !request.has_header("Content-Type")) ok = ok && add_header("Content-Type:");
    if (!ok) return unexpected(transport_error("out of memory building the request headers"));

    const std::string no_proxy = no_proxy_list();
    char error_buffer[CURL_ERROR_SIZE] = {0};
    const std::string method(method_name(request.method));

    ok = setopt_ok(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str())) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https")) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L)) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L)) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L)) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L)) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str())) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(config.total_timeout.count()))) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                    static_cast<long>(config.connect_timeout ? config.connect_timeout->count() : 0))) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer)) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write)) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_WRITEDATA, sink)) &&
         setopt_ok(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    // A body makes libcurl send a POST; any other method is then named explicitly. Methods
    // that carry a body by nature send "Content-Length: 0" rather than no length at all.
    const bool body_method = request.method == HttpMethod::Post || request.method == HttpMethod::Put ||
                             request.method == HttpMethod::Patch;
    if (ok && (request.body || body_method)) {
        const auto size = static_cast<curl_off_t>(request.body ? request.body->size() : 0);
        ok = setopt_ok(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size)) &&
             setopt_ok(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body ? request.body->c_str() : ""));
        if (ok && request.method != HttpMethod::Post)
            ok = setopt_ok(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()));
    } else if (ok) {
        ok = request.method == HttpMethod::Get ? setopt_ok(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L))
                                               : setopt_ok(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()));
    }
    if (!ok) return unexpected(transport_error("failed to configure the HTTP request"));

    Transfer t;
    t.result = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.status);
    if (t.result != CURLE_OK) t.error_text = error_buffer[0] ? error_buffer : curl_easy_strerror(t.result);
    t.kind = failure_kind(t.result, connection_made(h));
    return t;
}

bool valid_status(long status) { return status > 0 && status <= 999; }

// No status line: the transport's error, or a reply that was not HTTP.
SyncError no_reply_error(Transfer& t) {
    if (t.result == CURLE_OK) return transport_error("reply without a valid status");
    return SyncError::Http{std::move(t.error_text), t.kind};
}

// Tells the receiver about the headers once, at the first bytes of the body or at its end.
struct ReceiverSink {
    CURL* handle = nullptr;
    BodyReceiver* receiver = nullptr;
    bool told = false;
    bool stopped = false;

    bool tell_headers() {
        if (told) return !stopped;
        told = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> announced;
        if (length >= 0) announced = static_cast<std::uint64_t>(length);
        if (!receiver->on_headers(static_cast<std::uint16_t>(valid_status(status) ? status : 0), announced))
            stopped = true;
        return !stopped;
    }
};

size_t write_to_receiver(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto* sink = static_cast<ReceiverSink*>(userdata);
    const size_t n = size * nmemb;
    if (!sink->tell_headers()) return 0;
    if (!sink->receiver->on_data(std::span<const char>(ptr, n))) {
        sink->stopped = true;
        return 0;  // aborts the transfer
    }
    return n;
}

}  // namespace

Expected<HttpReply, SyncError> HttpClient::send(const HttpRequest& request) {
    auto leased = idle_->lease();
    if (!leased) return unexpected(std::move(leased).error());
    Easy easy = std::move(*leased);

    BodySink sink;
    auto transfer = run_transfer(easy.get(), request, config_, write_body, &sink);
    idle_->give(std::move(easy));
    if (!transfer) return unexpected(std::move(transfer).error());
    Transfer& t = *transfer;

    if (!valid_status(t.status)) return unexpected(no_reply_error(t));
    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(t.status);
    if (sink.too_large) {
        reply.body_error = "reply body larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    } else if (t.result != CURLE_OK) {
        reply.body_error = std::move(t.error_text);
        if (t.kind == HttpFailureKind::Timeout) reply.body_failure = HttpFailureKind::Timeout;
    } else {
        reply.body = json::sanitize_utf8(sink.data);
    }
    return reply;
}

Expected<ReceivedReply, SyncError> HttpClient::receive(const HttpRequest& request, BodyReceiver& receiver) {
    auto leased = idle_->lease();
    if (!leased) return unexpected(std::move(leased).error());
    Easy easy = std::move(*leased);

    ReceiverSink sink{easy.get(), &receiver};
    auto transfer = run_transfer(easy.get(), request, config_, write_to_receiver, &sink);
    if (transfer && transfer->result == CURLE_OK && valid_status(transfer->status)) (void)sink.tell_headers();
    idle_->give(std::move(easy));
    if (!transfer) return unexpected(std::move(transfer).error());
    Transfer& t = *transfer;

    if (!valid_status(t.status)) return unexpected(no_reply_error(t));
    ReceivedReply reply;
    reply.status = static_cast<std::uint16_t>(t.status);
    reply.stopped = sink.stopped;
    if (!sink.stopped && t.result != CURLE_OK) {
        reply.body_error = std::move(t.error_text);
        if (t.kind == HttpFailureKind::Timeout) reply.body_failure = HttpFailureKind::Timeout;
    }
    return reply;
}
#endif  // _WIN32

HttpClient api_client() {
    // Building a client only records its limits and cannot fail, so the fallback to the
    // default client never comes into play with this transport.
    return HttpClient(api_client_config());
}

HttpClient default_client() { return HttpClient(default_client_config()); }

}  // namespace dw
