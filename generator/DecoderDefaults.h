#pragma once
// The stream kinds, the media subtypes of their streams, the splitters the
// generator knows by CLSID and the decoders it prefers for them.

#include <cstdint>
#include <vector>

#include <guiddef.h>

// The kind of a stream set and of its splitter nodes.
using StreamKind = int32_t;
inline constexpr StreamKind StreamKindMpeg2Program = 3;
inline constexpr StreamKind StreamKindMpeg4Asf = 57;
inline constexpr StreamKind StreamKindMpeg2Transport = 6;
inline constexpr StreamKind StreamKindMpeg1 = 4;

DEFINE_GUID(MEDIASUBTYPE_MPEG2_PROGRAM, 0xE06D8022, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
DEFINE_GUID(MEDIASUBTYPE_MPEG2_TRANSPORT, 0xE06D8023, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
DEFINE_GUID(MEDIASUBTYPE_MPEG1System, 0xE436EB84, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// The system's MPEG-2 splitter and demultiplexer and its MPEG-1 stream splitter.
DEFINE_GUID(CLSID_Mpeg2Splitter, 0x3AE86B20, 0x7BE8, 0x11D1, 0xAB, 0xE6, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
DEFINE_GUID(CLSID_Mpeg2Demultiplexer, 0xAFB6C280, 0x2C41, 0x11D3, 0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A);
DEFINE_GUID(CLSID_Mpeg1Splitter, 0x336475D0, 0x942A, 0x11CE, 0xA8, 0x70, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5);

// The class code of a splitter; 0 for one the generator does not know.
int SplitterClassCode(const GUID& splitter);

// The decoders to choose by default for a splitter, first preferred; null
// when the splitter has no preference.
const std::vector<GUID>* DefaultVideoDecoderPriority(const GUID& splitter);
const std::vector<GUID>* DefaultAudioDecoderPriority(const GUID& splitter);
