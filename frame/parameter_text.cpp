/*
 * Turns integers and floats into the eight-character parameter texts, falling back to the
 * variant's fixed texts for overflow and NaN. floatToText first spends its eight characters on the
 * sign, the integer digits and the point, then fills whatever is left with fraction digits, so
 * small values show more decimals than large ones.
 */
#include "frame/parameter_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/text_field.h"

const char* overflowText(TextVariant variant) { return variant == TextVariant::padded ? " Huge!  " : "Huge!"; }

const char* minusInfinityText(TextVariant variant) { return variant == TextVariant::padded ? "  -oo   " : "-oo"; }

const char* notANumberText(TextVariant variant) { return variant == TextVariant::padded ? "  NaN   " : "NaN"; }

// Worked: 42 becomes "     42", right-aligned in seven places; 99999999 still fits in eight, while
// 100000000 shows the overflow text.
void integerToText(int32_t value, char* text, TextVariant variant) {
    // Below -9999999 the sign and digits no longer fit in eight characters.
    if (value >= 100000000 || value < -9999999) {
        copyText(text, overflowText(variant), kDisplayTextSize);
        return;
    }
    char field[16];
    std::snprintf(field, sizeof field, "%7d", static_cast<int>(value));
    copyText(text, field, kDisplayTextSize);
}

void floatToText(float value, char* text, TextVariant variant) {
    if (std::isnan(value)) {
        copyText(text, notANumberText(variant), kDisplayTextSize);
        return;
    }
    double v = value;
    // c counts the characters already spoken for: the sign here, then the point and each integer
    // digit below.
    int c = 0;
    const bool negative = v < 0;
    if (negative) {
        v = -v;
        c = 1;
        if (v > 9999999) {
            copyText(text, overflowText(variant), kDisplayTextSize);
            return;
        }
    } else if (v > 99999999) {
        copyText(text, overflowText(variant), kDisplayTextSize);
        return;
    }

    // Eight integer digits (or a sign and seven) leave no room for the point:
    // show the whole number instead of dropping its leading digits.
    if ((!negative && v >= 10000000) || (negative && v >= 1000000)) {
        char field[16];
        std::snprintf(field, sizeof field, "%s%.0f", negative ? "-" : "", std::floor(v));
        copyText(text, field, kDisplayTextSize);
        return;
    }

    // Digits are produced right to left into the end of a scratch buffer.
    char scratch[32];
    int start = sizeof scratch;
    c += 1;  // the decimal point
    double integ = std::floor(v);
    do {
        const int digit = static_cast<int>(std::fmod(integ, 10.0));
        scratch[--start] = static_cast<char>('0' + digit);
        integ = integ * 0.1;
        ++c;
    } while (integ >= 1.0 && c < 8);
    if (negative) scratch[--start] = '-';

    char result[kDisplayTextSize];
    int length = 0;
    for (int i = start; i < static_cast<int>(sizeof scratch); ++i) result[length++] = scratch[i];
    result[length++] = '.';

    // The k places left go to the fraction, written right to left. Worked: 3.25 gives "3.", then k
    // = 6 and m = 250000, so "3.250000"; 1234567 fills all eight as "1234567." and gets no
    // fraction.
    if (c < 8) {
        const int k = 8 - c;
        double m = std::fmod(v, 1.0) * std::pow(10.0, k);
        for (int i = k - 1; i >= 0; --i) {
            if (m <= 0) {
                result[length + i] = '0';
            } else {
                result[length + i] = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
                m = m * 0.1;
            }
        }
        length += k;
    }
    result[length] = '\0';
    copyText(text, result, kDisplayTextSize);
}
