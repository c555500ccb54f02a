#include "base/line_marks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header's structures are C's, with _Bool, which clang's C++ lacks;
// bool is the same byte.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define KELPOD_CPU_FROM_GLIBC 1
#endif

namespace kelpod {

namespace {

// The checked byte stands at most this far behind the first, so that the
// bytes looked at past a place stay few.
inline constexpr std::size_t kFarthestChecked = 15;

MarkPattern PatternMarks(std::string_view pattern) {
  MarkPattern marks;
  marks.first = static_cast<char>(pattern[0] | 0x20);
  // The last byte that is not a space tells headings apart best: 97.119
  // from 97.129 and from 97.1; a space follows every number of a heading.
  std::size_t offset = std::min(pattern.size() - 1, kFarthestChecked);
  while (offset > 1 && pattern[offset] == ' ') --offset;
  marks.offset = static_cast<std::uint8_t>(offset);
  marks.checked = static_cast<char>(pattern[offset] | 0x20);
  return marks;
}

bool Matches(const char* p, const char* to, MarkPattern pattern) {
  if ((p[0] | 0x20) != pattern.first) return false;
  return to - p <= pattern.offset || (p[pattern.offset] | 0x20) == pattern.checked;
}

// How many bytes past a place the marks of a vector look at.
std::size_t Reach(const MarkBytes& marks) {
  return std::max(marks.one.offset, marks.two.offset);
}

}  // namespace

MarkBytes MarksOf(std::initializer_list<std::string_view> patterns) {
  MarkBytes marks;
  marks.one = PatternMarks(patterns.begin()[0]);
  marks.two = PatternMarks(patterns.begin()[patterns.size() - 1]);
  marks.two_patterns = patterns.size() > 1;
  return marks;
}

bool IsMark(const char* p, const char* to, const MarkBytes& marks) {
  char c = p[0];
  char before = p[-1];
  if (c == 0 || c == kCtrlZ) return true;
  if (c == kLineFeed && before != kCarriageReturn) return true;
  if (static_cast<unsigned char>(before) > ' ') return false;
  return Matches(p, to, marks.one) || (marks.two_patterns && Matches(p, to, marks.two));
}

namespace {

const char* NextMarkByBytes(const char* from, const char* to, const MarkBytes& marks) {
  for (const char* p = from; p < to; ++p) {
    if (IsMark(p, to, marks)) return p;
  }
  return to;
}

#if defined(__GNUC__) || defined(__clang__)
#define KELPOD_HAVE_VECTORS 1
// Sixteen bytes at a time in the compiler's portable vectors (NEON on ARM),
// for processors that have none of the ways below.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 Load16(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

template <bool kSecond>
const char* NextMarkVectors(const char* from, const char* to, const MarkBytes& marks) {
  const unsigned char first = static_cast<unsigned char>(marks.one.first);
  const unsigned char checked = static_cast<unsigned char>(marks.one.checked);
  const unsigned char second_first = static_cast<unsigned char>(marks.two.first);
  const unsigned char second_checked = static_cast<unsigned char>(marks.two.checked);
  const std::size_t reach = Reach(marks);
  const char* p = from;
  for (; static_cast<std::size_t>(to - p) >= 16 + reach; p += 16) {
    Bytes16 bytes = Load16(p);
    Bytes16 before = Load16(p - 1);
    Bytes16 low = bytes | 0x20;
    auto odd = (bytes == 0) | (bytes == kCtrlZ);
    auto lone_line_feed = (bytes == kLineFeed) & (before != kCarriageReturn);
    auto pattern = (low == first) & ((Load16(p + marks.one.offset) | 0x20) == checked);
    if constexpr (kSecond) {
      pattern |= (low == second_first) & ((Load16(p + marks.two.offset) | 0x20) == second_checked);
    }
    auto found = odd | lone_line_feed | ((before <= ' ') & pattern);
    std::uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    for (int half = 0; half < 2; ++half) {
      if (halves[half] == 0) continue;
      // the first byte of the word that is set, in the order of memory
      for (int i = 0; i < 8; ++i) {
        if (reinterpret_cast<const unsigned char*>(&halves[half])[i] != 0) return p + half * 8 + i;
      }
    }
  }
  return NextMarkByBytes(p, to, marks);
}
#endif

#if defined(__SSE2__)
// Sixteen bytes at a time; `kSecond`: whether there is a second pattern to
// compare with.
template <bool kSecond>
const char* NextMarkSse2(const char* from, const char* to, const MarkBytes& marks) {
  const __m128i carriage_return = _mm_set1_epi8(kCarriageReturn);
  const __m128i line_feed = _mm_set1_epi8(kLineFeed);
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  const __m128i bit = _mm_set1_epi8(0x20);
  const __m128i first = _mm_set1_epi8(marks.one.first);
  const __m128i checked = _mm_set1_epi8(marks.one.checked);
  const __m128i second_first = _mm_set1_epi8(marks.two.first);
  const __m128i second_checked = _mm_set1_epi8(marks.two.checked);
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const std::size_t reach = Reach(marks);
  const char* p = from;
  for (; static_cast<std::size_t>(to - p) >= 16 + reach; p += 16) {
    __m128i bytes = load(p);
    __m128i before = load(p - 1);
    __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, ctrl_z));
    __m128i lone_line_feed = _mm_andnot_si128(_mm_cmpeq_epi8(before, carriage_return),
                                              _mm_cmpeq_epi8(bytes, line_feed));
    __m128i low_before = _mm_cmpeq_epi8(_mm_min_epu8(before, bit), before);
    __m128i low = _mm_or_si128(bytes, bit);
    __m128i pattern = _mm_and_si128(
        _mm_cmpeq_epi8(low, first),
        _mm_cmpeq_epi8(_mm_or_si128(load(p + marks.one.offset), bit), checked));
    if constexpr (kSecond) {
      pattern = _mm_or_si128(
          pattern,
          _mm_and_si128(
              _mm_cmpeq_epi8(low, second_first),
              _mm_cmpeq_epi8(_mm_or_si128(load(p + marks.two.offset), bit), second_checked)));
    }
    __m128i found =
        _mm_or_si128(_mm_or_si128(odd, lone_line_feed), _mm_and_si128(low_before, pattern));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  return NextMarkByBytes(p, to, marks);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELPOD_HAVE_AVX2 1
// The same, 64 bytes at a time, on processors that have AVX2. A NUL and a
// Ctrl-Z are told by one look-up of each byte's low four bits: the table
// holds them in their places (0 and 10) and a byte that never matches in
// the others.
template <bool kSecond>
__attribute__((target("avx2"))) const char* NextMarkAvx2(const char* from, const char* to,
                                                         const MarkBytes& marks) {
  const __m256i carriage_return = _mm256_set1_epi8(kCarriageReturn);
  const __m256i line_feed = _mm256_set1_epi8(kLineFeed);
  const __m256i odd_bytes = _mm256_setr_epi8(
      0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kCtrlZ, -1, -1, -1, -1, -1,
      0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kCtrlZ, -1, -1, -1, -1, -1);
  const __m256i bit = _mm256_set1_epi8(0x20);
  const __m256i first = _mm256_set1_epi8(marks.one.first);
  const __m256i checked = _mm256_set1_epi8(marks.one.checked);
  const __m256i second_first = _mm256_set1_epi8(marks.two.first);
  const __m256i second_checked = _mm256_set1_epi8(marks.two.checked);
  const std::size_t one_offset = marks.one.offset;
  const std::size_t two_offset = marks.two.offset;
  auto marks_at = [&](const char* at) __attribute__((target("avx2"))) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    __m256i odd = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(odd_bytes, bytes), bytes);
    __m256i lone_line_feed = _mm256_andnot_si256(_mm256_cmpeq_epi8(before, carriage_return),
                                                 _mm256_cmpeq_epi8(bytes, line_feed));
    __m256i low_before = _mm256_cmpeq_epi8(_mm256_min_epu8(before, bit), before);
    __m256i low = _mm256_or_si256(bytes, bit);
    __m256i pattern = _mm256_and_si256(
        _mm256_cmpeq_epi8(low, first),
        _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + one_offset)), bit), checked));
    if constexpr (kSecond) {
      pattern = _mm256_or_si256(
          pattern,
          _mm256_and_si256(
              _mm256_cmpeq_epi8(low, second_first),
              _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + two_offset)), bit), second_checked)));
    }
    return _mm256_or_si256(_mm256_or_si256(odd, lone_line_feed),
                           _mm256_and_si256(low_before, pattern));
  };
  const std::size_t reach = Reach(marks);
  const char* p = from;
  for (; static_cast<std::size_t>(to - p) >= 64 + reach; p += 64) {
    __m256i low_half = marks_at(p);
    __m256i high_half = marks_at(p + 32);
    __m256i both = _mm256_or_si256(low_half, high_half);
    if (_mm256_testz_si256(both, both)) continue;
    std::uint64_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(low_half)) |
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_half))) << 32;
    return p + __builtin_ctzll(mask);
  }
  for (; static_cast<std::size_t>(to - p) >= 32 + reach; p += 32) {
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(marks_at(p)));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  return NextMarkByBytes(p, to, marks);
}
#endif

#if defined(KELPOD_HAVE_AVX2)
#define KELPOD_HAVE_AVX512BW 1
// The table of the look-up that tells a NUL and a Ctrl-Z, for each 16
// bytes of a register.
alignas(64) constexpr char kOddBytes[64] = {
    0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kCtrlZ, -1, -1, -1, -1, -1,
    0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kCtrlZ, -1, -1, -1, -1, -1,
    0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kCtrlZ, -1, -1, -1, -1, -1,
    0, -1, -1, -1, -1, -1, -1, -1, -1, -1, kCtrlZ, -1, -1, -1, -1, -1};

// The same, 64 bytes in one register, on processors that have AVX-512BW.
// Comparing into a mask is what limits it, so the marks are worked out in
// the register, where a byte that is zero is a mark, and told by one
// comparison (and one more for the carriage returns in front): the
// pattern's bytes, with bit 0x20 set, against the pattern's own (x ^ y is
// zero only where they are equal), the byte in front less 0x20, stopping at
// zero (zero only where it is a space or below), a NUL or Ctrl-Z against
// its entry in the look-up, and a line feed against its own. A place is a
// mark where any of them is zero: the smallest of them.
template <bool kSecond>
__attribute__((target("avx512f,avx512bw"))) const char* NextMarkAvx512(const char* from,
                                                                        const char* to,
                                                                        const MarkBytes& marks) {
  // ternary logic: (a | b) ^ c, and a | b | c
  constexpr int kOrThenXor = 0x56;
  constexpr int kOr = 0xFE;
  const __m512i carriage_return = _mm512_set1_epi8(kCarriageReturn);
  const __m512i line_feed = _mm512_set1_epi8(kLineFeed);
  const __m512i odd_bytes = _mm512_loadu_si512(kOddBytes);
  const __m512i bit = _mm512_set1_epi8(0x20);
  const __m512i first = _mm512_set1_epi8(marks.one.first);
  const __m512i checked = _mm512_set1_epi8(marks.one.checked);
  const __m512i second_first = _mm512_set1_epi8(marks.two.first);
  const __m512i second_checked = _mm512_set1_epi8(marks.two.checked);
  const std::size_t one_offset = marks.one.offset;
  const std::size_t two_offset = marks.two.offset;
  // The marks of 64 places, from their bytes, the bytes in front of them
  // and the bytes where each pattern's checked byte stands behind them.
  auto marks_of = [&](__m512i bytes, __m512i before, __m512i one_checked, __m512i two_checked)
                      __attribute__((target("avx512f,avx512bw"))) {
    __m512i low_before = _mm512_subs_epu8(before, bit);
    __m512i pattern = _mm512_ternarylogic_epi32(
        _mm512_ternarylogic_epi32(bytes, bit, first, kOrThenXor),
        _mm512_ternarylogic_epi32(one_checked, bit, checked, kOrThenXor), low_before, kOr);
    if constexpr (kSecond) {
      pattern = _mm512_min_epu8(
          pattern, _mm512_ternarylogic_epi32(
                       _mm512_ternarylogic_epi32(bytes, bit, second_first, kOrThenXor),
                       _mm512_ternarylogic_epi32(two_checked, bit, second_checked, kOrThenXor),
                       low_before, kOr));
    }
    __m512i odd = _mm512_xor_si512(_mm512_shuffle_epi8(odd_bytes, bytes), bytes);
    __m512i zero_at_marks = _mm512_min_epu8(pattern, odd);
    // a line feed, where no carriage return stands in front of it
    __mmask64 after_carriage_return = _mm512_cmpeq_epi8_mask(before, carriage_return);
    zero_at_marks = _mm512_mask_min_epu8(zero_at_marks, ~after_carriage_return, zero_at_marks,
                                         _mm512_xor_si512(bytes, line_feed));
    return static_cast<std::uint64_t>(_mm512_testn_epi8_mask(zero_at_marks, zero_at_marks));
  };
  auto marks_at = [&](const char* at) __attribute__((target("avx512f,avx512bw"))) {
    return marks_of(_mm512_loadu_si512(at), _mm512_loadu_si512(at - 1),
                    _mm512_loadu_si512(at + one_offset), _mm512_loadu_si512(at + two_offset));
  };
  const std::size_t reach = Reach(marks);
  const char* p = from;
  for (; static_cast<std::size_t>(to - p) >= 128 + reach; p += 128) {
    std::uint64_t low_half = marks_at(p);
    std::uint64_t high_half = marks_at(p + 64);
    if ((low_half | high_half) == 0) continue;
    if (low_half != 0) return p + __builtin_ctzll(low_half);
    return p + 64 + __builtin_ctzll(high_half);
  }
  for (; static_cast<std::size_t>(to - p) >= 64 + reach; p += 64) {
    std::uint64_t found = marks_at(p);
    if (found != 0) return p + __builtin_ctzll(found);
  }
  // The last places, whose bytes looked at reach past `to`: loaded under
  // masks, which read nothing there. Where a pattern's checked byte would
  // stand past `to`, the pattern's own checked byte takes its place, so that
  // its first byte is enough.
  auto up_to = [](std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  };
  for (; p < to; p += 64) {
    std::size_t left = static_cast<std::size_t>(to - p);
    std::uint64_t here = up_to(left);
    std::uint64_t one_within = left > one_offset ? up_to(left - one_offset) : 0;
    std::uint64_t two_within = left > two_offset ? up_to(left - two_offset) : 0;
    std::uint64_t found =
        here & marks_of(_mm512_maskz_loadu_epi8(here, p), _mm512_maskz_loadu_epi8(here, p - 1),
                        _mm512_mask_loadu_epi8(checked, one_within, p + one_offset),
                        _mm512_mask_loadu_epi8(second_checked, two_within, p + two_offset));
    if (found != 0) return p + __builtin_ctzll(found);
  }
  return to;
}
#endif

}  // namespace

#if defined(KELPOD_HAVE_AVX2) && defined(KELPOD_CPU_FROM_GLIBC)
// The C library asked the processor when the program started; asking it
// again costs microseconds in a virtual machine.
bool HasAvx2() { return CPU_FEATURE_ACTIVE(AVX2); }
bool HasAvx512bw() { return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW); }
#elif defined(KELPOD_HAVE_AVX2)
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
bool HasAvx512bw() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"); }
#else
bool HasAvx2() { return false; }
bool HasAvx512bw() { return false; }
#endif

namespace {

// The fastest ways this processor has: for one pattern, and for two.
struct NextMarkFunctions {
  NextMarkFunction one;
  NextMarkFunction two;
};

NextMarkFunctions ChooseNextMark() {
#if defined(KELPOD_HAVE_AVX512BW)
  if (HasAvx512bw()) return {NextMarkAvx512<false>, NextMarkAvx512<true>};
#endif
#if defined(KELPOD_HAVE_AVX2)
  if (HasAvx2()) return {NextMarkAvx2<false>, NextMarkAvx2<true>};
#endif
#if defined(__SSE2__)
  return {NextMarkSse2<false>, NextMarkSse2<true>};
#elif defined(KELPOD_HAVE_VECTORS)
  return {NextMarkVectors<false>, NextMarkVectors<true>};
#else
  return {NextMarkByBytes, NextMarkByBytes};
#endif
}

// Chosen at the first use (a run has one thread).
NextMarkFunctions next_mark_found_by = {nullptr, nullptr};

}  // namespace

std::vector<NextMarkWay> NextMarkWays(bool two) {
  std::vector<NextMarkWay> ways = {{"bytes", NextMarkByBytes}};
#if defined(KELPOD_HAVE_VECTORS)
  ways.push_back({"vectors", two ? NextMarkVectors<true> : NextMarkVectors<false>});
#endif
#if defined(__SSE2__)
  ways.push_back({"SSE2", two ? NextMarkSse2<true> : NextMarkSse2<false>});
#endif
#if defined(KELPOD_HAVE_AVX2)
  if (HasAvx2()) ways.push_back({"AVX2", two ? NextMarkAvx2<true> : NextMarkAvx2<false>});
#endif
#if defined(KELPOD_HAVE_AVX512BW)
  if (HasAvx512bw()) {
    ways.push_back({"AVX-512BW", two ? NextMarkAvx512<true> : NextMarkAvx512<false>});
  }
#endif
  return ways;
}

const char* NextMark(const char* from, const char* to, const MarkBytes& marks) {
  if (next_mark_found_by.one == nullptr) next_mark_found_by = ChooseNextMark();
  if (marks.two_patterns) return next_mark_found_by.two(from, to, marks);
  return next_mark_found_by.one(from, to, marks);
}

}  // namespace kelpod
