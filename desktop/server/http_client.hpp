// The blocking HTTP client every server call goes through (libcurl underneath; WinHTTP,
// with the system's TLS and certificate store, in the Windows build).
//
// Transport rules for all calls: TLS certificates and host names are verified, redirects
// are not followed, only http and https URLs are accepted, loopback is never sent through
// a proxy, and no header is added beyond what the request carries and the transport
// itself needs (Host, Content-Length; WinHTTP also asks to keep the connection).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

enum class HttpMethod { Get, Post, Put, Patch, Delete };
std::string_view method_name(HttpMethod method);

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;

    // Header names compare without regard to ASCII case.
    bool has_header(std::string_view name) const;
};

struct HttpReply {
    std::uint16_t status = 0;
    // The body as text, ill-formed UTF-8 replaced by U+FFFD; empty when it could not be read.
    std::string body;
    // Why the body could not be read whole (the status line and headers did arrive).
    std::optional<std::string> body_error;
    // Timeout when the time limit ran out while the body came; Body otherwise.
    HttpFailureKind body_failure = HttpFailureKind::Body;
};

// Takes a reply body as it arrives, for downloads that go to a file rather than memory.
class BodyReceiver {
public:
    virtual ~BodyReceiver() = default;
    // The status line and headers have arrived; called once, before any data (also for an
    // empty body). `content_length` is the length the server announced, if any. Returning
    // false stops the transfer.
    virtual bool on_headers(std::uint16_t status, std::optional<std::uint64_t> content_length) = 0;
    // The next bytes of the body, as they are. Returning false stops the transfer.
    virtual bool on_data(std::span<const char> bytes) = 0;
};

struct ReceivedReply {
    std::uint16_t status = 0;
    // The receiver stopped the transfer; it knows why.
    bool stopped = false;
    // Why the body did not arrive whole (the status line and headers did arrive).
    std::optional<std::string> body_error;
    HttpFailureKind body_failure = HttpFailureKind::Body;
};

struct ClientConfig {
    std::chrono::milliseconds total_timeout{0};                   // the whole request, body included
    std::optional<std::chrono::milliseconds> connect_timeout;    // none: the transport's own default
};

// The API client: 4 s for a whole request, 3 s to connect.
ClientConfig api_client_config();
// The default client: 30 s for a whole request, no separate connect limit.
ClientConfig default_client_config();

// One client per caller; a client may be used from several threads, but connections are
// kept for reuse only while it is used from one at a time.
class HttpClient {
public:
    explicit HttpClient(ClientConfig config);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and waits for the reply. No reply at all (name resolution,
    // connection, TLS, time-out before the status line) is SyncError::Http with the
    // transport's text and its failure kind; every status, 1xx to 5xx, is a reply.
    Expected<HttpReply, SyncError> send(const HttpRequest& request);

    // As send, but the body goes to `receiver` as it arrives, with no size limit of the
    // client's own and no text decoding.
    Expected<ReceivedReply, SyncError> receive(const HttpRequest& request, BodyReceiver& receiver);

    const ClientConfig& config() const { return config_; }

    // Largest reply body accepted; a longer one counts as unreadable.
    static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

private:
    struct Idle;

    ClientConfig config_;
    std::unique_ptr<Idle> idle_;
};

// The API client; falls back to the default client when it cannot be set up.
HttpClient api_client();
HttpClient default_client();

}  // namespace dw
