#pragma once
// The TV tuner models the products may carry: their TV standards, makers,
// kinds and the PLL settings of the models programmed from band records.

#include <cstdint>
#include <vector>

// A TV standard.
using TvStandardCode = uint32_t;
inline constexpr TvStandardCode NTSC_M = 0x11C122;
inline constexpr TvStandardCode NTSC_M_J = 0x12C122;
inline constexpr TvStandardCode NTSC_N_358_50Hz = 0xC121;
inline constexpr TvStandardCode PAL_M_358_60Hz = 0x10C112;
inline constexpr TvStandardCode PAL_N_443_50Hz = 0x10C211;
inline constexpr TvStandardCode PAL_N_COMBO_358_50Hz = 0x10C111;
inline constexpr TvStandardCode PAL_BG = 0x244211;
inline constexpr TvStandardCode SECAM_BG = 0x244241;
inline constexpr TvStandardCode PAL_BH = 0x248211;
inline constexpr TvStandardCode SECAM_BH = 0x248241;
inline constexpr TvStandardCode PAL_I = 0x44A211;
inline constexpr TvStandardCode SECAM_L = 0x841241;
inline constexpr TvStandardCode PAL_DK = 0x849211;
inline constexpr TvStandardCode SECAM_DK = 0x849241;
inline constexpr TvStandardCode SECAM_L_PRIME = 0x882241;  // SECAM_L'
inline constexpr TvStandardCode DVBT = 0x22222222;
inline constexpr TvStandardCode ATSC = 0x22222223;
inline constexpr TvStandardCode ISDBT = 0x22222232;

// The standard's display name; null for a code that is not a standard.
const char* TvStandardName(TvStandardCode code);

// A tuner maker; codes without a text have no model.
using TunerBrandCode = int32_t;
// The maker's display name; null for a code without one.
const char* TunerBrandName(TunerBrandCode brand);

// How a tuner is built and programmed.
using TunerKind = uint32_t;
inline constexpr TunerKind TunerKindPll = 0x1;
inline constexpr TunerKind TunerKindPllIfDemodAux = 0x10;  // IF demodulator and an auxiliary byte
inline constexpr TunerKind TunerKindPllIfDemod100 = 0x100;
inline constexpr TunerKind TunerKindPllIfDemod1000 = 0x1000;
inline constexpr TunerKind TunerKindPllIfDemod = 0x10000;
inline constexpr TunerKind TunerKindTemic = 0x1000000;
inline constexpr TunerKind TunerKindLg = 0x2000000;
inline constexpr TunerKind TunerKindSamsung = 0x3000000;
inline constexpr TunerKind TunerKindDoubleConversion = 0x4000000;
inline constexpr TunerKind TunerKindXceive = 0x8000000;
inline constexpr TunerKind TunerKindMicroTune = 0x10000000;
inline constexpr TunerKind TunerKindTda18211 = 0x20000000;
inline constexpr TunerKind TunerKindMaxLinear = 0x40000000;

// The PLL settings of one model for a group of standards. Frequencies are in
// units of 100 Hz.
struct TunerBandRecord {
    uint8_t controlByte;     // third PLL byte
    int32_t intermediateFrequency;
    uint8_t ifDemodulatorBytes[4];  // for the IF demodulator at I2C address 0x43
    uint8_t bandBytes[3];    // fourth PLL byte: low, mid, high band
    int32_t split1;          // below it: low band
    int32_t split2;          // below it: mid band
    int32_t limit1;          // below it: high band
    int32_t limit2;          // below it, when not below limit 1: high band too
    uint8_t auxiliaryByte;   // fifth PLL byte of kind 0x10
};

struct TunerStandardBand {
    TvStandardCode standard;      // 0 ends the list
    const TunerBandRecord* band;  // null for a model without band records
};

inline constexpr int MaxTunerStandards = 16;

struct TunerModelRecord {
    int32_t id;
    TunerBrandCode brand;
    const char* name;
    TunerKind kind;
    TunerStandardBand standards[MaxTunerStandards];  // a model with 16 standards has no end marker
};

// The 42 models in ascending id.
const std::vector<TunerModelRecord>& TunerModelRecords();
