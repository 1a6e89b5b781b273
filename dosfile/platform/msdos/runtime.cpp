// The few library routines that the compiler may call on its own, even in
// a freestanding build: block copy, fill, move and compare; the search
// of a block for a byte, which the listing uses for each name; and the
// length of a text, which the report takes for each line. Everything lies
// in the program's one segment, where DS = ES, so the string instructions
// work on the pointers' 16-bit offsets.

#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
    void* result = destination;
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(length) : : "memory");
    return result;
}

void* memset(void* destination, int value, size_t length) {
    void* result = destination;
    asm volatile("rep stosb" : "+D"(destination), "+c"(length) : "a"(value) : "memory");
    return result;
}

// Overlapping blocks copy from the end when the destination lies behind
// the source, so no byte is overwritten before it has been read.
void* memmove(void* destination, const void* source, size_t length) {
    if (length == 0 || destination <= source) return memcpy(destination, source, length);
    void* result = destination;
    uint8_t* last = static_cast<uint8_t*>(destination) + length - 1;
    const uint8_t* lastSource = static_cast<const uint8_t*>(source) + length - 1;
    asm volatile(
        "std\n\t"
        "rep movsb\n\t"
        "cld"
        : "+D"(last), "+S"(lastSource), "+c"(length)
        :
        : "memory");
    return result;
}

// REPNE SCASB stops at the byte or at the block's end; the zero flag tells
// which.
void* memchr(const void* block, int value, size_t length) {
    if (length == 0) return nullptr;
    const uint8_t* at = static_cast<const uint8_t*>(block);
    bool found;
    asm volatile("repne scasb" : "+D"(at), "+c"(length), "=@ccz"(found) : "a"(value) : "memory");
    return found ? const_cast<uint8_t*>(at - 1) : nullptr;
}

// REPNE SCASB from the text's start stops just past its zero byte.
size_t strlen(const char* text) {
    const char* end = text;
    size_t count = 0xFFFF;
    asm volatile("repne scasb" : "+D"(end), "+c"(count) : "a"(0) : "memory");
    return static_cast<size_t>(end - text - 1);
}

int memcmp(const void* first, const void* second, size_t length) {
    const uint8_t* a = static_cast<const uint8_t*>(first);
    const uint8_t* b = static_cast<const uint8_t*>(second);
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

}  // extern "C"
