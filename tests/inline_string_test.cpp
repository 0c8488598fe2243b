/*
 * Exercises InlineString<N>, which holds its text in one of three forms: inline in its own buffer
 * with capacity N, in a heap block, or as a borrowed pointer to a string literal with capacity 0.
 * The cases expect text of up to N - 1 characters to stay inline. Longer text takes 2 * (length +
 * 1) + 1 bytes, so 40 characters give 83. outcome() reads capacity and text together and checks
 * the terminator against size. Later tests cover literal detection, self-assignment, appending the
 * string's own text, reserve and make_owned.
 */
#include "engine/InlineString.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// What a case observed, copied out so the string under test may be a temporary.
struct Outcome {
    uint64_t capacity;
    std::string text;
};

template <uint64_t N>
Outcome outcome(const InlineString<N>& s)
{
    // The text must end exactly at size, with no early or missing terminator.
    EXPECT_EQ(std::strlen(s.data()), s.size);
    return {s.capacity, s.data()};
}

// Text built at run time, so it is never a literal.
std::string text_of(size_t length) { return std::string(length, 'x'); }

} // namespace

TEST(InlineString, GrowthFollowsTheCapacityRules)
{
    struct Case {
        const char* what;
        std::function<Outcome()> run;
        uint64_t capacity;
        std::string text;
    };
    // Built once and captured by reference, so expected and actual texts share their contents.
    const std::string t20 = text_of(20), t40 = text_of(40), t10 = text_of(10), t70 = text_of(70);
    // 32 characters need 33 bytes, one more than the 32-byte buffer holds, hence 2 * 33 + 1 = 67.
    // 70 characters at N = 64 give 2 * 71 + 1 = 143.
    const Case cases[] = {
        {"20 characters stay inline", [&] { return outcome(InlineString<32>(t20.c_str())); }, 32, t20},
        {"40 characters take 2 * 40 + 3", [&] { return outcome(InlineString<32>(t40.c_str())); }, 83, t40},
        {"31 characters fill the inline buffer", [&] { return outcome(InlineString<32>(text_of(31).c_str())); }, 32,
         text_of(31)},
        {"32 characters need the heap, at least 2N + 1",
         [&] { return outcome(InlineString<32>(text_of(32).c_str())); }, 67, text_of(32)},
        {"70 characters at N = 64", [&] { return outcome(InlineString<64>(t70.c_str())); }, 143, t70},
        {"a heap block large enough is kept",
         [&] {
             // Shrinking to 10 characters keeps the 83-byte block instead of moving back inline.
             InlineString<32> s(t40.c_str());
             s.assign(t10.c_str());
             return outcome(s);
         },
         83, t10},
        {"run-time text replacing a literal",
         [&] {
             // Starts as a borrowed literal; assigning 40 characters moves the text into a fresh
             // 83-byte block.
             InlineString<32> s("SHADOW_MAP");
             s.assign(t40.c_str());
             return outcome(s);
         },
         83, t40},
        {"copy of a heap text", [&] {
             InlineString<32> source(t40.c_str());
             // The copy gets its own heap block with the same capacity.
             InlineString<32> copy(source);
             EXPECT_NE(copy.data(), source.data());
             return outcome(copy);
         },
         83, t40},
        {"copy assignment into a small inline target",
         [&] {
             InlineString<32> source(t40.c_str());
             InlineString<32> target(t10.c_str());
             // The 10-character inline target takes on the source's 83-byte capacity.
             target = source;
             return outcome(target);
         },
         83, t40},
        {"append to a literal makes an owned copy",
         [&] {
             InlineString<32> s("abc");
             // Appending to a literal copies "abc" into owned storage; six characters fit inline,
             // so capacity is 32.
             s.append(std::string("def").c_str());
             return outcome(s);
         },
         32, "abcdef"},
        {"append at N = 1024 to need 1500 bytes takes 2 * 1500 + 1",
         [&] {
             // 1000 characters fit inline at N = 1024. The append makes 1499 characters, or 1500
             // bytes, so 2 * 1500 + 1 = 3001.
             InlineString<1024> s(text_of(1000).c_str());
             EXPECT_EQ(s.capacity, 1024u);
             s.append(text_of(499).c_str());
             return outcome(s);
         },
         3001, text_of(1499)},
    };
    for (const Case& c : cases) {
        Outcome o = c.run();
        EXPECT_EQ(o.capacity, c.capacity) << c.what;
        EXPECT_EQ(o.text, c.text) << c.what;
    }
}

TEST(InlineString, LiteralsAreKeptByAddress)
{
    const char* literal = "SHADOW_MAP";
    InlineString<32> s;
    // Assigning a literal keeps the pointer itself, and capacity 0 marks that form.
    s.assign(literal);
    EXPECT_EQ(s.capacity, 0u);
    EXPECT_EQ(s.data(), literal);
    EXPECT_EQ(s.size, 10u);

    // Copies of a literal share its address instead of copying the text.
    InlineString<32> copy(s);
    EXPECT_EQ(copy.capacity, 0u);
    EXPECT_EQ(copy.data(), literal);

    InlineString<32> heap(text_of(40).c_str());
    // Assigning a literal holder into a heap string gives up the heap form for the borrowed
    // pointer.
    heap = s;
    EXPECT_EQ(heap.capacity, 0u);
    EXPECT_EQ(heap.data(), literal);
}

TEST(InlineString, SelfAssignmentChangesNothing)
{
    InlineString<32> inline_text(text_of(5).c_str());
    InlineString<32> heap_text(text_of(40).c_str());
    InlineString<32> literal_text("SHADOW_MAP");
    // The three storage forms; each must keep its pointer, capacity and text when assigned to
    // itself.
    for (InlineString<32>* s : {&inline_text, &heap_text, &literal_text}) {
        const char* before = s->data();
        const std::string text = before;
        const uint64_t capacity = s->capacity;
        // Assigning through a reference to the same object.
        InlineString<32>& alias = *s;
        *s = alias;
        EXPECT_EQ(s->data(), before);
        EXPECT_EQ(s->capacity, capacity);
        EXPECT_EQ(std::string(s->data()), text);
    }
}

TEST(InlineString, AppendingItsOwnTextDoublesIt)
{
    // Each append outgrows the storage the appended text lies in: inline to heap, heap to a larger
    // heap block, a literal to owned storage.
    InlineString<32> inline_text(text_of(20).c_str());
    InlineString<32> heap_text(text_of(40).c_str());
    InlineString<32> literal_text("a literal of more than sixteen characters");
    for (InlineString<32>* s : {&inline_text, &heap_text, &literal_text}) {
        const std::string text = s->data();
        s->append(s->data());
        EXPECT_EQ(outcome(*s).text, text + text);
        // A view of its own tail.
        const std::string grown = s->data();
        s->append(s->data() + s->size - 3);
        EXPECT_EQ(outcome(*s).text, grown + grown.substr(grown.size() - 3));
    }
}

TEST(InlineString, OnlyStringLiteralsAreLiterals)
{
    // Writable arrays, heap blocks and std::string contents, short or long, must all be rejected
    // by is_literal, and constructing from them must copy the text.
    static char writable_static[] = "static text";
    char stack[] = "stack text";
    std::unique_ptr<char[]> heap(new char[16]);
    std::strcpy(heap.get(), "heap text");
    char* c_heap = static_cast<char*>(std::malloc(16));
    std::strcpy(c_heap, "malloc text");
    const std::string short_string = "short";
    const std::string long_string = text_of(100);

    EXPECT_TRUE(InlineString<32>::is_literal("a literal"));
    for (const char* text : {static_cast<const char*>(writable_static), static_cast<const char*>(stack),
                             static_cast<const char*>(heap.get()), static_cast<const char*>(c_heap),
                             short_string.c_str(), long_string.c_str()}) {
        EXPECT_FALSE(InlineString<32>::is_literal(text)) << text;
        InlineString<32> s(text);
        // A copy means the data pointer differs while the contents match.
        EXPECT_NE(s.data(), text) << text;
        EXPECT_STREQ(s.data(), text);
    }
    // Released with free, since the block came from malloc.
    std::free(c_heap);
}

TEST(InlineString, ReserveCopiesTheTerminator)
{
    // 15 characters, held as a borrowed literal.
    InlineString<32> s("SHADOW_MAP_LONG");
    // A literal uses only the pointer; poisoning the rest of the buffer shows a missing
    // terminator as trailing garbage once the text moves in.
    std::memset(s.buffer + sizeof(char*), 'x', sizeof(s.buffer) - sizeof(char*));
    // 20 is below N, so the literal moves into the inline buffer with capacity 32.
    s.reserve(20);
    EXPECT_EQ(s.capacity, 32u);
    EXPECT_STREQ(s.data(), "SHADOW_MAP_LONG");
}

TEST(InlineString, ReserveBelowALiteralsLengthKeepsItsWholeText)
{
    const char* literal = "a literal of more than thirty-two characters";
    InlineString<32> s(literal);
    // A reserve smaller than the text still copies the whole literal, and the capacity covers size
    // plus the terminator.
    s.reserve(4);
    EXPECT_NE(s.data(), literal);
    EXPECT_GE(s.capacity, s.size + 1);
    EXPECT_STREQ(s.data(), literal);
}

namespace {
// A literal too long for 512 inline characters, kept in read-only data like any string literal.
constexpr std::array<char, 700> long_literal = [] {
    // Zero-initialised, and only the first 699 entries are written, so the last entry stays the
    // terminator; the letters cycle from a to z.
    std::array<char, 700> text{};
    for (size_t i = 0; i + 1 < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}();
} // namespace

TEST(InlineString, MakeOwnedCopiesLiteralsAndLeavesOwnedTextAlone)
{
    const char* literal = "Hello";
    // "Hello" is borrowed at first, with capacity 0; make_owned copies it inline with capacity
    // 512.
    InlineString<512> short_text(literal);
    ASSERT_EQ(short_text.capacity, 0u);
    short_text.make_owned();
    EXPECT_EQ(short_text.capacity, 512u);
    EXPECT_NE(short_text.data(), literal);
    EXPECT_STREQ(short_text.data(), "Hello");

    // 699 characters exceed the 511 that fit inline, so make_owned takes 2 * 700 + 1 = 1401 heap
    // bytes.
    InlineString<512> long_text(long_literal.data());
    ASSERT_EQ(long_text.capacity, 0u);
    long_text.make_owned();
    EXPECT_EQ(long_text.capacity, 2u * 699u + 3u);
    EXPECT_NE(long_text.data(), long_literal.data());
    EXPECT_STREQ(long_text.data(), long_literal.data());

    // Already on the heap, so make_owned must keep the same block and capacity.
    InlineString<512> owned(text_of(600).c_str());
    const char* heap = owned.data();
    const uint64_t capacity = owned.capacity;
    owned.make_owned();
    EXPECT_EQ(owned.data(), heap);
    EXPECT_EQ(owned.capacity, capacity);
}
