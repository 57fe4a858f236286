#include "ui/native/page_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>

namespace dw::ui {

std::optional<std::string> PageTable::lookup(std::string_view path) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), path,
                               [](const PageFile& file, std::string_view key) { return file.key < key; });
    if (it == files_.end() || it->key != path) return std::nullopt;

    std::string bytes(it->size, '\0');
    std::size_t decoded = bytes.size();
    auto result = BrotliDecoderDecompress(it->stored_size, it->data, &decoded,
                                          reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) {
        // Only a broken build can get here; the page then lacks the file.
        std::fprintf(stderr, "pages: the embedded stream of %.*s does not decompress\n",
                     static_cast<int>(it->key.size()), it->key.data());
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::string_view> PageTable::keys() const {
    std::vector<std::string_view> out;
    out.reserve(files_.size());
    for (const auto& file : files_) out.push_back(file.key);
    return out;
}

std::vector<CspHash> PageAssets::script_hashes_of_page(std::string_view) const {
    // Neither document holds an inline script, so no page adds hashes of its own.
    return {script_hashes.begin(), script_hashes.end()};
}

std::optional<std::string_view> content_type_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    auto ext = path.substr(dot);
    if (ext == ".html") return "text/html";
    if (ext == ".css") return "text/css";
    if (ext == ".js") return "text/javascript";
    return std::nullopt;
}

}  // namespace dw::ui
