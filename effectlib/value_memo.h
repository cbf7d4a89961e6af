// The result of a costly law for the last parameter value it was asked for.
// A settled ramp asks for the same value frame after frame, so its power of
// ten or its divisions are worked out once; a value that moves is worked out
// afresh each time, by the same law, so every result is exactly what the law
// gives.
#pragma once

#include <cstdint>
#include <cstring>

template <typename Result>
class ValueMemo {
public:
    // law(value), worked out only when value differs in any bit from the last.
    template <typename Law>
    Result operator()(float value, Law&& law) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (!known || bits != keyBits) {
            keyBits = bits;
            known = true;
            result = law(value);
        }
        return result;
    }

private:
    bool known = false;
    uint32_t keyBits = 0;
    Result result{};
};
