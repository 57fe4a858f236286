// VS_VERSIONINFO: every block is {wLength, wValueLength, wType, key, padding, value,
// padding, children}, aligned on 32 bits; wValueLength counts bytes for binary values
// and UTF-16 units for text.
#include "winapi/version_resource.hpp"

#include <cstring>
#include <string>

#include "winapi/version.hpp"
#include "winapi/session.hpp"

namespace dw::sim::detail {
namespace {

struct Node {
    std::u16string key;
    WORD type = 1;  // 1 text, 0 binary
    std::vector<BYTE> value;
    WORD value_length = 0;
    std::vector<Node> children;
};

void pad(std::vector<BYTE>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

void put_word(std::vector<BYTE>& out, std::size_t at, WORD w) { std::memcpy(out.data() + at, &w, sizeof w); }

void write_node(std::vector<BYTE>& out, const Node& node) {
    pad(out);
    const std::size_t start = out.size();
    out.resize(start + 6);
    put_word(out, start + 2, node.value_length);
    put_word(out, start + 4, node.type);
    for (char16_t c : node.key) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    pad(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) write_node(out, child);
    put_word(out, start, static_cast<WORD>(out.size() - start));
}

std::vector<BYTE> units_bytes(std::u16string_view units) {
    std::vector<BYTE> bytes;
    for (char16_t c : units) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

std::u16string table_key(WORD language, WORD code_page) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string key;
    for (WORD w : {language, code_page}) {
        for (int shift = 12; shift >= 0; shift -= 4) key.push_back(kHex[(w >> shift) & 0xF]);
    }
    return key;
}

struct Block {
    std::size_t offset = 0;
    WORD length = 0;
    WORD value_length = 0;
    WORD type = 0;
    std::u16string key;
    std::size_t value_offset = 0;
    std::size_t children_offset = 0;
};

WORD get_word(const BYTE* p) {
    WORD w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

bool read_block(const BYTE* base, std::size_t offset, std::size_t end, Block& b) {
    if (offset + 6 > end) return false;
    b.offset = offset;
    b.length = get_word(base + offset);
    b.value_length = get_word(base + offset + 2);
    b.type = get_word(base + offset + 4);
    if (b.length < 6 || offset + b.length > end) return false;
    const std::size_t block_end = offset + b.length;
    std::size_t p = offset + 6;
    b.key.clear();
    for (;; p += 2) {
        if (p + 2 > block_end) return false;
        const char16_t c = get_word(base + p);
        if (c == 0) break;
        b.key.push_back(c);
    }
    b.value_offset = align4(p + 2);
    const std::size_t value_bytes = b.type == 1 ? std::size_t{b.value_length} * 2 : b.value_length;
    if (b.value_offset + value_bytes > block_end && value_bytes > 0) return false;
    b.children_offset = align4(b.value_offset + value_bytes);
    return true;
}

}  // namespace

std::vector<BYTE> build_version_resource(const VersionInfo& info) {
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = 0x00010000;
    fixed.dwProductVersionMS = 0x00010000;
    fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
    fixed.dwFileType = 1;         // VFT_APP

    Node root;
    root.key = u"VS_VERSION_INFO";
    root.type = 0;
    root.value.resize(sizeof fixed);
    std::memcpy(root.value.data(), &fixed, sizeof fixed);
    root.value_length = sizeof fixed;

    Node string_info;
    string_info.key = u"StringFileInfo";
    for (const VersionString& s : info.strings) {
        const std::u16string key = table_key(s.language, s.code_page);
        Node* table = nullptr;
        for (Node& t : string_info.children) {
            if (t.key == key) table = &t;
        }
        if (!table) {
            string_info.children.push_back(Node{key, 1, {}, 0, {}});
            table = &string_info.children.back();
        }
        std::u16string units = s.value;
        if (s.nul_terminated) units.push_back(u'\0');
        table->children.push_back(Node{s.key, 1, units_bytes(units), static_cast<WORD>(units.size()), {}});
    }
    if (!string_info.children.empty()) root.children.push_back(std::move(string_info));

    if (!info.translations.empty() || info.translation_padding > 0) {
        Node var;
        var.key = u"Translation";
        var.type = 0;
        for (const auto& [language, code_page] : info.translations) {
            for (WORD w : {language, code_page}) {
                var.value.push_back(static_cast<BYTE>(w & 0xFF));
                var.value.push_back(static_cast<BYTE>(w >> 8));
            }
        }
        var.value.resize(var.value.size() + info.translation_padding, 0);
        var.value_length = static_cast<WORD>(var.value.size());
        Node var_info;
        var_info.key = u"VarFileInfo";
        var_info.children.push_back(std::move(var));
        root.children.push_back(std::move(var_info));
    }

    std::vector<BYTE> out;
    write_node(out, root);
    return out;
}

bool find_version_value(const BYTE* block, std::u16string_view sub_block, const void** value, UINT* length) {
    Block current;
    if (!read_block(block, 0, 0xFFFF, current)) return false;
    std::size_t pos = 0;
    while (pos < sub_block.size()) {
        while (pos < sub_block.size() && sub_block[pos] == u'\\') ++pos;
        if (pos >= sub_block.size()) break;
        std::size_t next = sub_block.find(u'\\', pos);
        if (next == std::u16string_view::npos) next = sub_block.size();
        const std::u16string wanted = path_key(sub_block.substr(pos, next - pos));
        pos = next;
        const std::size_t end = current.offset + current.length;
        bool found = false;
        for (std::size_t child = current.children_offset; child < end;) {
            Block b;
            if (!read_block(block, child, end, b)) return false;
            if (path_key(b.key) == wanted) {
                current = b;
                found = true;
                break;
            }
            child = align4(b.offset + b.length);
        }
        if (!found) return false;
    }
    *value = block + current.value_offset;
    *length = current.value_length;
    return true;
}

}  // namespace dw::sim::detail
