// The lanes of one 128-bit vector register: four floats, two doubles, four
// 32-bit integers, and the masks comparisons give. The effects' vector code
// is written with these alone, so it builds for x86-64 (SSE2) and 64-bit ARM
// (NEON) from the same source.
//
// Every operation does on each lane what the scalar operation of the same
// name does, rounding once as it does: no operation fuses a multiply into an
// add (the build keeps the compiler from fusing them either), none reorders
// a sum, and min and max keep SSE2's rule that the second operand wins on a
// tie or NaN, which is the scalar "a < b ? a : b". So a lane gives the scalar
// code's sample bit for bit, on either processor.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define EFFECTLIB_LANES_SSE2 1
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define EFFECTLIB_LANES_NEON 1
#else
#error "effectlib/lanes.h: no vector unit known for this processor (SSE2 or 64-bit ARM NEON)"
#endif

namespace lanes {

#if EFFECTLIB_LANES_SSE2
using NativeFloats = __m128;
using NativeDoubles = __m128d;
using NativeInts = __m128i;
using NativeMask4 = __m128i;
using NativeMask2 = __m128d;
#else
using NativeFloats = float32x4_t;
using NativeDoubles = float64x2_t;
using NativeInts = int32x4_t;
using NativeMask4 = uint32x4_t;
using NativeMask2 = uint64x2_t;
#endif

// All bits of a lane set where a comparison holds, clear where not.
struct Mask4 {
    NativeMask4 v;
};
struct Mask2 {
    NativeMask2 v;
};

struct Ints4 {
    NativeInts v;
};

struct Floats4 {
    NativeFloats v;

    static Floats4 all(float x) {
#if EFFECTLIB_LANES_SSE2
        return {_mm_set1_ps(x)};
#else
        return {vdupq_n_f32(x)};
#endif
    }
    static Floats4 zero() { return all(0.0f); }
    // Every lane the float with these bits.
    static Floats4 allBits(uint32_t bits) {
#if EFFECTLIB_LANES_SSE2
        return {_mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits)))};
#else
        return {vreinterpretq_f32_u32(vdupq_n_u32(bits))};
#endif
    }
    // A frame's left and right samples in the low two lanes, zeros above.
    static Floats4 pair(float low, float high) {
#if EFFECTLIB_LANES_SSE2
        return {_mm_setr_ps(low, high, 0.0f, 0.0f)};
#else
        return {vcombine_f32(vset_lane_f32(high, vdup_n_f32(low), 1), vdup_n_f32(0.0f))};
#endif
    }
    static Floats4 load(const float* from) {
#if EFFECTLIB_LANES_SSE2
        return {_mm_loadu_ps(from)};
#else
        return {vld1q_f32(from)};
#endif
    }
    // from: 16-byte aligned.
    static Floats4 loadAligned(const float* from) {
#if EFFECTLIB_LANES_SSE2
        return {_mm_load_ps(from)};
#else
        return {vld1q_f32(from)};
#endif
    }
};

struct Doubles2 {
    NativeDoubles v;

    static Doubles2 all(double x) {
#if EFFECTLIB_LANES_SSE2
        return {_mm_set1_pd(x)};
#else
        return {vdupq_n_f64(x)};
#endif
    }
    static Doubles2 zero() { return all(0.0); }
    static Doubles2 of(double low, double high) {
#if EFFECTLIB_LANES_SSE2
        return {_mm_set_pd(high, low)};
#else
        return {vsetq_lane_f64(high, vdupq_n_f64(low), 1)};
#endif
    }
};

inline void store(float* to, Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    _mm_storeu_ps(to, x.v);
#else
    vst1q_f32(to, x.v);
#endif
}

// to: 16-byte aligned.
inline void storeAligned(float* to, Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    _mm_store_ps(to, x.v);
#else
    vst1q_f32(to, x.v);
#endif
}

inline void storeAligned(int32_t* to, Ints4 x) {
#if EFFECTLIB_LANES_SSE2
    _mm_store_si128(reinterpret_cast<__m128i*>(to), x.v);
#else
    vst1q_s32(to, x.v);
#endif
}

inline float first(Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    return _mm_cvtss_f32(x.v);
#else
    return vgetq_lane_f32(x.v, 0);
#endif
}
inline float second(Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    return _mm_cvtss_f32(_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(1, 1, 1, 1)));
#else
    return vgetq_lane_f32(x.v, 1);
#endif
}
inline double first(Doubles2 x) {
#if EFFECTLIB_LANES_SSE2
    return _mm_cvtsd_f64(x.v);
#else
    return vgetq_lane_f64(x.v, 0);
#endif
}
inline double second(Doubles2 x) {
#if EFFECTLIB_LANES_SSE2
    return _mm_cvtsd_f64(_mm_unpackhi_pd(x.v, x.v));
#else
    return vgetq_lane_f64(x.v, 1);
#endif
}

inline Floats4 operator+(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_add_ps(a.v, b.v)};
#else
    return {vaddq_f32(a.v, b.v)};
#endif
}
inline Floats4 operator-(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_sub_ps(a.v, b.v)};
#else
    return {vsubq_f32(a.v, b.v)};
#endif
}
inline Floats4 operator*(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_mul_ps(a.v, b.v)};
#else
    return {vmulq_f32(a.v, b.v)};
#endif
}

inline Doubles2 operator+(Doubles2 a, Doubles2 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_add_pd(a.v, b.v)};
#else
    return {vaddq_f64(a.v, b.v)};
#endif
}
inline Doubles2 operator-(Doubles2 a, Doubles2 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_sub_pd(a.v, b.v)};
#else
    return {vsubq_f64(a.v, b.v)};
#endif
}
inline Doubles2 operator*(Doubles2 a, Doubles2 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_mul_pd(a.v, b.v)};
#else
    return {vmulq_f64(a.v, b.v)};
#endif
}
inline Doubles2 operator/(Doubles2 a, Doubles2 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_div_pd(a.v, b.v)};
#else
    return {vdivq_f64(a.v, b.v)};
#endif
}

// a < b ? a : b on each lane: b on a tie (+0 and -0) or a NaN.
inline Floats4 minOf(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_min_ps(a.v, b.v)};
#else
    // NEON's own minimum answers NaN and orders the zeros: not the law.
    return {vbslq_f32(vcltq_f32(a.v, b.v), a.v, b.v)};
#endif
}
// a > b ? a : b on each lane: b on a tie or a NaN.
inline Floats4 maxOf(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_max_ps(a.v, b.v)};
#else
    return {vbslq_f32(vcgtq_f32(a.v, b.v), a.v, b.v)};
#endif
}

// The bits both have.
inline Floats4 bitAnd(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_and_ps(a.v, b.v)};
#else
    return {vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v)))};
#endif
}

// The low two floats widened (exactly) to doubles.
inline Doubles2 widen(Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_cvtps_pd(x.v)};
#else
    return {vcvt_f64_f32(vget_low_f32(x.v))};
#endif
}
// Both doubles rounded to floats in the low two lanes, zeros above.
inline Floats4 narrow(Doubles2 x) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_cvtpd_ps(x.v)};
#else
    return {vcombine_f32(vcvt_f32_f64(x.v), vdup_n_f32(0.0f))};
#endif
}

// Toward zero, as a cast to int32_t does; the floats must fit.
inline Ints4 truncated(Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_cvttps_epi32(x.v)};
#else
    return {vcvtq_s32_f32(x.v)};
#endif
}
inline Floats4 toFloats(Ints4 x) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_cvtepi32_ps(x.v)};
#else
    return {vcvtq_f32_s32(x.v)};
#endif
}

// |x|: the sign bit cleared.
inline Doubles2 magnitude(Doubles2 x) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), x.v)};
#else
    return {vabsq_f64(x.v)};
#endif
}
// std::copysign on each lane.
inline Doubles2 copySign(Doubles2 magnitudeOf, Doubles2 signOf) {
#if EFFECTLIB_LANES_SSE2
    const __m128d signBit = _mm_set1_pd(-0.0);
    return {_mm_or_pd(_mm_andnot_pd(signBit, magnitudeOf.v), _mm_and_pd(signBit, signOf.v))};
#else
    const uint64x2_t signBit = vdupq_n_u64(uint64_t{1} << 63);
    return {vbslq_f64(signBit, signOf.v, magnitudeOf.v)};
#endif
}

// Comparisons, false for NaN as in scalar code.
inline Mask4 equal(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_castps_si128(_mm_cmpeq_ps(a.v, b.v))};
#else
    return {vceqq_f32(a.v, b.v)};
#endif
}
inline Mask2 greater(Doubles2 a, Doubles2 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_cmpgt_pd(a.v, b.v)};
#else
    return {vcgtq_f64(a.v, b.v)};
#endif
}

// The same 32 bits: a NaN matches its own bits, and -0 does not match +0.
inline Mask4 sameBits(Floats4 a, Floats4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_cmpeq_epi32(_mm_castps_si128(a.v), _mm_castps_si128(b.v))};
#else
    return {vceqq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v))};
#endif
}
// Neither infinite nor NaN: the exponent bits not all set.
inline Mask4 finite(Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    return {_mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(x.v), exponent), exponent)};
#else
    const uint32x4_t exponent = vdupq_n_u32(0x7f800000u);
    return {vcltq_u32(vandq_u32(vreinterpretq_u32_f32(x.v), exponent), exponent)};
#endif
}

inline Mask4 allLanes() {
#if EFFECTLIB_LANES_SSE2
    return {_mm_set1_epi32(-1)};
#else
    return {vdupq_n_u32(~0u)};
#endif
}
inline Mask2 noLanes() {
#if EFFECTLIB_LANES_SSE2
    return {_mm_setzero_pd()};
#else
    return {vdupq_n_u64(0)};
#endif
}

inline Mask4 operator&(Mask4 a, Mask4 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_and_si128(a.v, b.v)};
#else
    return {vandq_u32(a.v, b.v)};
#endif
}

// Whether the mask holds in both of the low two lanes (a frame's two channels).
inline bool bothLow(Mask4 m) {
#if EFFECTLIB_LANES_SSE2
    return (_mm_movemask_ps(_mm_castsi128_ps(m.v)) & 3) == 3;
#else
    return vgetq_lane_u64(vreinterpretq_u64_u32(m.v), 0) == ~uint64_t{0};
#endif
}

// The low two lanes' masks, each over a double's lane.
inline Mask2 widen(Mask4 m) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_castsi128_pd(_mm_unpacklo_epi32(m.v, m.v))};
#else
    return {vreinterpretq_u64_u32(vzip1q_u32(m.v, m.v))};
#endif
}

// x where the mask holds, +0 elsewhere.
inline Doubles2 keepWhere(Mask2 m, Doubles2 x) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_and_pd(m.v, x.v)};
#else
    return {vreinterpretq_f64_u64(vandq_u64(m.v, vreinterpretq_u64_f64(x.v)))};
#endif
}
// +0 where the mask holds, x elsewhere.
inline Floats4 zeroWhere(Mask4 m, Floats4 x) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_andnot_ps(_mm_castsi128_ps(m.v), x.v)};
#else
    return {vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(x.v), m.v))};
#endif
}
// m ? a : b on each lane.
inline Doubles2 select(Mask2 m, Doubles2 a, Doubles2 b) {
#if EFFECTLIB_LANES_SSE2
    return {_mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v))};
#else
    return {vbslq_f64(m.v, a.v, b.v)};
#endif
}

// Four registers of four lanes turned about their diagonal: lane j of
// register i becomes lane i of register j.
inline void transpose(Floats4& r0, Floats4& r1, Floats4& r2, Floats4& r3) {
#if EFFECTLIB_LANES_SSE2
    _MM_TRANSPOSE4_PS(r0.v, r1.v, r2.v, r3.v);
#else
    const float32x4_t low01 = vzip1q_f32(r0.v, r1.v);   // 00 10 01 11
    const float32x4_t high01 = vzip2q_f32(r0.v, r1.v);  // 02 12 03 13
    const float32x4_t low23 = vzip1q_f32(r2.v, r3.v);   // 20 30 21 31
    const float32x4_t high23 = vzip2q_f32(r2.v, r3.v);  // 22 32 23 33
    r0.v = vreinterpretq_f32_f64(vzip1q_f64(vreinterpretq_f64_f32(low01), vreinterpretq_f64_f32(low23)));
    r1.v = vreinterpretq_f32_f64(vzip2q_f64(vreinterpretq_f64_f32(low01), vreinterpretq_f64_f32(low23)));
    r2.v = vreinterpretq_f32_f64(vzip1q_f64(vreinterpretq_f64_f32(high01), vreinterpretq_f64_f32(high23)));
    r3.v = vreinterpretq_f32_f64(vzip2q_f64(vreinterpretq_f64_f32(high01), vreinterpretq_f64_f32(high23)));
#endif
}

// The pairs of neighbouring floats at table + at[0..3]: their first floats
// into `firsts`, their second into `seconds`, lane by lane. The pairs may
// sit anywhere (8-byte loads, no alignment asked).
inline void loadPairs(const float* table, const int32_t* at, Floats4& firsts, Floats4& seconds) {
#if EFFECTLIB_LANES_SSE2
    __m128 pairs01 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + at[0]));
    pairs01 = _mm_loadh_pi(pairs01, reinterpret_cast<const __m64*>(table + at[1]));
    __m128 pairs23 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + at[2]));
    pairs23 = _mm_loadh_pi(pairs23, reinterpret_cast<const __m64*>(table + at[3]));
    firsts.v = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0));
    seconds.v = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1));
#else
    const float32x4_t pairs01 = vcombine_f32(vld1_f32(table + at[0]), vld1_f32(table + at[1]));
    const float32x4_t pairs23 = vcombine_f32(vld1_f32(table + at[2]), vld1_f32(table + at[3]));
    firsts.v = vuzp1q_f32(pairs01, pairs23);
    seconds.v = vuzp2q_f32(pairs01, pairs23);
#endif
}

}  // namespace lanes
