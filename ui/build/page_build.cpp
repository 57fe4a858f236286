// dw-page-build: turns the page folder into the embedded file table.
//
//   dw-page-build PAGES_DIR SHIM_JS OUTPUT_CPP
//
// Scripts and sheets get their coded names (stem, hyphen, 8 characters of the URL-safe
// base64 form of the SHA-256 of the final bytes), the page scripts' import of the shared
// script and the documents' references are rewritten to those names, every file is
// compressed with brotli, and the rows, the script hashes, the default window icon and the
// bridge shim the shell injects into every page are written as C++ data.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/build/brand_icon.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string stem;       // "base", "main", "reports"
    std::string extension;  // ".js" or ".css"
    std::string source;     // path under the page folder
    std::string bytes;      // final bytes, after rewriting
    std::string coded;      // "assets/base-XXXXXXXX.js"
};

struct Document {
    std::string name;        // "index.html"
    std::string page_stem;   // the page script and sheet it loads besides the shared ones
    std::string bytes;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sha256(const std::string& bytes) {
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return digest;
}

std::string base64(const std::string& bytes, int variant) {
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.find('\0'));
    return out;
}

std::string code_of(const std::string& bytes) {
    return base64(sha256(bytes), sodium_base64_VARIANT_URLSAFE_NO_PADDING).substr(0, 8);
}

std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        fail("brotli compression failed");
    out.resize(size);
    return out;
}

// Replaces every occurrence; returns how many there were.
int replace_all(std::string& text, const std::string& from, const std::string& to) {
    int count = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void check_imports_nothing(const Asset& script) {
    for (const char* form : {"from \"./", "from './", "import \"./", "import './", "import(\""})
        if (contains(script.bytes, form)) fail(script.source + " is shared and must import nothing");
}

// The page script's one import of the shared script, rewritten to its coded name.
void rewrite_import(Asset& script, const Asset& base) {
    std::string plain = "./" + base.stem + base.extension;
    std::string coded = "./" + fs::path(base.coded).filename().string();
    int n = replace_all(script.bytes, "\"" + plain + "\"", "\"" + coded + "\"") +
            replace_all(script.bytes, "'" + plain + "'", "'" + coded + "'");
    if (n == 0) fail(script.source + " does not import " + plain);
}

void rewrite_document(Document& doc, const std::map<std::string, const Asset*>& by_source) {
    for (const auto& [source, asset] : by_source)
        replace_all(doc.bytes, "\"/" + source + "\"", "\"/" + asset->coded + "\"");

    // Every reference into assets/ must now name a coded file.
    for (std::size_t at = doc.bytes.find("/assets/"); at != std::string::npos;
         at = doc.bytes.find("/assets/", at + 1)) {
        std::size_t end = doc.bytes.find('"', at);
        std::string ref = doc.bytes.substr(at + 1, end - at - 1);
        bool known = std::any_of(by_source.begin(), by_source.end(),
                                 [&](const auto& entry) { return entry.second->coded == ref; });
        if (!known) fail(doc.name + " refers to /" + ref + ", which is no page file");
    }
    for (const char* stem : {"base", doc.page_stem.c_str()}) {
        for (const char* ext : {".js", ".css"}) {
            std::string source = std::string("assets/") + stem + ext;
            if (!contains(doc.bytes, "\"/" + by_source.at(source)->coded + "\""))
                fail(doc.name + " does not load /" + source);
        }
    }
    if (contains(doc.bytes, "<script>") || contains(doc.bytes, "style=") || contains(doc.bytes, "<style"))
        fail(doc.name + " must hold no inline script or style");
}

void write_bytes(std::ostream& out, const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        out << (i % 24 == 0 ? "\n   " : "") << " 0x" << digits[b >> 4] << digits[b & 15] << ',';
    }
    out << '\n';
}

std::string cpp_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

struct Row {
    std::string key;
    std::string bytes;
};

std::string generate(std::vector<Row> rows, const std::vector<std::string>& script_hashes,
                     const std::vector<std::uint8_t>& icon, int icon_size, const std::string& shim) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    std::ostringstream out;
    out << "// Generated by dw-page-build from ui/pages; edit the page files, not this.\n"
           "#include \"ui/native/page_table.hpp\"\n"
           "#include \"ui/native/window_icon.hpp\"\n"
           "#include \"ui/native/bridge_shim.hpp\"\n\n"
           "namespace dw::ui {\nnamespace {\n\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out << "// " << rows[i].key << "\nconstexpr std::uint8_t kFile" << i << "[] = {";
        write_bytes(out, brotli(rows[i].bytes));
        out << "};\n\n";
    }
    out << "constexpr PageFile kFiles[] = {\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << "    {" << cpp_string(rows[i].key) << ", kFile" << i << ", sizeof kFile" << i << ", "
            << rows[i].bytes.size() << "},\n";
    out << "};\n\nconstexpr CspHash kScriptHashes[] = {\n";
    for (const auto& hash : script_hashes) out << "    {CspHashKind::script, " << cpp_string(hash) << "},\n";
    out << "};\n\nconstexpr std::uint8_t kWindowIcon[] = {";
    write_bytes(out, std::string(icon.begin(), icon.end()));
    out << "};\n\nconstexpr std::uint8_t kBridgeShim[] = {";
    write_bytes(out, shim);
    out << "};\n\n}  // namespace\n\n"
           "const PageAssets& embedded_page_assets() {\n"
           "    static const PageAssets assets{PageTable(kFiles), kScriptHashes};\n"
           "    return assets;\n}\n\n"
           "RgbaImage default_window_icon() { return {"
        << icon_size << ", " << icon_size << ", kWindowIcon}; }\n\n"
           "std::string_view bridge_shim_source() {\n"
           "    return {reinterpret_cast<const char*>(kBridgeShim), sizeof kBridgeShim};\n}\n\n"
           "}  // namespace dw::ui\n";
    return out.str();
}

void build(const fs::path& pages, const fs::path& shim, const fs::path& output) {
    std::vector<Asset> assets;
    for (const char* stem : {"base", "main", "reports"})
        for (const char* ext : {".js", ".css"})
            assets.push_back({stem, ext, std::string("assets/") + stem + ext, {}, {}});
    for (auto& asset : assets) asset.bytes = read_file(pages / asset.source);
    auto find = [&](const std::string& stem, const std::string& ext) -> Asset& {
        return *std::find_if(assets.begin(), assets.end(),
                             [&](const Asset& a) { return a.stem == stem && a.extension == ext; });
    };
    auto name = [](Asset& asset) { asset.coded = "assets/" + asset.stem + "-" + code_of(asset.bytes) + asset.extension; };

    // The shared script first: the page scripts' names depend on its name.
    Asset& base = find("base", ".js");
    check_imports_nothing(base);
    name(base);
    for (auto& asset : assets) {
        if (&asset == &base) continue;
        if (asset.extension == ".js") rewrite_import(asset, base);
        name(asset);
    }

    std::map<std::string, const Asset*> by_source;
    for (const auto& asset : assets) by_source[asset.source] = &asset;
    std::vector<Document> documents{{"index.html", "main", {}}, {"reports.html", "reports", {}}};
    std::vector<Row> rows;
    for (auto& doc : documents) {
        doc.bytes = read_file(pages / doc.name);
        rewrite_document(doc, by_source);
        rows.push_back({"/" + doc.name, doc.bytes});
    }
    for (const auto& asset : assets) rows.push_back({"/" + asset.coded, asset.bytes});

    std::vector<std::string> script_hashes;
    for (const char* stem : {"base", "main", "reports"})
        script_hashes.push_back("'sha256-" + base64(sha256(find(stem, ".js").bytes), sodium_base64_VARIANT_ORIGINAL) + "'");

    constexpr int kIconSize = 32;
    std::string text =
        generate(rows, script_hashes, dw::ui::build::draw_brand_icon(kIconSize), kIconSize, read_file(shim));
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail("cannot write " + output.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dw-page-build PAGES_DIR SHIM_JS OUTPUT_CPP\n");
        return 2;
    }
    try {
        if (sodium_init() < 0) fail("libsodium failed to start");
        build(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dw-page-build: %s\n", e.what());
        return 1;
    }
    return 0;
}
