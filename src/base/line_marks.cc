#include "base/line_marks.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelpod {

bool IsMark(const char* p, MarkBytes marks, bool two_back) {
  char c = p[0];
  char before = p[-1];
  if (c == 0 || c == kCtrlZ) return true;
  if (c == kCarriageReturn && before == kLineFeed) {
    return !(two_back && p[-2] == kCarriageReturn);
  }
  if (before != kCarriageReturn && before != kLineFeed) return false;
  char low = static_cast<char>(c | 0x20);
  return low == ' ' || low == marks.first || low == marks.second;
}

namespace {

const char* NextMarkByBytes(const char* from, const char* to, MarkBytes marks) {
  for (const char* p = from; p < to; ++p) {
    if (IsMark(p, marks)) return p;
  }
  return to;
}

#if defined(__SSE2__)
// Sixteen bytes at a time; `kSecond`: whether the second byte differs from
// the first, and needs comparing.
template <bool kSecond>
const char* NextMarkSse2(const char* from, const char* to, MarkBytes marks) {
  const __m128i carriage_return = _mm_set1_epi8(kCarriageReturn);
  const __m128i line_feed = _mm_set1_epi8(kLineFeed);
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  const __m128i bit = _mm_set1_epi8(0x20);
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i first = _mm_set1_epi8(marks.first);
  const __m128i second = _mm_set1_epi8(marks.second);
  const char* p = from;
  for (; to - p >= 16; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    __m128i two_back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2));
    __m128i after_line_feed = _mm_cmpeq_epi8(before, line_feed);
    __m128i line_may_begin = _mm_or_si128(_mm_cmpeq_epi8(before, carriage_return), after_line_feed);
    __m128i low = _mm_or_si128(bytes, bit);
    __m128i may_begin_so = _mm_or_si128(_mm_cmpeq_epi8(low, space), _mm_cmpeq_epi8(low, first));
    if constexpr (kSecond) may_begin_so = _mm_or_si128(may_begin_so, _mm_cmpeq_epi8(low, second));
    __m128i data_cr = _mm_andnot_si128(
        _mm_cmpeq_epi8(two_back, carriage_return),
        _mm_and_si128(_mm_cmpeq_epi8(bytes, carriage_return), after_line_feed));
    __m128i odd = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, ctrl_z)), data_cr);
    __m128i found = _mm_or_si128(_mm_and_si128(line_may_begin, may_begin_so), odd);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  return NextMarkByBytes(p, to, marks);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELPOD_HAVE_AVX2 1
// The same, 64 bytes at a time, on processors that have AVX2.
template <bool kSecond>
__attribute__((target("avx2"))) const char* NextMarkAvx2(const char* from, const char* to,
                                                         MarkBytes marks) {
  const __m256i carriage_return = _mm256_set1_epi8(kCarriageReturn);
  const __m256i line_feed = _mm256_set1_epi8(kLineFeed);
  const __m256i nul = _mm256_setzero_si256();
  const __m256i ctrl_z = _mm256_set1_epi8(kCtrlZ);
  const __m256i bit = _mm256_set1_epi8(0x20);
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i first = _mm256_set1_epi8(marks.first);
  const __m256i second = _mm256_set1_epi8(marks.second);
  auto marks_at = [&](const char* at) __attribute__((target("avx2"))) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    __m256i two_back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
    __m256i after_line_feed = _mm256_cmpeq_epi8(before, line_feed);
    __m256i line_may_begin =
        _mm256_or_si256(_mm256_cmpeq_epi8(before, carriage_return), after_line_feed);
    __m256i low = _mm256_or_si256(bytes, bit);
    __m256i may_begin_so =
        _mm256_or_si256(_mm256_cmpeq_epi8(low, space), _mm256_cmpeq_epi8(low, first));
    if constexpr (kSecond) {
      may_begin_so = _mm256_or_si256(may_begin_so, _mm256_cmpeq_epi8(low, second));
    }
    __m256i data_cr = _mm256_andnot_si256(
        _mm256_cmpeq_epi8(two_back, carriage_return),
        _mm256_and_si256(_mm256_cmpeq_epi8(bytes, carriage_return), after_line_feed));
    __m256i odd = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, nul), _mm256_cmpeq_epi8(bytes, ctrl_z)),
        data_cr);
    return _mm256_or_si256(_mm256_and_si256(line_may_begin, may_begin_so), odd);
  };
  const char* p = from;
  for (; to - p >= 64; p += 64) {
    __m256i low_half = marks_at(p);
    __m256i high_half = marks_at(p + 32);
    if (_mm256_testz_si256(_mm256_or_si256(low_half, high_half),
                           _mm256_or_si256(low_half, high_half))) {
      continue;
    }
    std::uint64_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(low_half)) |
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_half))) << 32;
    return p + __builtin_ctzll(mask);
  }
  for (; to - p >= 32; p += 32) {
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(marks_at(p)));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  return NextMarkByBytes(p, to, marks);
}
#endif

}  // namespace

#if defined(KELPOD_HAVE_AVX2)
bool HasAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned saved = 0, high = 0;
  __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  if ((saved & 6) != 6) return false;  // the SSE and AVX registers
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) != 0;
}
#else
bool HasAvx2() { return false; }
#endif

namespace {

// The fastest ways this processor has: for one first byte, and for two.
struct NextMarkFunctions {
  NextMarkFunction one;
  NextMarkFunction two;
};

NextMarkFunctions ChooseNextMark() {
#if defined(KELPOD_HAVE_AVX2)
  if (HasAvx2()) return {NextMarkAvx2<false>, NextMarkAvx2<true>};
#endif
#if defined(__SSE2__)
  return {NextMarkSse2<false>, NextMarkSse2<true>};
#else
  return {NextMarkByBytes, NextMarkByBytes};
#endif
}

// Chosen at the first use (a run has one thread).
NextMarkFunctions next_mark_found_by = {nullptr, nullptr};

}  // namespace

std::vector<NextMarkWay> NextMarkWays(bool two) {
  std::vector<NextMarkWay> ways = {{"bytes", NextMarkByBytes}};
#if defined(__SSE2__)
  ways.push_back({"SSE2", two ? NextMarkSse2<true> : NextMarkSse2<false>});
#endif
#if defined(KELPOD_HAVE_AVX2)
  if (HasAvx2()) ways.push_back({"AVX2", two ? NextMarkAvx2<true> : NextMarkAvx2<false>});
#endif
  return ways;
}

const char* NextMark(const char* line, const char* from, const char* to, MarkBytes marks) {
  if (next_mark_found_by.one == nullptr) next_mark_found_by = ChooseNextMark();
  if (from == line + 1 && from < to) {
    // what stands in front of the line is none of its business
    if (IsMark(from, marks, false)) return from;
    ++from;
  }
  if (marks.second == marks.first) return next_mark_found_by.one(from, to, marks);
  return next_mark_found_by.two(from, to, marks);
}

}  // namespace kelpod
