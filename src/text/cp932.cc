// The two converters between UTF-8 and code page 932, over lookup tables
// built once from the code page's table.

#include "text/cp932.h"

#include <cstring>
#include <vector>

#include "check.h"
#include "text/capture_encoding.h"
#include "text/cp932_table.h"
#include "text/utf8.h"
#include "text/utf8_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define VTRIM_CP932_WINDOWS 1
#endif

namespace vtrim {

namespace {

constexpr unsigned char kCtrlZ = 26;

// ---- The tables ------------------------------------------------------------

// What a byte begins in code page 932.
enum ByteKind : uint8_t { kAscii, kKatakana, kLead, kNoCharacter };

struct DoubledPair {
  uint16_t code;
  uint16_t jis;        // the form of DoubledForm::kJis
  uint16_t code_page;  // the form of DoubledForm::kCodePage
};
// In the order of DoubledCharacter.
constexpr DoubledPair kDoubledPairs[kDoubledCharacterCount] = {
    {0x8160, 0x301C, 0xFF5E}, {0x8161, 0x2016, 0x2225}, {0x817C, 0x2212, 0xFF0D},
    {0x8191, 0x00A2, 0xFFE0}, {0x8192, 0x00A3, 0xFFE1}, {0x81CA, 0x00AC, 0xFFE2},
    {0x815C, 0x2014, 0x2015},
};

// A character's UTF-8 packed into a word: its bytes in bits 0 to 23, first
// byte lowest, so that storing the word writes them in order; their count
// in bits 24 to 27 (0 for no character); and, for a doubled character, its
// number plus one in bits 28 to 31.
constexpr uint32_t PackUtf8(uint32_t code_point) {
  if (code_point < 0x80) return code_point | 1u << 24;
  if (code_point < 0x800) {
    return (0xC0 | code_point >> 6) | (0x80 | (code_point & 0x3F)) << 8 | 2u << 24;
  }
  return (0xE0 | code_point >> 12) | (0x80 | (code_point >> 6 & 0x3F)) << 8 |
         (0x80 | (code_point & 0x3F)) << 16 | 3u << 24;
}
constexpr int PackedSize(uint32_t packed) { return static_cast<int>(packed >> 24 & 0xF); }
constexpr int PackedDoubled(uint32_t packed) { return static_cast<int>(packed >> 28); }

// In the table from Unicode, the entries of the doubled characters' forms
// are markers below any code: 1 + 2 * number for the JIS form, one more for
// the code page's. A real code is 0x20 or above (ASCII never comes to the
// table); 0 is no code.
constexpr uint16_t kFirstCode = 0x20;
constexpr uint16_t DoubledMarker(int number, DoubledForm form) {
  return static_cast<uint16_t>(1 + 2 * number + (form == DoubledForm::kCodePage ? 1 : 0));
}

constexpr int LeadOfRow(int row) { return row < 31 ? 0x81 + row : 0xE0 + (row - 31); }

struct Tables {
  // Code page 932 to UTF-8.
  ByteKind kind[256];
  uint32_t single_utf8[256];  // ASCII and half-width katakana
  // The row of each lead byte in pair_utf8; every other byte has the last,
  // empty row.
  uint8_t row_of[256];
  uint32_t pair_utf8[kCp932LeadCount + 1][256];

  // Unicode to code page 932, for the code points below U+10000 (kana,
  // kanji and everything else that code page 932 has): the code (one byte
  // below 0x100, else the lead byte times 256 plus the trail byte), a
  // marker, or 0. One table of 128 KiB, which stays in a core's cache.
  std::vector<uint16_t> codes;
};

// The code each character of Unicode's first 65,536 has, by the rules of
// the C library's iconv "CP932": where several codes read as the same
// character, the first of them outside the rows ED and EE (the NEC
// selection of the IBM extensions, which the IBM codes in FA to FC stand
// for), else the first of them.
std::vector<uint16_t> CodesOfUnicode() {
  // One entry more than there are code points: a gather of the windows
  // below reads each entry as the low half of four bytes.
  std::vector<uint16_t> codes(0x10000 + 1, 0);
  for (const bool nec_selection : {false, true}) {
    for (int row = 0; row < kCp932LeadCount; ++row) {
      const int lead = LeadOfRow(row);
      if ((lead == 0xED || lead == 0xEE) != nec_selection) continue;
      for (int column = 0; column < kCp932TrailCount; ++column) {
        const uint16_t character = kCp932DoubleByte[row][column];
        if (character != 0 && codes[character] == 0) {
          codes[character] = static_cast<uint16_t>(lead << 8 | (kCp932FirstTrail + column));
        }
      }
    }
  }
  for (int byte = 0xA1; byte <= 0xDF; ++byte) codes[0xFF61 + (byte - 0xA1)] = byte;
  codes[0x00A5] = 0x5C;  // yen sign
  codes[0x203E] = 0x7E;  // overline
  for (int number = 0; number < kDoubledCharacterCount; ++number) {
    codes[kDoubledPairs[number].jis] = DoubledMarker(number, DoubledForm::kJis);
    codes[kDoubledPairs[number].code_page] = DoubledMarker(number, DoubledForm::kCodePage);
  }
  return codes;
}

Tables* BuildTables() {
  Tables* tables = new Tables();
  for (int byte = 0; byte < 256; ++byte) {
    tables->kind[byte] = byte < 0x80                    ? kAscii
                         : byte >= 0xA1 && byte <= 0xDF ? kKatakana
                                                        : kNoCharacter;
    tables->single_utf8[byte] = byte < 0x80                       ? PackUtf8(byte)
                                : tables->kind[byte] == kKatakana ? PackUtf8(0xFF61 + (byte - 0xA1))
                                                                  : 0;
    tables->row_of[byte] = kCp932LeadCount;
  }
  for (int row = 0; row < kCp932LeadCount; ++row) {
    const int lead = LeadOfRow(row);
    tables->kind[lead] = kLead;
    tables->row_of[lead] = static_cast<uint8_t>(row);
    for (int column = 0; column < kCp932TrailCount; ++column) {
      const uint16_t character = kCp932DoubleByte[row][column];
      if (character != 0) {
        tables->pair_utf8[row][kCp932FirstTrail + column] = PackUtf8(character);
      }
    }
  }
  for (int number = 0; number < kDoubledCharacterCount; ++number) {
    const uint16_t code = kDoubledPairs[number].code;
    uint32_t& packed = tables->pair_utf8[tables->row_of[code >> 8]][code & 0xFF];
    packed |= static_cast<uint32_t>(number + 1) << 28;
  }

  tables->codes = CodesOfUnicode();
  return tables;
}

// Built on first use and never changed after: every converter of the
// process shares them.
const Tables& Lookups() {
  static const Tables* const tables = BuildTables();
  return *tables;
}

// ---- UTF-8 -----------------------------------------------------------------

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// True for the bytes that the reader drops wherever they stand.
bool IsDropped(unsigned char byte) { return byte == '\r' || byte == '\0'; }

void PutBytes(std::string_view bytes, char** out) {
  std::memcpy(*out, bytes.data(), bytes.size());
  *out += bytes.size();
}

// Copies the ASCII bytes from `at` on, up to the first byte at or above
// 0x80 or `stop`; returns where it stopped.
const unsigned char* CopyAscii(const unsigned char* at, const unsigned char* stop, char** out) {
#if defined(__SSE2__)
  // Sixteen bytes at a load: the sign bits of a load are the high bytes.
  while (stop - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int high = _mm_movemask_epi8(bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(*out), bytes);
    if (high != 0) {
      const int ascii = __builtin_ctz(static_cast<unsigned>(high));
      at += ascii;
      *out += ascii;
      return at;
    }
    at += 16;
    *out += 16;
  }
#endif
  while (at < stop && *at < 0x80) *(*out)++ = static_cast<char>(*at++);
  return at;
}

// CopyAscii, setting `feed` when a line feed was among the bytes copied.
const unsigned char* CopyAsciiNotingFeeds(const unsigned char* at, const unsigned char* stop,
                                          char** out, bool* feed) {
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  int feeds = 0;
  while (stop - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int high = _mm_movemask_epi8(bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(*out), bytes);
    const int these_feeds = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed));
    if (high != 0) {
      const int ascii = __builtin_ctz(static_cast<unsigned>(high));
      feeds |= these_feeds & ((1 << ascii) - 1);
      at += ascii;
      *out += ascii;
      *feed = *feed || feeds != 0;
      return at;
    }
    feeds |= these_feeds;
    at += 16;
    *out += 16;
  }
  *feed = *feed || feeds != 0;
#endif
  while (at < stop && *at < 0x80) {
    *feed = *feed || *at == '\n';
    *(*out)++ = static_cast<char>(*at++);
  }
  return at;
}

// ---- Windows -----------------------------------------------------------------
//
// Most of a Japanese capture is ASCII and kana and kanji, which change every
// few characters: a loop that goes character by character spends its time
// on the branches between them. Where the processor can select bytes by a
// mask (AVX-512 VBMI2), a window of text (64 bytes of UTF-8, 32 of code
// page 932) that holds nothing else goes at once: its characters are
// looked up together and the window's bytes rearranged into the
// conversion. A window that holds anything else goes character by
// character.

#if defined(VTRIM_CP932_WINDOWS)

// GCC's own AVX-512 intrinsics start from undefined registers, which its
// flow analysis takes for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A window's bytes, and how many from its start its conversion reads: the
// last sequence that begins in it may end two bytes past it.
constexpr size_t kWindowBytes = 64;
constexpr size_t kWindowReach = kWindowBytes + 2;

bool CanConvertWindows() {
  static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi") &&
                          __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                          __builtin_cpu_supports("popcnt");
  return can;
}

// What the conversion of a window of UTF-8 came to; `plain` false where it
// holds anything else. Bit k of each mask stands for byte k of the window.
struct Utf8Window {
  bool plain = false;
  size_t written = 0;  // the bytes of code page 932 written for it
  uint64_t lead = 0;   // the lead bytes of its characters
  uint64_t wide = 0;   // those of them whose characters are wide
  uint64_t feed = 0;   // its line feeds
  size_t carried = 0;  // the trail bytes of its last character in the next window
};

// Converts the window of 64 bytes at `at` (kWindowReach bytes readable)
// where it holds ASCII and well-formed sequences of three bytes alone, each
// of a character with a code of two bytes. Its first `carried` bytes are
// the trail bytes of a character that went out with the window before; a
// character that begins in its last two bytes goes out with it. Writes up
// to 64 bytes at `out`.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"),
               always_inline)) inline Utf8Window
ConvertUtf8Window(const unsigned char* at, size_t carried, const uint16_t* codes, char* out) {
  Utf8Window window;
  const __m512i top4 = _mm512_set1_epi8(-16);
  const __m512i top2 = _mm512_set1_epi8(-64);
  const __m512i bytes = _mm512_loadu_si512(at);
  const __m512i after_first = _mm512_loadu_si512(at + 1);
  const __m512i after_second = _mm512_loadu_si512(at + 2);
  const uint64_t carried_bytes = (uint64_t{1} << carried) - 1;
  const uint64_t high = _mm512_movepi8_mask(bytes);
  const uint64_t lead =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, top4), _mm512_set1_epi8(-32)) & ~carried_bytes;
  const uint64_t trail =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, top2), _mm512_set1_epi8(-128));
  // Every high byte is a lead byte of three or one of its two trail bytes,
  // those of the last character in the window after this one too.
  const uint64_t trails = lead << 1 | lead << 2 | carried_bytes;
  if (high != (lead | trails) || trail != trails) return window;
  const uint64_t past_trail =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(after_second, top2), _mm512_set1_epi8(-128)) >> 62;
  const uint64_t past_wanted = (lead >> 62 & 1) | (lead >> 63) * 3;
  if ((past_wanted & ~past_trail) != 0) return window;
  window.feed = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
  window.carried = (lead >> 63) != 0 ? 2 : (lead >> 62 & 1);
  window.plain = true;
  if (lead == 0) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(~carried_bytes, bytes));
    window.written = kWindowBytes - carried;
    return window;
  }

  // The leads' sequences, one to a byte lane: first bytes, second, third.
  const __m512i first = _mm512_maskz_compress_epi8(lead, bytes);
  const __m512i second = _mm512_maskz_compress_epi8(lead, after_first);
  const __m512i third = _mm512_maskz_compress_epi8(lead, after_second);
  const int count = __builtin_popcountll(lead);
  const uint64_t lanes = (uint64_t{1} << count) - 1;
  // No overlong form (E0 before 80 to 9F), no surrogate (ED before A0 to BF).
  const uint64_t overlong =
      _mm512_cmpeq_epi8_mask(first, _mm512_set1_epi8(static_cast<char>(0xE0))) &
      _mm512_cmplt_epu8_mask(second, _mm512_set1_epi8(static_cast<char>(0xA0)));
  const uint64_t surrogate =
      _mm512_cmpeq_epi8_mask(first, _mm512_set1_epi8(static_cast<char>(0xED))) &
      _mm512_cmpge_epu8_mask(second, _mm512_set1_epi8(static_cast<char>(0xA0)));
  if (((overlong | surrogate) & lanes) != 0) return Utf8Window();

  // Their code points, sixteen bits to a lane (a window holds at most 22).
  const __m512i point = _mm512_or_si512(
      _mm512_or_si512(
          _mm512_slli_epi16(_mm512_and_si512(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(first)),
                                             _mm512_set1_epi16(0x0F)),
                            12),
          _mm512_slli_epi16(_mm512_and_si512(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(second)),
                                             _mm512_set1_epi16(0x3F)),
                            6)),
      _mm512_and_si512(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(third)),
                       _mm512_set1_epi16(0x3F)));
  // Their codes, gathered sixteen at a time.
  const __m512i low_points = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(point));
  const __m512i high_points =
      _mm512_cvtepu16_epi32(_mm512_castsi512_si256(_mm512_shuffle_i64x2(point, point, 0xEE)));
  const auto low_lanes = static_cast<__mmask16>(lanes);
  const auto high_lanes = static_cast<__mmask16>(lanes >> 16);
  __m512i low_codes =
      _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), low_lanes, low_points, codes, 2);
  __m512i high_codes = _mm512_setzero_si512();
  if (high_lanes != 0) {
    high_codes =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), high_lanes, high_points, codes, 2);
  }
  const __m512i code_mask = _mm512_set1_epi32(0xFFFF);
  low_codes = _mm512_and_si512(low_codes, code_mask);
  high_codes = _mm512_and_si512(high_codes, code_mask);
  // Every code is one of two bytes: none is missing, none is a single byte
  // or a doubled character's marker.
  const __m512i least = _mm512_set1_epi32(0x100);
  if ((_mm512_mask_cmplt_epu32_mask(low_lanes, low_codes, least) |
       _mm512_mask_cmplt_epu32_mask(high_lanes, high_codes, least)) != 0) {
    return Utf8Window();
  }
  // Each code's two bytes, first byte first, one after another.
  const __m512i swapped_low =
      _mm512_or_si512(_mm512_srli_epi32(low_codes, 8),
                      _mm512_and_si512(_mm512_slli_epi32(low_codes, 8), _mm512_set1_epi32(0xFF00)));
  const __m512i swapped_high = _mm512_or_si512(
      _mm512_srli_epi32(high_codes, 8),
      _mm512_and_si512(_mm512_slli_epi32(high_codes, 8), _mm512_set1_epi32(0xFF00)));
  const __m512i code_bytes =
      _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(swapped_low)),
                         _mm512_cvtepi32_epi16(swapped_high), 1);
  // The codes take the places of each sequence's first two bytes, and its
  // third goes; the second byte of a code whose character begins in the
  // window's last byte goes out after the rest.
  const __m512i placed = _mm512_mask_expand_epi8(bytes, lead | lead << 1, code_bytes);
  const uint64_t kept = ~(lead << 2) & ~carried_bytes;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, placed));
  const size_t written = static_cast<size_t>(__builtin_popcountll(kept));
  const __m512i last_second =
      _mm512_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(2 * count - 1)), code_bytes);
  out[written] = static_cast<char>(_mm512_cvtsi512_si32(last_second));
  window.written = written + (lead >> 63);

  const __m512i low_half = _mm512_and_si512(bytes, _mm512_set1_epi8(0x0F));
  // Wide: first bytes E2 to E9 and EF.
  const uint64_t wide = _mm512_cmpge_epu8_mask(low_half, _mm512_set1_epi8(2)) &
                        _mm512_cmple_epu8_mask(low_half, _mm512_set1_epi8(9));
  const uint64_t wide_f = _mm512_cmpeq_epi8_mask(low_half, _mm512_set1_epi8(0x0F));
  window.lead = lead;
  window.wide = lead & (wide | wide_f);
  return window;
}

// Windows of code page 932 follow one another every 32 bytes; the byte
// after the last may be read too, the trail byte of a pair that the last
// byte begins.
constexpr size_t kCp932WindowBytes = 32;
constexpr size_t kCp932WindowReach = kCp932WindowBytes + 1;

// Converts window after window of 32 bytes from `at`, which begins a
// character, while each holds ASCII and characters of two bytes alone, none
// of them doubled, and the text up to `end` holds the next; returns where
// the next character begins, and moves `out` on past what it wrote. Writes
// up to 64 bytes past that.
//
// Which bytes are lead bytes follows from the runs of bytes that can be
// one: a run begins a character (the byte before it is a character of its
// own or the end of one), and its bytes are lead and trail bytes in turn.
// A pair that the window's last byte begins goes out with the window, its
// trail byte noted as taken for the next: so each window starts 32 bytes
// after the one before, whatever it holds, and the next can be read while
// this one is converted. Each byte's UTF-8 is put in two bytes of a vector
// of 64, a pair's in the four of its two, and what it does not fill is
// dropped.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) const unsigned char*
ConvertCp932Windows(const unsigned char* at, const unsigned char* end, const Tables& tables,
                    char** out) {
  const uint64_t all = 0xFFFFFFFF;
  const uint64_t even = 0x5555555555555555;
  const __m512i rows_low = _mm512_loadu_si512(tables.row_of + 0x80);
  const __m512i rows_high = _mm512_loadu_si512(tables.row_of + 0xC0);
  char* o = *out;
  uint64_t taken_trail = 0;  // 1 where the window's first byte went out with the last window
  while (static_cast<size_t>(end - at) >= kCp932WindowReach) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(all, at);
    const uint64_t high = _mm512_movepi8_mask(bytes) & all;
    if ((high | taken_trail) == 0) {
      // ASCII alone.
      _mm512_storeu_si512(o, bytes);
      o += kCp932WindowBytes;
      at += kCp932WindowBytes;
      continue;
    }
    // 81 to 9F and E0 to FC.
    const uint64_t can_lead =
        (_mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(0x81))),
                                _mm512_set1_epi8(0x1F)) |
         _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(0xE0))),
                                _mm512_set1_epi8(0x1D))) &
        all & ~taken_trail;
    const uint64_t run_starts = can_lead & ~(can_lead << 1);
    // Adding a run's first bit clears the run: so are the runs told that
    // begin at an even byte.
    const uint64_t even_runs = can_lead & ~(can_lead + (run_starts & even));
    const uint64_t odd_runs = can_lead & ~even_runs;
    const uint64_t lead = (even_runs & even) | (odd_runs & ~even);
    const uint64_t trail = (lead << 1 | taken_trail) & all;
    // No byte of a character of its own at or above 80 (half-width katakana,
    // bytes that begin no character).
    if ((high & ~lead & ~trail) != 0) break;

    // The pairs' UTF-8, gathered one to a lane in their order: the row of
    // each lead byte, then its trail byte's entry.
    const int count = __builtin_popcountll(lead);
    const __mmask16 lanes = static_cast<__mmask16>((uint32_t{1} << count) - 1);
    const __m512i firsts = _mm512_maskz_compress_epi8(lead, bytes);
    const __m512i seconds = _mm512_maskz_compress_epi8(lead, _mm512_maskz_loadu_epi8(all, at + 1));
    const __m512i rows = _mm512_permutex2var_epi8(
        rows_low, _mm512_and_si512(firsts, _mm512_set1_epi8(0x7F)), rows_high);
    const __m512i index =
        _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(rows)), 8),
                        _mm512_cvtepu8_epi32(_mm512_castsi512_si128(seconds)));
    const __m512i packed = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, index,
                                                       &tables.pair_utf8[0][0], 4);
    // Every pair is a character, and none is doubled.
    const __m512i size_and_doubled = _mm512_srli_epi32(packed, 24);
    const __mmask16 two =
        _mm512_mask_cmpeq_epi32_mask(lanes, size_and_doubled, _mm512_set1_epi32(2));
    const __mmask16 three =
        _mm512_mask_cmpeq_epi32_mask(lanes, size_and_doubled, _mm512_set1_epi32(3));
    if ((two | three) != lanes) break;

    // Byte k of the window in bytes 2k and 2k + 1, the pairs' UTF-8 in the
    // four bytes of their two; a pair that the last byte begins goes out
    // after them.
    const uint64_t last_lead = lead >> 31;
    const uint64_t placed_leads = lead & (all >> 1);
    const __m512i spread = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes));
    const uint64_t lead_slots = _pdep_u64(placed_leads, even);
    const __m512i placed = _mm512_mask_expand_epi8(spread, lead_slots * 0xF, packed);
    const uint64_t ascii = all & ~high & ~trail;  // a trail byte may be below 80
    const uint64_t kept = _pdep_u64(ascii, even) | lead_slots * 3 |
                          _pdep_u64(static_cast<uint64_t>(three), lead_slots) << 2;
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, placed));
    o += __builtin_popcountll(kept);
    // The last lane holds the pair of the last byte, where it begins one.
    const __m512i last_lane = _mm512_permutexvar_epi32(_mm512_set1_epi32(count - 1), packed);
    const auto last = static_cast<uint32_t>(_mm512_cvtsi512_si32(last_lane));
    std::memcpy(o, &last, 4);
    o += static_cast<size_t>(PackedSize(last)) * last_lead;
    taken_trail = last_lead;
    at += kCp932WindowBytes;
  }
  *out = o;
  return at + taken_trail;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

// ---- UTF-8 to code page 932 -----------------------------------------------

Utf8ToCp932::Utf8ToCp932(uint64_t start_offset)
    : start_offset_(start_offset), offset_(start_offset) {
  Lookups();
}

bool Utf8ToCp932::AtLineStart() const {
  return !data_ended_ && held_size_ == 0 && !line_high_ && !line_first_held_ && line_broken_ == 0 &&
         line_wide_ == 0 && !line_wide_before_broken_;
}

void Utf8ToCp932::TakeOver(const Utf8ToCp932& next) {
  VTRIM_CHECK(AtLineStart() && next.start_offset_ == offset_);
  if (next.replaced_ > 0) {
    if (replaced_ == 0) first_replaced_ = next.first_replaced_;
    replaced_ += next.replaced_;
  }
  for (int k = 0; k < kDoubledCharacterCount; ++k) {
    const auto character = static_cast<DoubledCharacter>(k);
    if (next.forms_.form(character) != DoubledForm::kUnseen)
      forms_.Note(character, next.forms_.form(character));
  }
  counts_.utf8 += next.counts_.utf8;
  counts_.shift_jis += next.counts_.shift_jis;
  counts_.neither += next.counts_.neither;
  counts_.weak_utf8 += next.counts_.weak_utf8;
  // The state of the line and of the sequence under way are the text's
  // last, which `next` read.
  offset_ = next.offset_;
  data_ended_ = next.data_ended_;
  ctrl_z_ = next.ctrl_z_;
  std::memcpy(held_, next.held_, sizeof held_);
  held_size_ = next.held_size_;
  held_offset_ = next.held_offset_;
  line_high_ = next.line_high_;
  line_first_held_ = next.line_first_held_;
  line_broken_ = next.line_broken_;
  line_wide_ = next.line_wide_;
  line_wide_before_broken_ = next.line_wide_before_broken_;
}

void Utf8ToCp932::NoteReplaced(uint64_t count, uint64_t offset) {
  if (replaced_ == 0) first_replaced_ = offset;
  replaced_ += count;
}

void Utf8ToCp932::PutBrokenBytes(size_t count, uint64_t offset, char** out) {
  for (size_t k = 0; k < count; ++k) PutBytes(kCp932Replacement, out);
  NoteReplaced(count, offset);
  NoteBroken(count);
}

void Utf8ToCp932::NoteBroken(size_t count) {
  if (!line_high_ && count == 1) {
    line_high_ = line_first_held_ = true;
    return;
  }
  KeepFirstHigh();
  line_high_ = true;
  if (line_broken_ == 0) line_wide_before_broken_ = line_wide_ > 0;
  line_broken_ += static_cast<int>(count);
}

void Utf8ToCp932::KeepFirstHigh() {
  if (!line_first_held_) return;
  line_first_held_ = false;
  line_broken_ = 1;
  line_wide_before_broken_ = false;
}

void Utf8ToCp932::PutCharacter(uint32_t code_point, uint64_t offset, char** out) {
  KeepFirstHigh();
  line_high_ = true;
  if ((code_point >= 0x2000 && code_point <= 0x9FFF) ||
      (code_point >= 0xF000 && code_point <= 0xFFFF)) {
    ++line_wide_;
  }
  const Tables& tables = Lookups();
  const uint16_t code = code_point < 0x10000 ? tables.codes[code_point] : 0;
  if (code >= 0x100) {
    (*out)[0] = static_cast<char>(code >> 8);
    (*out)[1] = static_cast<char>(code & 0xFF);
    *out += 2;
  } else if (code >= kFirstCode) {
    *(*out)++ = static_cast<char>(code);
  } else if (code == 0) {
    PutBytes(kCp932Replacement, out);
    NoteReplaced(1, offset);
  } else {
    const int number = (code - 1) / 2;
    forms_.Note(static_cast<DoubledCharacter>(number),
                (code - 1) % 2 == 0 ? DoubledForm::kJis : DoubledForm::kCodePage);
    const uint16_t doubled = kDoubledPairs[number].code;
    (*out)[0] = static_cast<char>(doubled >> 8);
    (*out)[1] = static_cast<char>(doubled & 0xFF);
    *out += 2;
  }
}

// The bytes of the sequence are gathered past any carriage return or NUL
// among them, which go out at once; the sequence ends well formed, stops
// at a byte that cannot go on with it (every byte gathered is then no
// UTF-8, and that byte begins the next character), or reaches the end of
// the block and stays held.
const unsigned char* Utf8ToCp932::ResumeHeld(const unsigned char* at, const unsigned char* stop,
                                             char** out) {
  const Utf8Lead rule = Utf8LeadOf(held_[0]);
  if (rule.size == 0) {
    PutBrokenBytes(1, held_offset_, out);
    held_size_ = 0;
    return at;
  }
  while (held_size_ < static_cast<size_t>(rule.size)) {
    if (at == stop) return at;  // held for the next block
    const unsigned char byte = *at;
    if (IsDropped(byte)) {
      *(*out)++ = static_cast<char>(byte);
      ++at;
      continue;
    }
    const bool fits = held_size_ == 1 ? byte >= rule.low && byte <= rule.high : IsTrail(byte);
    if (!fits) {
      PutBrokenBytes(held_size_, held_offset_, out);
      held_size_ = 0;
      return at;
    }
    held_[held_size_++] = byte;
    ++at;
  }
  uint32_t code_point = rule.bits;
  for (size_t k = 1; k < held_size_; ++k) code_point = code_point << 6 | (held_[k] & 0x3F);
  held_size_ = 0;
  PutCharacter(code_point, held_offset_, out);
  return at;
}

#if defined(VTRIM_CP932_WINDOWS)
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) const unsigned char*
Utf8ToCp932::ConvertPlainWindows(const unsigned char* at, const unsigned char* stop, char** out) {
  const uint16_t* const codes = Lookups().codes.data();
  char* o = *out;
  size_t carried = 0;
  while (static_cast<size_t>(stop - at) >= kWindowReach) {
    const Utf8Window window = ConvertUtf8Window(at, carried, codes, o);
    if (!window.plain) break;
    o += window.written;
    // The lines that the window's line feeds end, and the start of the next.
    const auto note = [this, &window](size_t from, size_t to) {
      const uint64_t part =
          (to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1) & ~((uint64_t{1} << from) - 1);
      if ((window.lead & part) == 0) return;
      line_high_ = true;
      line_wide_ += __builtin_popcountll(window.wide & part);
    };
    size_t line_start = 0;
    for (uint64_t feeds = window.feed; feeds != 0; feeds &= feeds - 1) {
      const auto feed = static_cast<size_t>(__builtin_ctzll(feeds));
      note(line_start, feed);
      EndLine();
      line_start = feed + 1;
    }
    if (line_start < kWindowBytes) note(line_start, kWindowBytes);
    carried = window.carried;
    at += kWindowBytes;
  }
  *out = o;
  return at + carried;
}
#endif

size_t Utf8ToCp932::Convert(const char* utf8, size_t size, char* out) {
  char* const out_start = out;
  const auto* const begin = reinterpret_cast<const unsigned char*>(utf8);
  const unsigned char* const end = begin + size;
  const uint64_t block_offset = offset_;
  offset_ += size;
  const auto offset_of = [begin, block_offset](const unsigned char* at) {
    return block_offset + static_cast<uint64_t>(at - begin);
  };
  if (data_ended_) {
    std::memcpy(out, utf8, size);
    return size;
  }
  const void* ctrl_z = std::memchr(utf8, kCtrlZ, size);
  const unsigned char* const stop =
      ctrl_z != nullptr ? static_cast<const unsigned char*>(ctrl_z) : end;

  const unsigned char* at = begin;
  if (held_size_ > 0) at = ResumeHeld(at, stop, &out);
  const uint16_t* const codes = Lookups().codes.data();
#if defined(VTRIM_CP932_WINDOWS)
  // Where a window was found not plain, the text goes character by
  // character up to its end before the next window is tried.
  const bool windows = CanConvertWindows();
  const unsigned char* by_character_until = at;
#endif
  while (at < stop) {
#if defined(VTRIM_CP932_WINDOWS)
    if (windows && at >= by_character_until && static_cast<size_t>(stop - at) >= kWindowReach &&
        !line_first_held_) {
      const unsigned char* const after = ConvertPlainWindows(at, stop, &out);
      if (after != at) {
        at = after;
        continue;
      }
      by_character_until = at + kWindowBytes;
    }
#endif
    const unsigned char first = *at;
    if (first < 0x80) {
      const unsigned char* const run = at;
      bool feed = false;
      at = CopyAsciiNotingFeeds(at, stop, &out, &feed);
      if (line_first_held_) {
        // A byte that counts after the line's first high byte, alone and
        // broken, makes that byte line noise.
        const unsigned char* counts = run;
        while (counts < at && IsDropped(*counts)) ++counts;
        if (counts < at) line_first_held_ = false;
      }
      if (feed) EndLine();
      continue;
    }
    KeepFirstHigh();
    // Kana and kanji take three bytes: read four at a time while the block
    // holds them, each a well-formed sequence whose character has a code
    // of two bytes. Everything else goes byte by byte.
    const unsigned char* const characters = at;
    int wide = 0;
    while (stop - at >= 4) {
      const uint32_t word = LoadWord(at);
      if (!IsThreeByteCharacter(word)) break;
      const uint16_t code = codes[ThreeByteCodePoint(word)];
      if (code < 0x100) break;
      out[0] = static_cast<char>(code >> 8);
      out[1] = static_cast<char>(code & 0xFF);
      out += 2;
      // Of the characters that have a code of two bytes, only those of
      // the user-defined rows (U+E000 on, first byte EE) are not wide.
      wide += *at != 0xEE ? 1 : 0;
      at += 3;
    }
    if (at != characters) {
      line_wide_ += wide;
      line_high_ = true;
    }
    if (at == stop || *at < 0x80) continue;
    const unsigned char lead = *at;
    if ((lead & 0xF0) == 0xE0 && stop - at >= 3 && IsTrail(at[1]) && IsTrail(at[2])) {
      const uint32_t code_point = (lead & 0x0F) << 12 | (at[1] & 0x3F) << 6 | (at[2] & 0x3F);
      if (code_point >= 0x800 && (code_point < 0xD800 || code_point > 0xDFFF)) {
        PutCharacter(code_point, offset_of(at), &out);
        at += 3;
        continue;
      }
    } else if (lead >= 0xC2 && lead <= 0xDF && stop - at >= 2 && IsTrail(at[1])) {
      PutCharacter((lead & 0x1F) << 6 | (at[1] & 0x3F), offset_of(at), &out);
      at += 2;
      continue;
    }
    held_[0] = lead;
    held_size_ = 1;
    held_offset_ = offset_of(at);
    at = ResumeHeld(at + 1, stop, &out);
  }
  if (stop != end) {
    // The Ctrl-Z ends the data, and its last line: what it cut off is no
    // UTF-8, and nothing from it on is converted.
    if (held_size_ > 0) PutBrokenBytes(held_size_, held_offset_, &out);
    held_size_ = 0;
    EndLine();
    data_ended_ = true;
    ctrl_z_ = offset_of(stop);
    std::memcpy(out, stop, static_cast<size_t>(end - stop));
    out += end - stop;
  }
  VTRIM_CHECK(static_cast<size_t>(out - out_start) <= Cp932RoomFor(size));
  return static_cast<size_t>(out - out_start);
}

size_t Utf8ToCp932::Finish(char* out) {
  char* const out_start = out;
  if (held_size_ > 0) PutBrokenBytes(held_size_, held_offset_, &out);
  held_size_ = 0;
  EndLine();
  return static_cast<size_t>(out - out_start);
}

void Utf8ToCp932::EndLine() {
  // A first high byte still held back is noise: the line ended after it.
  if (!line_high_) {
    // No high byte: the line counts for nothing.
  } else if (line_broken_ == 0) {
    if (line_wide_ >= kWideCharactersOfAUtf8Line) {
      ++counts_.utf8;
    } else if (line_wide_ > 0) {
      ++counts_.weak_utf8;
    } else {
      ++counts_.neither;
    }
  } else if (line_wide_before_broken_ && line_broken_ <= kBrokenBytesOfADamagedLine) {
    ++counts_.weak_utf8;
  } else {
    ++counts_.shift_jis;
  }
  line_high_ = line_first_held_ = false;
  line_broken_ = line_wide_ = 0;
  line_wide_before_broken_ = false;
}

// ---- Code page 932 to UTF-8 -----------------------------------------------

Cp932ToUtf8::Cp932ToUtf8(const DoubledForms& forms) {
  for (int number = 0; number < kDoubledCharacterCount; ++number) {
    const DoubledPair& pair = kDoubledPairs[number];
    const bool jis = forms.form(static_cast<DoubledCharacter>(number)) == DoubledForm::kJis;
    doubled_utf8_[static_cast<size_t>(number)] = PackUtf8(jis ? pair.jis : pair.code_page);
  }
  Lookups();
}

void Cp932ToUtf8::PutReplacement(uint64_t offset, char** out) {
  PutBytes(kUtf8Replacement, out);
  if (replaced_ == 0) first_replaced_ = offset;
  ++replaced_;
}

size_t Cp932ToUtf8::PutPair(unsigned char lead, unsigned char trail, uint64_t offset, char** out) {
  const Tables& tables = Lookups();
  uint32_t packed = tables.pair_utf8[tables.row_of[lead]][trail];
  if (packed == 0) {
    PutReplacement(offset, out);
    return 1;
  }
  if (PackedDoubled(packed) != 0) packed = doubled_utf8_[PackedDoubled(packed) - 1];
  std::memcpy(*out, &packed, 4);
  *out += PackedSize(packed);
  return 2;
}

size_t Cp932ToUtf8::Convert(const char* cp932, size_t size, char* out) {
  char* const out_start = out;
  const auto* const begin = reinterpret_cast<const unsigned char*>(cp932);
  const unsigned char* const end = begin + size;
  const uint64_t block_offset = offset_;
  offset_ += size;
  const unsigned char* at = begin;
  if (lead_held_ && at < end) {
    lead_held_ = false;
    // The lead byte stood just before this block.
    if (PutPair(held_lead_, *at, block_offset - 1, &out) == 2) ++at;
  }
  const Tables& tables = Lookups();
#if defined(VTRIM_CP932_WINDOWS)
  // Where a window was found not plain, the text goes character by
  // character up to its end before the next window is tried.
  const bool windows = CanConvertWindows();
  const unsigned char* by_character_until = at;
#endif
  while (at < end) {
#if defined(VTRIM_CP932_WINDOWS)
    if (windows && at >= by_character_until && static_cast<size_t>(end - at) >= kCp932WindowReach) {
      const unsigned char* const after = ConvertCp932Windows(at, end, tables, &out);
      if (after != at) {
        at = after;
        continue;
      }
      by_character_until = at + kCp932WindowBytes;
    }
#endif
    const unsigned char first = *at;
    if (first < 0x80) {
      at = CopyAscii(at, end, &out);
      continue;
    }
    // The characters of two bytes, one after another while the block holds
    // them and each is one of code page 932's.
    while (end - at >= 2) {
      uint32_t packed = tables.pair_utf8[tables.row_of[at[0]]][at[1]];
      if (packed == 0 || PackedDoubled(packed) != 0) break;
      std::memcpy(out, &packed, 4);
      out += PackedSize(packed);
      at += 2;
    }
    if (at == end) break;
    const unsigned char byte = *at;
    const uint64_t offset = block_offset + static_cast<uint64_t>(at - begin);
    switch (tables.kind[byte]) {
      case kAscii: break;
      case kKatakana: {
        const uint32_t packed = tables.single_utf8[byte];
        std::memcpy(out, &packed, 4);
        out += 3;
        ++at;
        break;
      }
      case kLead:
        if (end - at < 2) {
          lead_held_ = true;
          held_lead_ = byte;
          ++at;
        } else {
          at += PutPair(byte, at[1], offset, &out);
        }
        break;
      case kNoCharacter:
        PutReplacement(offset, &out);
        ++at;
        break;
    }
  }
  VTRIM_CHECK(static_cast<size_t>(out - out_start) <= Utf8RoomFor(size));
  return static_cast<size_t>(out - out_start);
}

size_t Cp932ToUtf8::Finish(char* out) {
  char* const out_start = out;
  if (lead_held_) PutReplacement(offset_ - 1, &out);
  lead_held_ = false;
  return static_cast<size_t>(out - out_start);
}

}  // namespace vtrim
