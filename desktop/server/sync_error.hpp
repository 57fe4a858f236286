// The error of every server operation, with its fixed display texts.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace dw {

// What kind of transport failure an HTTP error is, from the transport's result code.
enum class HttpFailureKind {
    Other,
    Connect,  // no connection: name not resolved, refused, unreachable, connect limit passed
    Timeout,  // connected, but the whole request passed its time limit
    Body,     // a reply whose body could not be read or decoded
};

// The request could not be sent or completed, or a 2xx body was not the record expected.
// (Declared outside SyncError, so that it is complete, default member and all, before the
// variant below needs to construct it.)
struct SyncHttpError {
    std::string message;
    HttpFailureKind kind = HttpFailureKind::Other;
    bool operator==(const SyncHttpError&) const = default;
};

struct SyncError {
    using Http = SyncHttpError;
    // JSON an operation parses itself rather than through the reply decoding.
    struct Json {
        std::string message;
        bool operator==(const Json&) const = default;
    };
    struct Database {
        std::string message;
        bool operator==(const Database&) const = default;
    };
    struct InvalidCredentials {
        bool operator==(const InvalidCredentials&) const = default;
    };
    struct Server {
        std::string body;
        std::uint16_t status = 0;
        bool operator==(const Server&) const = default;
    };
    struct Unauthorized {
        bool operator==(const Unauthorized&) const = default;
    };
    struct RetriesExhausted {
        bool operator==(const RetriesExhausted&) const = default;
    };
    struct AckBehind {
        std::uint64_t batch_max = 0;
        std::uint64_t acked = 0;
        bool operator==(const AckBehind&) const = default;
    };

    // Variants in their fixed order.
    using Variant = std::variant<Http, Json, Database, InvalidCredentials, Server, Unauthorized, RetriesExhausted,
                                 AckBehind>;
    Variant value;

    SyncError() = default;
    template <class V>
        requires std::is_constructible_v<Variant, V&&>
    SyncError(V&& v) : value(std::forward<V>(v)) {}

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }
    // True for SyncError::Server with this status.
    bool is_status(std::uint16_t status) const {
        const auto* s = get_if<Server>();
        return s && s->status == status;
    }

    bool operator==(const SyncError&) const = default;
};

// The display text: "HTTP error: {}", "Server error (HTTP {}): {}", ...
std::string fmt_sync_error(const SyncError& error);

// SyncError::Server with status 200 for an approved pairing whose reply lacks a credential.
SyncError missing_credentials_error();

}  // namespace dw

template <>
struct fmt::formatter<dw::SyncError> : fmt::formatter<std::string> {
    template <class Ctx>
    auto format(const dw::SyncError& e, Ctx& ctx) const {
        return fmt::formatter<std::string>::format(dw::fmt_sync_error(e), ctx);
    }
};
