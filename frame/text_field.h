// Copying texts into fixed, caller-owned fields without ever writing past them.
#pragma once

#include <cstddef>

// Copies at most capacity - 1 characters of source and always terminates.
// A null destination or a zero capacity writes nothing; a null source writes "".
inline void copyText(char* destination, const char* source, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::size_t i = 0;
    if (source != nullptr) {
        for (; i + 1 < capacity && source[i] != '\0'; ++i) destination[i] = source[i];
    }
    destination[i] = '\0';
}

// The size hosts guarantee for display texts: 8 characters and a terminator.
constexpr std::size_t kDisplayTextSize = 9;

// Parameter names are longer than display texts ("Input Gain"); hosts give
// room for them, and no name of ours comes near this bound.
constexpr std::size_t kParameterNameSize = 32;
