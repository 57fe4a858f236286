// The embedded page files: one brotli stream per file, keyed by request path.
//
// The build step (ui/build) gives the scripts and sheets their coded names, compresses
// every file and writes the rows and the three script hashes as C++ data; nothing here
// reads a page file from disk. A lookup decompresses into a fresh buffer each time, so the
// table never holds a decompressed copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dw::ui {

struct PageFile {
    std::string_view key;          // "/" and the file's path in the page folder
    const std::uint8_t* data;      // the file as one brotli stream
    std::size_t stored_size;
    std::size_t size;              // bytes after decompression
};

enum class CspHashKind { script, style };

// A content-security-policy hash source: "'sha256-" + base64 of the digest + "'".
struct CspHash {
    CspHashKind kind;
    std::string_view source;
};

class PageTable {
public:
    // `files` must be sorted by key (byte order) with no key twice.
    constexpr explicit PageTable(std::span<const PageFile> files) : files_(files) {}

    // The decompressed bytes of the row whose key equals `path` byte for byte.
    std::optional<std::string> lookup(std::string_view path) const;
    std::vector<std::string_view> keys() const;
    std::span<const PageFile> files() const { return files_; }

private:
    std::span<const PageFile> files_;
};

struct PageAssets {
    PageTable table;
    // One per script file, in the order base, main, reports: digests of the decompressed bytes.
    std::span<const CspHash> script_hashes;

    // The script hashes followed by the document's own inline-script hashes (it has none).
    std::vector<CspHash> script_hashes_of_page(std::string_view document) const;
};

// The table the build laid down from ui/pages.
const PageAssets& embedded_page_assets();

// "text/html", "text/css" or "text/javascript" by the path's extension.
std::optional<std::string_view> content_type_of(std::string_view path);

}  // namespace dw::ui
