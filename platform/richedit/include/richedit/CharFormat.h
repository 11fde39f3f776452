// Character formats of the rich-edit control: the 60-byte CHARFORMAT and the
// 84-byte CHARFORMAT2 records of its 8-bit interface, with the mask and
// effect bits of their fields.
#pragma once

#include <cstdint>

#include "gdi/Types.h"

namespace richedit {

inline constexpr int kFaceSize = 32;  // bytes of a face name, terminator included

// Which fields of a CHARFORMAT2 are valid.
inline constexpr uint32_t CFM_BOLD = 0x00000001;
inline constexpr uint32_t CFM_ITALIC = 0x00000002;
inline constexpr uint32_t CFM_UNDERLINE = 0x00000004;
inline constexpr uint32_t CFM_STRIKEOUT = 0x00000008;
inline constexpr uint32_t CFM_PROTECTED = 0x00000010;
inline constexpr uint32_t CFM_LINK = 0x00000020;
inline constexpr uint32_t CFM_FACE = 0x20000000;
inline constexpr uint32_t CFM_COLOR = 0x40000000;
inline constexpr uint32_t CFM_SIZE = 0x80000000;

// Effects.
inline constexpr uint32_t CFE_BOLD = 0x00000001;
inline constexpr uint32_t CFE_ITALIC = 0x00000002;
inline constexpr uint32_t CFE_UNDERLINE = 0x00000004;
inline constexpr uint32_t CFE_STRIKEOUT = 0x00000008;
inline constexpr uint32_t CFE_PROTECTED = 0x00000010;
inline constexpr uint32_t CFE_LINK = 0x00000020;
inline constexpr uint32_t CFE_AUTOCOLOR = 0x40000000;

// The 8-bit CHARFORMAT record: the first fields of CHARFORMAT2A, which the
// control accepts wherever it takes a CHARFORMAT2A (it reads no field past
// the face name unless the mask names it).
struct CHARFORMATA {
  uint32_t cbSize;
  uint32_t dwMask;
  uint32_t dwEffects;
  int32_t yHeight;
  int32_t yOffset;
  gdi::COLORREF crTextColor;
  uint8_t bCharSet;
  uint8_t bPitchAndFamily;
  char szFaceName[kFaceSize];
};
static_assert(sizeof(CHARFORMATA) == 60, "the control's record size");

// The 8-bit CHARFORMAT2 record; its layout is the control's, so its size is
// fixed. Heights are in twips (1/1440 inch); the face is the program's 8-bit
// text.
struct CHARFORMAT2A {
  uint32_t cbSize;
  uint32_t dwMask;
  uint32_t dwEffects;
  int32_t yHeight;
  int32_t yOffset;
  gdi::COLORREF crTextColor;
  uint8_t bCharSet;
  uint8_t bPitchAndFamily;
  char szFaceName[kFaceSize];
  uint16_t wWeight;
  int16_t sSpacing;
  gdi::COLORREF crBackColor;
  uint32_t lcid;
  uint32_t dwReserved;
  int16_t sStyle;
  uint16_t wKerning;
  uint8_t bUnderlineType;
  uint8_t bAnimation;
  uint8_t bRevAuthor;
  uint8_t bReserved1;
};
static_assert(sizeof(CHARFORMAT2A) == 84, "the control's record size");

}  // namespace richedit
