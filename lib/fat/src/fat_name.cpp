// Names: UTF-8 at the API, UTF-16 on the volume, code page 850 in short names, and the case
// folding used for every name comparison and for the exFAT name hash.
#include "fat_i.h"

namespace fat {
namespace {

// Unicode values of the code-page bytes 0x80..0xFF, indexed by byte minus 0x80 and used for both
// directions.
const WCHAR kCp850[128] = {
#include "fat_cp850.inc"
};

// Simple upper-case mapping as ranges: characters FIRST..LAST map by DELTA; STEP 2 covers the
// alternating upper/lower pairs of the Latin and Cyrillic extension blocks (only the lower-case
// member, odd or even as FIRST says, is in the range).
struct CaseRange {
  WCHAR first, last;
  int delta;
  BYTE step;
};
// Ranges are sorted by FIRST and wtoupper stops at the first range past the character, so new
// ranges must keep that order. 0x0103 is an even distance into 0x0101..0x012F and maps to 0x0102;
// 0x0102 is odd and stays.
const CaseRange kCaseRanges[] = {
    {0x0061, 0x007A, -32, 1},  {0x00E0, 0x00F6, -32, 1},  {0x00F8, 0x00FE, -32, 1},
    {0x00FF, 0x00FF, 0x79, 1}, {0x0101, 0x012F, -1, 2},   {0x0133, 0x0137, -1, 2},
    {0x013A, 0x0148, -1, 2},   {0x014B, 0x0177, -1, 2},   {0x017A, 0x017E, -1, 2},
    {0x03AC, 0x03AC, -38, 1},  {0x03AD, 0x03AF, -37, 1},  {0x03B1, 0x03C1, -32, 1},
    {0x03C2, 0x03C2, -31, 1},  {0x03C3, 0x03CB, -32, 1},  {0x03CC, 0x03CC, -64, 1},
    {0x03CD, 0x03CE, -63, 1},  {0x0430, 0x044F, -32, 1},  {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},   {0x048B, 0x04BF, -1, 2},   {0x04C2, 0x04CE, -1, 2},
    {0x04D1, 0x052F, -1, 2},   {0x0561, 0x0586, -48, 1},  {0x1E01, 0x1E95, -1, 2},
    {0x1EA1, 0x1EFF, -1, 2},   {0x2170, 0x217F, -16, 1},  {0x24D0, 0x24E9, -26, 1},
    {0xFF41, 0xFF5A, -32, 1},
};

// Both slash kinds separate path components.
bool is_separator(TCHAR c) { return c == '/' || c == '\\'; }

}  // namespace

WCHAR wtoupper(WCHAR c) {
  // Nothing below 'a' changes, which skips the scan for most ASCII.
  if (c < 0x61) return c;
  for (const CaseRange& r : kCaseRanges) {
    if (c < r.first) break;
    if (c <= r.last && (r.step == 1 || ((c - r.first) & 1) == 0)) return (WCHAR)(c + r.delta);
  }
  return c;
}

WCHAR oem2uni(BYTE c) { return c < 0x80 ? c : kCp850[c - 0x80]; }

// Linear reverse lookup in the same table; callers treat 0 as no mapping.
BYTE uni2oem(WCHAR c) {
  if (c < 0x80) return (BYTE)c;
  for (UINT i = 0; i < 128; i++) {
    if (kCp850[i] == c) return (BYTE)(0x80 + i);
  }
  return 0;
}

// On failure it returns 0 and leaves *p as it was. Overlong forms, surrogates and values above
// U+10FFFF are refused, and a NUL or other non-continuation byte ends the scan. C3 A9 gives U+00E9
// as one unit; U+1F600 gives D83D DE00.
UINT utf8_decode(const TCHAR** p, WCHAR out[2]) {
  const BYTE* s = (const BYTE*)*p;
  DWORD cp;
  UINT extra;
  if (s[0] < 0x80) {
    cp = s[0];
    extra = 0;
  } else if ((s[0] & 0xE0) == 0xC0) {
    cp = s[0] & 0x1F;
    extra = 1;
  } else if ((s[0] & 0xF0) == 0xE0) {
    cp = s[0] & 0x0F;
    extra = 2;
  } else if ((s[0] & 0xF8) == 0xF0) {
    cp = s[0] & 0x07;
    extra = 3;
  } else {
    return 0;
  }
  for (UINT i = 1; i <= extra; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  static const DWORD kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *p += extra + 1;
  if (cp < 0x10000) {
    out[0] = (WCHAR)cp;
    return 1;
  }
  cp -= 0x10000;
  out[0] = (WCHAR)(0xD800 | (cp >> 10));
  out[1] = (WCHAR)(0xDC00 | (cp & 0x3FF));
  return 2;
}

bool utf16_to_utf8(const WCHAR* src, UINT len, TCHAR* out, UINT size) {
  UINT o = 0;
  for (UINT i = 0; i < len; i++) {
    DWORD cp = src[i];
    // A valid pair becomes one code point; any other surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // an unpaired surrogate on the volume
    }
    BYTE b[4];
    UINT n;
    if (cp < 0x80) {
      b[0] = (BYTE)cp;
      n = 1;
    } else if (cp < 0x800) {
      b[0] = (BYTE)(0xC0 | (cp >> 6));
      b[1] = (BYTE)(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      b[0] = (BYTE)(0xE0 | (cp >> 12));
      b[1] = (BYTE)(0x80 | ((cp >> 6) & 0x3F));
      b[2] = (BYTE)(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      b[0] = (BYTE)(0xF0 | (cp >> 18));
      b[1] = (BYTE)(0x80 | ((cp >> 12) & 0x3F));
      b[2] = (BYTE)(0x80 | ((cp >> 6) & 0x3F));
      b[3] = (BYTE)(0x80 | (cp & 0x3F));
      n = 4;
    }
    // One byte is kept for the terminator; output that does not fit becomes an empty string when
    // SIZE allows, and the result is false.
    if (o + n + 1 > size) {
      if (size) out[0] = 0;
      return false;
    }
    memcpy(out + o, b, n);
    o += n;
  }
  if (o + 1 > size) return false;
  out[o] = 0;
  return true;
}

// Rotate right and add over the 11 short-name bytes; put_lfn stores this as SUM in each long-name
// entry of the name.
BYTE sfn_sum(const BYTE* sfn) {
  BYTE sum = 0;
  for (UINT i = 0; i < 11; i++) sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
  return sum;
}

// Each unit is upper-cased first, then fed low byte and high byte through rotate-right-and-add, so
// names that differ only in case hash alike.
WORD xname_hash(const WCHAR* name, UINT len) {
  WORD hash = 0;
  for (UINT i = 0; i < len; i++) {
    WCHAR c = wtoupper(name[i]);
    hash = (WORD)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (c & 0xFF));
    hash = (WORD)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (c >> 8));
  }
  return hash;
}

UINT wcs_len(const WCHAR* s) {
  UINT n = 0;
  while (s[n]) n++;
  return n;
}

// Compares exactly LEN units and looks for no terminator.
bool wcs_equal_nocase(const WCHAR* a, const WCHAR* b, UINT len) {
  for (UINT i = 0; i < len; i++) {
    if (wtoupper(a[i]) != wtoupper(b[i])) return false;
  }
  return true;
}

FRESULT create_name(DIR* dp, const TCHAR** path) {
  // The long name goes into the volume's shared lfnbuf, which needs room for FF_MAX_LFN units plus
  // a terminator.
  WCHAR* lfn = dp->obj.fs->lfnbuf;
  const TCHAR* p = *path;
  UINT di = 0;
  for (;;) {
    if (*p == 0 || is_separator(*p)) break;
    WCHAR w[2];
    UINT n = utf8_decode(&p, w);
    if (n == 0) return FR_INVALID_NAME;
    // Control characters, DEL and the listed punctuation are refused; separators end the component
    // instead.
    if (n == 1 && (w[0] < 0x20 || w[0] == 0x7F || strchr("\"*:<>?|", (int)w[0]) != nullptr)) {
      return FR_INVALID_NAME;
    }
    if (di + n > FF_MAX_LFN) return FR_INVALID_NAME;
    lfn[di++] = w[0];
    if (n == 2) lfn[di++] = w[1];
  }
  while (is_separator(*p)) p++;
  *path = p;
  // Runs of separators are skipped; the component is the last one only when nothing follows them.
  BYTE cf = (*p == 0) ? NS_LAST : 0;
  while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
  // With trailing spaces and dots dropped, a name made only of them, such as "." or "..", is empty
  // and refused.
  lfn[di] = 0;
  if (di == 0) return FR_INVALID_NAME;

  // Short name: body up to 8 and extension up to 3 code-page characters, upper case.
  BYTE* sfn = dp->fn;
  // dp->fn holds 8 body and 3 extension bytes padded with spaces, plus the status flags in byte
  // 11.
  memset(sfn, ' ', 11);
  UINT si = 0;
  while (lfn[si] == ' ' || lfn[si] == '.') si++;
  if (si > 0) cf |= NS_LOSS | NS_LFN;
  // ext ends as the last dot's position; with no dot, or only leading skipped dots, it becomes di,
  // meaning no extension. "My File.txt" gives 7.
  UINT ext = di;
  while (ext > 0 && lfn[ext - 1] != '.') ext--;
  if (ext > 0) ext--;  // position of the last dot, or 0 when none
  if (ext <= si) ext = di;
  UINT i = 0, ni = 8;
  // Case bits: 1 for lower, 2 for upper. A value of 3 is mixed case, which a short name cannot
  // record.
  BYTE body_case = 0, ext_case = 0, *pcase = &body_case;
  for (UINT k = si; k < di; k++) {
    WCHAR w = lfn[k];
    if (k == ext) {
      i = 8;
      ni = 11;
      pcase = &ext_case;
      continue;
    }
    if (w == ' ' || w == '.') {
      cf |= NS_LOSS | NS_LFN;
      continue;
    }
    // A full body jumps to the extension, and a full extension ends the short name; both lose
    // characters.
    if (i >= ni) {
      cf |= NS_LOSS | NS_LFN;
      if (ni == 11) break;
      if (ext < di) {  // skip to the extension
        k = ext - 1;
        continue;
      }
      break;
    }
    BYTE b;
    // Any non-ASCII character needs a long name, and one with no code-page form becomes '_' and
    // counts as a loss.
    if (w >= 0x80) {
      cf |= NS_LFN;
      b = uni2oem(wtoupper(w));
      if (b == 0) {
        b = '_';
        cf |= NS_LOSS;
      }
    } else if (strchr("+,;=[]", (int)w) != nullptr) {
      b = '_';
      cf |= NS_LOSS | NS_LFN;
    } else {
      b = (BYTE)w;
      if (b >= 'A' && b <= 'Z') *pcase |= 2;
      if (b >= 'a' && b <= 'z') {
        *pcase |= 1;
        b = (BYTE)(b - 0x20);
      }
    }
    sfn[i++] = b;
  }
  // An empty body cannot stand as a short name.
  if (sfn[0] == ' ') cf |= NS_LOSS | NS_LFN;
  // A first byte of DDEM would mark the entry deleted, so 0x05 is stored instead and sfn_to_utf8
  // turns it back.
  if (sfn[0] == DDEM) sfn[0] = 0x05;
  if (body_case == 3 || ext_case == 3) cf |= NS_LFN;
  // "readme.txt" is all lower case with no loss, so it gets NS_BODY and NS_EXT and no long name;
  // "My File.txt" gives "MYFILE  TXT" with NS_LOSS and NS_LFN.
  if (!(cf & NS_LFN)) {
    if (body_case == 1) cf |= NS_BODY;
    if (ext_case == 1) cf |= NS_EXT;
  }
  sfn[11] = cf;
  return FR_OK;
}

void gen_numname(BYTE* dst, const BYTE* src, const WCHAR* lfn, UINT seq) {
  memcpy(dst, src, 11);
  // SEQ 1..5 is used as is. Later ones use a 24-bit hash of the long name seeded by SEQ, giving
  // 6..900005, never more than six digits.
  DWORD num = seq;
  if (seq > 5) {
    // Beyond the first few, mix in a hash of the long name so that similar names spread out.
    DWORD h = seq;
    for (UINT i = 0; lfn[i]; i++) h = (h * 31u + lfn[i]) & 0xFFFFFFu;
    num = (h % 900000u) + 6;
  }
  BYTE tail[8];
  // Digits go right to left with '~' before them. "MYFILE  TXT" with SEQ 1 gives "MYFILE~1TXT";
  // "LONGFILETXT" gives "LONGFI~1TXT".
  UINT t = 7;
  do {
    tail[t--] = (BYTE)('0' + num % 10);
    num /= 10;
  } while (num);
  tail[t] = '~';
  UINT tail_len = 8 - t;
  UINT j = 0;
  // Keep the body to 8 - tail characters, not splitting a character.
  while (j < 8 - tail_len && dst[j] != ' ') j++;
  memcpy(dst + j, tail + t, tail_len);
  for (UINT k = j + tail_len; k < 8; k++) dst[k] = ' ';
}

namespace {
// Byte offsets of the 13 UTF-16 units inside a 32-byte long-name entry.
const BYTE kLfnOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
}

void put_lfn(const WCHAR* lfn, BYTE* dir, BYTE ord, BYTE sum) {
  dir[DIR_Attr] = AM_LFN;
  dir[DIR_NTres] = 0;
  dir[13] = sum;
  st16(dir + DIR_FstClusLO, 0);
  // Piece ORD (low six bits, counted from 1) holds units from 13 * (ORD - 1). Slots after the
  // terminator are filled with 0xFFFF.
  UINT i = ((UINT)(ord & 0x3F) - 1) * 13;
  WCHAR wc = 1;
  for (UINT s = 0; s < 13; s++) {
    if (wc != 0xFFFF) wc = lfn[i++];
    st16(dir + kLfnOffsets[s], wc);
    if (wc == 0) wc = 0xFFFF;
  }
  // Flag 0x40 marks the last piece when the name ends here, by its terminator or exactly at the
  // piece end, as with a 13-unit name in piece 1.
  if (wc == 0xFFFF || lfn[i] == 0) ord |= 0x40;
  dir[0] = ord;
}

// Where the name piece of long-name entry `dir` starts in the name; false for an entry that cannot
// hold a piece (a cluster set, or an ordinal outside 1..20).
static bool lfn_piece_start(const BYTE* dir, UINT* start) {
  // A nonzero cluster field or an ordinal outside 1..20 gives no piece, so no start goes beyond
  // unit 247.
  if (ld16(dir + DIR_FstClusLO) != 0) return false;
  UINT ord = dir[0] & 0x3F;
  if (ord < 1 || ord > 20) return false;
  *start = (ord - 1) * 13;
  return true;
}

bool pick_lfn(WCHAR* lfn, const BYTE* dir) {
  UINT i;
  // Each piece is copied to its own position, so pieces may come in any order. A zero unit ends
  // the name and the units after it are skipped; false when the name would pass FF_MAX_LFN.
  if (!lfn_piece_start(dir, &i)) return false;
  bool ended = false;
  for (UINT s = 0; s < 13; s++) {
    WCHAR uc = ld16(dir + kLfnOffsets[s]);
    if (ended) continue;
    if (uc == 0) {
      ended = true;
      if (i > FF_MAX_LFN) return false;
      lfn[i] = 0;
      continue;
    }
    if (i >= FF_MAX_LFN) return false;
    lfn[i++] = uc;
  }
  // A completely filled last piece has no terminator, so one is added after it.
  if ((dir[0] & 0x40) && !ended) {
    if (i > FF_MAX_LFN) return false;
    lfn[i] = 0;
  }
  return true;
}

// Units are compared after wtoupper. The entry's terminator must meet the name's end, and a full
// last piece must end exactly where the name does.
bool cmp_lfn(const WCHAR* lfn, const BYTE* dir) {
  UINT i;
  if (!lfn_piece_start(dir, &i)) return false;
  bool ended = false;
  for (UINT s = 0; s < 13; s++) {
    WCHAR uc = ld16(dir + kLfnOffsets[s]);
    if (ended) continue;
    if (i > FF_MAX_LFN) return false;
    WCHAR t = lfn[i++];
    if (uc == 0) {
      if (t != 0) return false;
      ended = true;
    } else if (wtoupper(uc) != wtoupper(t)) {
      return false;
    }
  }
  if ((dir[0] & 0x40) && !ended && (i > FF_MAX_LFN || lfn[i] != 0)) return false;
  return true;
}

void sfn_to_utf8(const BYTE* dir, bool apply_case, TCHAR* out, UINT size) {
  WCHAR w[13];
  UINT n = 0;
  // Padding spaces are skipped, and a dot goes before the first extension byte only, so an empty
  // extension adds no dot.
  for (UINT i = 0; i < 11; i++) {
    BYTE c = dir[i];
    if (c == ' ') continue;
    if (i == 0 && c == 0x05) c = DDEM;
    if (i == 8) w[n++] = '.';
    // Lower case is restored from the NT flags only when APPLY_CASE is set.
    if (apply_case && c >= 'A' && c <= 'Z' && (dir[DIR_NTres] & (i >= 8 ? NS_EXT : NS_BODY))) {
      c = (BYTE)(c + 0x20);
    }
    w[n++] = oem2uni(c);
  }
  // w fits at most 12 units; a name too long for OUT comes back empty.
  utf16_to_utf8(w, n, out, size);
}

UINT upcase_table(BYTE* out, UINT from, UINT len) {
  // Identity runs of 16 or more are stored as 0xFFFF followed by the run length.
  if (out) memset(out, 0, len);
  UINT o = 0;
  DWORD c = 0;
  auto put = [&](WORD v) {
    for (UINT k = 0; k < 2; k++, o++) {
      if (out && o >= from && o < from + len) out[o - from] = (BYTE)(v >> (8 * k));
    }
  };
  while (c < 0x10000) {
    DWORD run = 0;
    while (c + run < 0x10000 && run < 0xFFFF && wtoupper((WCHAR)(c + run)) == (WCHAR)(c + run)) run++;
    if (run >= 16) {
      put(0xFFFF);
      put((WORD)run);
      c += run;
      continue;
    }
    put(wtoupper((WCHAR)c));
    c++;
  }
  return o;
}

}  // namespace fat
