#include "gtk/gzip_body.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "gtk/gobject_ptr.hpp"

namespace dw::gtk {

std::optional<std::string> gzip_body(std::string_view text) {
    auto compressor = GObjectPtr<GZlibCompressor>::adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1));
    std::string out(std::max<std::size_t>(text.size() / 8, 4096), '\0');
    std::size_t taken = 0, written = 0;
    for (;;) {
        if (written == out.size()) out.resize(out.size() * 2);
        gsize read_now = 0, written_now = 0;
        GError* raw = nullptr;
        const GConverterResult result = g_converter_convert(
            G_CONVERTER(compressor.get()), text.data() + taken, text.size() - taken, out.data() + written,
            out.size() - written, G_CONVERTER_INPUT_AT_END, &read_now, &written_now, &raw);
        GErrorPtr error(raw);
        if (result == G_CONVERTER_ERROR) {
            // Only a full output buffer is worth another round.
            if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NO_SPACE)) return std::nullopt;
            out.resize(out.size() * 2);
            continue;
        }
        taken += read_now;
        written += written_now;
        if (result == G_CONVERTER_FINISHED) break;
    }
    out.resize(written);
    return out;
}

}  // namespace dw::gtk
