// Text with N characters stored in place. String literals are kept by address without a copy;
// longer texts move to a heap block. The text is always zero-terminated.
// Modes by `capacity`: N = inline, 0 = literal (owned by nobody), > N = heap block of that size.
#pragma once

#include "platform/Process.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

template <uint64_t N>
struct InlineString {
    union {
        char buffer[N];
        char* pointer;
    };
    uint64_t size = 0;
    uint64_t capacity = N;

    InlineString() { buffer[0] = '\0'; }
    InlineString(const char* s)
    {
        buffer[0] = '\0';
        assign(s);
    }
    InlineString(const InlineString& other) { copy_from(other); }
    InlineString& operator=(const InlineString& other)
    {
        if (this == &other)
            return *this;
        if (other.capacity == 0) {
            release();
            pointer = other.pointer;
            size = other.size;
            capacity = 0;
            return *this;
        }
        if (capacity == 0 || capacity < other.size + 1)
            choose_buffer(other.size);
        size = other.size;
        std::memcpy(data(), other.data(), size + 1);
        return *this;
    }
    ~InlineString() { release(); }

    static bool is_literal(const void* address) { return platform::is_static_literal(address); }

    void assign(const char* s)
    {
        size = std::strlen(s);
        if (is_literal(s)) {
            release();
            pointer = const_cast<char*>(s);
            capacity = 0;
            return;
        }
        if (capacity == 0 || capacity < size + 1)
            choose_buffer(size);
        std::memmove(data(), s, size + 1);
    }

    // Copies the terminator along with the text. A literal is never cut short: the new buffer
    // holds at least its whole text, whatever `n` asks for.
    void reserve(uint64_t n)
    {
        n = std::max(n, size + 1);
        if (capacity >= n)
            return;
        char* old_heap = capacity > N ? pointer : nullptr;
        const char* old_text = data();
        if (n <= N) {
            std::memmove(buffer, old_text, size + 1);
            capacity = N;
        } else {
            char* block = static_cast<char*>(std::malloc(2 * n + 1));
            std::memcpy(block, old_text, size + 1);
            pointer = block;
            capacity = 2 * n + 1;
        }
        std::free(old_heap);
    }

    void append(const char* s)
    {
        uint64_t length = std::strlen(s);
        // Growing moves or frees the current text, so a view into it is found again by offset.
        const char* text = data();
        const std::less_equal<const char*> at_most;
        const bool own_text = at_most(text, s) && at_most(s, text + size);
        const uint64_t offset = own_text ? static_cast<uint64_t>(s - text) : 0;
        reserve(size + length + 1);
        if (own_text)
            s = data() + offset;
        std::memmove(data() + size, s, length);
        size += length;
        data()[size] = '\0';
    }

    // A literal view becomes a copy of its own (inline when it fits, else on the heap), so the text
    // stays valid whatever happens to the memory it pointed at; owned text is left alone.
    void make_owned()
    {
        if (capacity != 0)
            return;
        const char* text = pointer;
        choose_buffer(size);
        std::memmove(data(), text, size + 1);
    }

    char* data() { return capacity == N ? buffer : pointer; }
    const char* data() const { return capacity == N ? buffer : pointer; }

private:
    void release()
    {
        if (capacity > N)
            std::free(pointer);
    }

    // Takes the inline buffer or a heap block large enough for `length` characters.
    void choose_buffer(uint64_t length)
    {
        release();
        if (length + 1 > N) {
            capacity = std::max<uint64_t>(2 * N + 1, 2 * length + 3);
            pointer = static_cast<char*>(std::malloc(capacity));
        } else {
            capacity = N;
        }
    }

    void copy_from(const InlineString& other)
    {
        size = other.size;
        if (other.capacity == 0) {
            pointer = other.pointer;
            capacity = 0;
            return;
        }
        capacity = N;
        choose_buffer(other.size);
        std::memcpy(data(), other.data(), size + 1);
    }
};
