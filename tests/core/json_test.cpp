#include "core/json.hpp"

#include <gtest/gtest.h>

#include "core/unicode.hpp"

using namespace dw::json;

TEST(JsonParse, KeepsDuplicatesNumberKindsAndPositions) {
    auto v = parse("{\"a\": 1, \"a\": -2,\n \"b\": 1.50, \"c\": [true, null, \"x\"]}");
    ASSERT_TRUE(v) << v.error().to_string();
    ASSERT_EQ(v->members.size(), 4u);
    EXPECT_EQ(v->members[0].value.kind, Value::Kind::Unsigned);
    EXPECT_EQ(v->members[1].value.kind, Value::Kind::Integer);
    EXPECT_EQ(v->members[1].value.integer, -2);
    EXPECT_EQ(v->members[2].value.kind, Value::Kind::Float);
    EXPECT_EQ(v->members[2].value.text, "1.50");
    EXPECT_EQ(v->members[2].value.line, 2u);
    EXPECT_EQ(v->members[2].value.column, 10u);  // the last digit of 1.50
    EXPECT_EQ(v->find("c")->items.size(), 3u);
    EXPECT_EQ(v->line, 2u);
}

TEST(JsonParse, RejectsWhatIsNotOneValue) {
    struct Case { const char* text; const char* message; };
    for (auto c : {Case{"\xEF\xBB\xBF{}", "expected value"}, Case{"{} x", "trailing characters"},
                   Case{"", "EOF while parsing a value"}, Case{"{\"a\":", "EOF while parsing a value"}}) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().message, c.message) << c.text;
        EXPECT_GE(v.error().line, 1u);
    }
    EXPECT_TRUE(parse(" \t\r\n{}\n "));
}

// A syntax error quotes the bytes last read, which may be ill-formed or a character cut
// in two even in well-formed text; the message is shown and written as JSON, so it is
// always valid UTF-8.
TEST(JsonParse, SyntaxErrorTextsAreValidUtf8) {
    for (const char* text : {"{\"a\"\xCE\xCE:1}", "[tru\xC3\xA9]", "{\"k\": nul\xE2\x82\xAC}", "[1, \xFF]"}) {
        auto v = parse(text);
        ASSERT_FALSE(v) << text;
        EXPECT_TRUE(dw::is_valid_utf8(v.error().message)) << v.error().message;
        EXPECT_TRUE(dw::is_valid_utf8(v.error().to_string()));
    }
}

TEST(JsonRead, IntegersAreRangeAndTypeChecked) {
    auto v = parse("[255, 256, -1, 1.0, true, \"5\", 4294967295, 4294967296]");
    ASSERT_TRUE(v);
    const auto& it = v->items;
    EXPECT_EQ(*read_u8(it[0]), 255);
    EXPECT_EQ(read_u8(it[1]).error().message, "invalid value: integer `256`, expected u8");
    EXPECT_FALSE(read_u32(it[2]));
    EXPECT_EQ(read_u32(it[3]).error().message, "invalid type: floating point `1.0`, expected u32");
    EXPECT_FALSE(read_u32(it[4]));
    EXPECT_FALSE(read_u32(it[5]));
    EXPECT_EQ(*read_u32(it[6]), 4294967295u);
    EXPECT_FALSE(read_u32(it[7]));
    EXPECT_EQ(*read_i64(it[2]), -1);
}

TEST(JsonRead, FieldsInDocumentOrderWithDuplicatesAndMissing) {
    constexpr std::string_view names[] = {"a", "b", "c"};
    auto v = parse("{\"z\": {\"deep\": [1]}, \"b\": 2, \"a\": 1}");
    ASSERT_TRUE(v);
    std::vector<bool> seen;
    std::vector<std::size_t> order;
    auto err = read_fields(*v, "struct T", names, [&](std::size_t i, const Value&) {
        order.push_back(i);
        return std::optional<JsonError>{};
    }, seen);
    EXPECT_FALSE(err);
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 0}));
    auto missing = first_missing(*v, names, seen, 3);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message, "missing field `c`");

    auto dup = parse("{\"a\": 1, \"a\": 1}");
    err = read_fields(*dup, "struct T", names, [](std::size_t, const Value&) { return std::optional<JsonError>{}; },
                      seen);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->to_string(), "duplicate field `a` at line 1 column 12");

    auto notobj = parse("\"x\"");
    err = read_fields(*notobj, "struct T", names, [](std::size_t, const Value&) { return std::optional<JsonError>{}; },
                      seen);
    EXPECT_EQ(err->message, "invalid type: string \"x\", expected struct T");
}

TEST(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(sanitize_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(sanitize_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(sanitize_utf8("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(JsonParse, RefusesNestingDeeperThanTheLimit) {
    auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    EXPECT_TRUE(parse(nested(kMaxDepth, "[", "]")));
    EXPECT_TRUE(parse(nested(kMaxDepth, "{\"a\":", "}")));
    // A server reply of a million levels once overflowed the stack when its tree was freed.
    for (std::size_t depth : {kMaxDepth + 1, std::size_t{1'000'000}}) {
        for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}, std::pair{"[{\"a\":", "}]"}}) {
            auto v = parse(nested(depth, open, close));
            ASSERT_FALSE(v) << depth << open;
            EXPECT_EQ(v.error().message, "recursion limit exceeded");
            EXPECT_EQ(v.error().line, 1u);
        }
    }
    auto v = parse("{\"ok\": [1],\n \"deep\": " + nested(kMaxDepth, "[", "]") + "}");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().to_string(), "recursion limit exceeded at line 2 column " + std::to_string(9 + kMaxDepth));
}

TEST(JsonTree, DeepTreesAreFreedWithoutRecursion) {
    // Trees built by hand are not limited; freeing one a million levels deep must not use
    // the stack for each level, whether it nests through arrays or objects.
    for (bool through_objects : {false, true}) {
        Value root;
        Value* at = &root;
        for (int i = 0; i < 200'000; ++i) {
            if (through_objects) {
                at->kind = Value::Kind::Object;
                at->members.push_back(Member{"a", 0, 0, Value{}});
                at = &at->members.back().value;
            } else {
                at->kind = Value::Kind::Array;
                at->items.emplace_back();
                at = &at->items.back();
            }
        }
        Value moved = std::move(root);
        moved = Value{};  // the old tree goes through assignment
        EXPECT_TRUE(moved.is_null());
    }
}
