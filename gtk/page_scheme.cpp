#include "gtk/page_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "gtk/reply_resources.hpp"

namespace dw::gtk {
namespace {

void free_body(gpointer data) { std::unique_ptr<std::string>(static_cast<std::string*>(data)); }

void finish(WebKitURISchemeRequest* request, int status, std::string body,
            const std::vector<std::pair<std::string_view, std::string_view>>& header_list) {
    // The bytes are handed over, not copied: a command's reply can be many megabytes.
    auto owned = std::make_unique<std::string>(std::move(body));
    const gsize size = owned->size();
    const char* data = owned->data();
    auto* bytes = g_bytes_new_with_free_func(data, size, free_body, owned.release());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(reply.get(), status, status == 200 ? "OK" : "Not Found");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : header_list) {
        const std::string n(name), v(value);
        if (n == "Content-Type") webkit_uri_scheme_response_set_content_type(reply.get(), v.c_str());
        soup_message_headers_append(headers, n.c_str(), v.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
    const auto& source = *static_cast<const PageSource*>(data);
    // Another host under the scheme is not the program's origin: the empty path is no
    // key, so it is answered as a miss, with the policy all the same.
    const std::string_view path =
        is_own_page_uri(webkit_uri_scheme_request_get_uri(request)) ? webkit_uri_scheme_request_get_path(request) : "";
    if (path.starts_with(ReplyResources::kPathPrefix)) {
        // A command's reply, to the view it was made for only; anything else is a miss.
        auto body = reply_resources().take(webkit_uri_scheme_request_get_web_view(request), path);
        const int status = body ? 200 : 404;
        const bool gzipped = body && body->gzipped;
        finish(request, status, body ? std::move(body->bytes) : std::string(),
               {{"Content-Type", gzipped ? "application/gzip" : "application/json; charset=utf-8"},
                {"Cache-Control", "no-store"},
                {"Content-Security-Policy", ui::kPagePolicy}});
        return;
    }
    ui::PageResponse response = source(path);
    finish(request, response.status, std::move(response.body), response.headers);
}

void free_source(gpointer data) { std::unique_ptr<PageSource>(static_cast<PageSource*>(data)); }

}  // namespace

void register_page_scheme(WebKitWebContext* context, PageSource source) {
    const std::string scheme(kPageScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer,
                                           std::make_unique<PageSource>(std::move(source)).release(), free_source);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string page_uri(std::string_view page) {
    std::string uri(kPageOrigin);
    uri += '/';
    uri += page;
    return uri;
}

bool is_own_page_uri(std::string_view uri) {
    return uri.size() > kPageOrigin.size() && uri.starts_with(kPageOrigin) && uri[kPageOrigin.size()] == '/';
}

}  // namespace dw::gtk
