// gzip for large replies: what the page unpacks is the text the command gave, whatever
// its size and however well it compresses.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gtk/gobject_ptr.hpp"
#include "gtk/gzip_body.hpp"

namespace dw::test {
namespace {

// The bytes unpacked as a page's gzip decoder reads them: the whole stream, nothing after it.
std::optional<std::string> gunzip(const std::string& bytes) {
    auto decoder = gtk::GObjectPtr<GZlibDecompressor>::adopt(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
    auto source = gtk::GObjectPtr<GInputStream>::adopt(
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    auto stream = gtk::GObjectPtr<GInputStream>::adopt(
        g_converter_input_stream_new(source.get(), G_CONVERTER(decoder.get())));
    std::string out;
    char buffer[65536];
    for (;;) {
        GError* raw = nullptr;
        const gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &raw);
        gtk::GErrorPtr error(raw);
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string random_bytes(std::size_t size) {
    std::mt19937 source(7);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(source());
    return bytes;
}

std::string json_rows(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += R"({"local_date":"2026-03-0)" + std::to_string(i % 9 + 1) +
                R"(","app_id":"naïve ✓","active_seconds":)" + std::to_string(i % 3600) + "},";
    text.back() = ']';
    return text;
}

TEST(GzipBody, UnpacksToTheTextItWasGiven) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"JSON rows of a year, several megabytes", json_rows(60'000)},
        // Larger than its input once packed: the output buffer must grow past its first guess.
        {"incompressible", random_bytes(3 * 1024 * 1024 + 17)},
        {"NUL bytes", std::string(100'000, '\0')},
    };
    for (const auto& c : cases) {
        const auto packed = gtk::gzip_body(c.text);
        ASSERT_TRUE(packed) << c.name;
        ASSERT_GE(packed->size(), 18u) << c.name;  // header and trailer at least
        EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1f) << c.name;
        EXPECT_EQ(static_cast<unsigned char>((*packed)[1]), 0x8b) << c.name;
        const auto unpacked = gunzip(*packed);
        ASSERT_TRUE(unpacked) << c.name;
        EXPECT_TRUE(*unpacked == c.text) << c.name << ": " << unpacked->size() << " bytes back of " << c.text.size();
    }
}

TEST(GzipBody, JsonShrinksToAFractionOfItsSize) {
    const std::string text = json_rows(60'000);
    const auto packed = gtk::gzip_body(text);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size() * 5, text.size()) << packed->size() << " of " << text.size();
}

}  // namespace
}  // namespace dw::test
