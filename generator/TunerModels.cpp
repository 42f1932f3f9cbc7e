#include "TunerModels.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace {

struct NamedCode {
    int32_t code;
    const char* name;
};

const NamedCode TvStandardNames[] = {
    {NTSC_M, "NTSC_M"},
    {NTSC_M_J, "NTSC_M_J"},
    {NTSC_N_358_50Hz, "NTSC_N_358_50Hz"},
    {PAL_M_358_60Hz, "PAL_M_358_60Hz"},
    {PAL_N_443_50Hz, "PAL_N_443_50Hz"},
    {PAL_N_COMBO_358_50Hz, "PAL_N_COMBO_358_50Hz"},
    {PAL_BG, "PAL_BG"},
    {SECAM_BG, "SECAM_BG"},
    {PAL_BH, "PAL_BH"},
    {SECAM_BH, "SECAM_BH"},
    {PAL_I, "PAL_I"},
    {SECAM_L, "SECAM_L"},
    {PAL_DK, "PAL_DK"},
    {SECAM_DK, "SECAM_DK"},
    {SECAM_L_PRIME, "SECAM_L'"},
    {DVBT, "DVBT"},
    {ATSC, "ATSC"},
    {ISDBT, "ISDBT"},
};

const NamedCode TunerBrandNames[] = {
    {0, "PHILIPS"}, {1, "TEMIC"}, {2, "SAMSUNG"}, {3, "LG"}, {6, "SONY"},
    {7, "TCL"}, {8, "XCEIVE"}, {9, "MicroTune"}, {10, "MaxLinear"},
};

// Band profiles: control, IF, IF demodulator bytes, band bytes (low, mid,
// high), split 1, split 2, limit 1, limit 2, auxiliary byte.
constexpr TunerBandRecord B1 = {0x8E, 389000, {0, 0, 0, 0}, {0xA0, 0x90, 0x30}, 1720000, 4670000, 8600000, 8600000, 0x00};
constexpr TunerBandRecord B2 = {0x8E, 457500, {0, 0, 0, 0}, {0xA0, 0x90, 0x30}, 1600000, 4540000, 8100000, 8100000, 0x00};
constexpr TunerBandRecord B3 = {0x8E, 389000, {0, 0, 0, 0}, {0xA0, 0x90, 0x30}, 1720000, 4510000, 8600000, 8600000, 0x00};
constexpr TunerBandRecord B4 = {0x8E, 389000, {0, 0, 0, 0}, {0xA0, 0x90, 0x30}, 1700000, 4500000, 9600000, 9600000, 0x00};
constexpr TunerBandRecord B5 = {0x8E, 457500, {0, 0, 0, 0}, {0x01, 0x02, 0x08}, 1300000, 3640000, 8100000, 8100000, 0x00};
constexpr TunerBandRecord B6 = {0x8E, 389000, {0, 0, 0, 0}, {0xA0, 0x90, 0x30}, 1720000, 4670000, 9600000, 9600000, 0x00};
constexpr TunerBandRecord B7 = {0x8E, 457500, {0, 0, 0, 0}, {0xA2, 0x94, 0x31}, 1600000, 4540000, 8100000, 8100000, 0x00};
constexpr TunerBandRecord B8 = {0xCE, 389000, {0, 0, 0, 0}, {0x02, 0x04, 0x01}, 1440000, 4670000, 8600000, 8600000, 0x00};
constexpr TunerBandRecord B9 = {0x8E, 389000, {0, 0, 0, 0}, {0x02, 0x04, 0x01}, 1440000, 4670000, 8600000, 8600000, 0x00};
constexpr TunerBandRecord B10 = {0x8E, 389000, {0, 0, 0, 0}, {0xA0, 0x90, 0x30}, 1500000, 4600000, 9600000, 9600000, 0x00};
constexpr TunerBandRecord B11 = {0x86, 389000, {0, 0, 0, 0}, {0x01, 0x02, 0x08}, 1700000, 4500000, 8552500, 8552500, 0x00};
constexpr TunerBandRecord B12 = {0x86, 457500, {0, 0, 0, 0}, {0x01, 0x02, 0x08}, 1700000, 4500000, 8552500, 8552500, 0x00};
constexpr TunerBandRecord B13 = {0x8E, 457500, {0x16, 0x10, 0x44, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8100000, 8100000, 0xA0};
constexpr TunerBandRecord B14 = {0x8E, 457500, {0x17, 0x30, 0x44, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8100000, 8100000, 0x00};
constexpr TunerBandRecord B15 = {0xC6, 587500, {0, 0, 0, 0}, {0x01, 0x02, 0x04}, 2200000, 4700000, 8552500, 8552500, 0x00};
constexpr TunerBandRecord B16 = {0x8E, 389000, {0, 0, 0, 0}, {0xA1, 0x91, 0x31}, 1700000, 4500000, 8552500, 8552500, 0x00};
constexpr TunerBandRecord B17 = {0x8E, 389000, {0, 0, 0, 0}, {0xA3, 0x93, 0x33}, 1700000, 4500000, 8552500, 8552500, 0x00};
constexpr TunerBandRecord B18 = {0x8E, 339500, {0, 0, 0, 0}, {0xA2, 0x92, 0x32}, 1700000, 4500000, 8552500, 8700000, 0x00};
constexpr TunerBandRecord B19 = {0x8E, 389000, {0, 0, 0, 0}, {0xA9, 0x99, 0x39}, 1700000, 4500000, 8552500, 8552500, 0x00};
constexpr TunerBandRecord B20 = {0x8E, 389000, {0, 0, 0, 0}, {0xAB, 0x9B, 0x3B}, 1700000, 4500000, 8552500, 8552500, 0x00};
constexpr TunerBandRecord B21 = {0x8E, 339500, {0, 0, 0, 0}, {0xAA, 0x9A, 0x3A}, 1700000, 4500000, 8552500, 8700000, 0x00};
constexpr TunerBandRecord B22 = {0x8E, 389000, {0x16, 0x70, 0x49, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0xA0};
constexpr TunerBandRecord B23 = {0x8E, 389000, {0x16, 0x70, 0x4A, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0xB0};
constexpr TunerBandRecord B24 = {0x8E, 389000, {0x16, 0x70, 0x4B, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0xB0};
constexpr TunerBandRecord B25 = {0x8E, 389000, {0x06, 0x50, 0x4B, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0x20};
constexpr TunerBandRecord B26 = {0x8E, 339500, {0x86, 0x50, 0x63, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0x20};
constexpr TunerBandRecord B27 = {0x8E, 389000, {0x56, 0x72, 0x49, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0xA0};
constexpr TunerBandRecord B28 = {0x8E, 389000, {0x56, 0x72, 0x4A, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0xB0};
constexpr TunerBandRecord B29 = {0x8E, 389000, {0x56, 0x72, 0x4B, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0xB0};
constexpr TunerBandRecord B30 = {0x8E, 389000, {0x46, 0x50, 0x4B, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0x20};
constexpr TunerBandRecord B31 = {0x8E, 339500, {0xC6, 0x50, 0x53, 0x00}, {0x01, 0x02, 0x04}, 1600000, 4420000, 8630000, 8630000, 0x20};

// Standard groups, in the order the models list them.
const std::initializer_list<TvStandardCode> N6 = {NTSC_M, NTSC_M_J, NTSC_N_358_50Hz,
                                                  PAL_M_358_60Hz, PAL_N_443_50Hz, PAL_N_COMBO_358_50Hz};
const std::initializer_list<TvStandardCode> E9 = {PAL_BG, PAL_BH, PAL_I, PAL_DK, SECAM_DK,
                                                  SECAM_BG, SECAM_BH, SECAM_L, SECAM_L_PRIME};
const std::initializer_list<TvStandardCode> A16 = {NTSC_M, NTSC_M_J, NTSC_N_358_50Hz, PAL_M_358_60Hz,
                                                   PAL_N_443_50Hz, PAL_N_COMBO_358_50Hz, PAL_BG, PAL_BH,
                                                   PAL_I, PAL_DK, SECAM_DK, SECAM_BG, SECAM_BH,
                                                   SECAM_L, SECAM_L_PRIME, DVBT};

// Every listed standard with one band record (null: none).
std::vector<TunerStandardBand> AllWith(std::initializer_list<TvStandardCode> standards, const TunerBandRecord* band)
{
    std::vector<TunerStandardBand> pairs;
    for (TvStandardCode standard : standards) {
        pairs.push_back({standard, band});
    }
    return pairs;
}

TunerModelRecord Model(int32_t id, TunerBrandCode brand, const char* name, TunerKind kind,
                       const std::vector<TunerStandardBand>& standards)
{
    TunerModelRecord record = {id, brand, name, kind, {}};
    std::copy_n(standards.begin(), std::min<size_t>(standards.size(), MaxTunerStandards), record.standards);
    return record;
}

std::vector<TunerModelRecord> BuildModels()
{
    const TunerKind Pll = TunerKindPll;
    const TunerKind Aux = TunerKindPllIfDemodAux;
    const TunerKind IfDemod = TunerKindPllIfDemod;
    return {
        Model(48, 6, "BTF_ZK48X", TunerKindDoubleConversion, AllWith(N6, nullptr)),
        Model(49, 6, "BTF_ZB48X", TunerKindDoubleConversion, AllWith(N6, nullptr)),
        Model(1216, 0, "FI1216", Pll, AllWith({PAL_BG, PAL_BH}, &B1)),
        Model(1236, 0, "FI1236", Pll, AllWith(N6, &B2)),
        Model(1246, 0, "FI1246", Pll, AllWith({PAL_I}, &B3)),
        Model(1256, 0, "FI1256", Pll, AllWith({PAL_DK, SECAM_DK}, &B4)),
        Model(2028, 8, "XC2028", TunerKindXceive, AllWith(A16, nullptr)),
        Model(2060, 9, "MT2060", TunerKindMicroTune, AllWith(A16, nullptr)),
        Model(2266, 9, "MT2266", TunerKindMicroTune, AllWith(A16, nullptr)),
        Model(3028, 8, "XC3028", TunerKindXceive, AllWith(A16, nullptr)),
        Model(3262, 2, "SAMSUNG_NTSC", TunerKindSamsung, AllWith({NTSC_M, NTSC_M_J}, &B5)),
        Model(3263, 2, "SAMSUNG_PALBG", TunerKindSamsung, AllWith({PAL_BG}, &B1)),
        Model(3265, 2, "SAMSUNG_PALI", TunerKindSamsung, AllWith({PAL_I}, &B3)),
        Model(3267, 2, "SAMSUNG_PALDK", TunerKindSamsung, AllWith({PAL_DK}, &B6)),
        Model(5000, 8, "XC5000", TunerKindXceive, AllWith(A16, nullptr)),
        Model(5003, 10, "MXL5003S", TunerKindMaxLinear, AllWith(A16, nullptr)),
        Model(5262, 1, "TEMIC_NTSC", TunerKindTemic, AllWith({NTSC_M, NTSC_M_J}, &B7)),
        Model(5263, 1, "TEMIC_PALBG", TunerKindTemic, AllWith({PAL_BG}, &B8)),
        Model(5265, 1, "TEMIC_PALI", TunerKindTemic, AllWith({PAL_I}, &B9)),
        Model(5267, 1, "TEMIC_PALDK", TunerKindTemic, AllWith({PAL_DK}, &B10)),
        Model(6262, 3, "LG_NTSC", TunerKindLg, AllWith({NTSC_M, NTSC_M_J}, &B2)),
        Model(6263, 3, "LG_PALBG", TunerKindLg, AllWith({PAL_BG}, &B1)),
        Model(6265, 3, "LG_PALI", TunerKindLg, AllWith({PAL_I}, &B3)),
        Model(6267, 3, "LG_PALDK", TunerKindLg, AllWith({PAL_DK}, &B10)),
        Model(6269, 7, "TCL2002MI_3", Pll, AllWith({PAL_DK, SECAM_DK, PAL_I}, &B11)),
        Model(6270, 7, "TCL2002N_5", Pll, AllWith(N6, &B12)),
        Model(12363, 0, "FQ1236/F H-3(MK3)", Aux, AllWith(N6, &B13)),
        Model(12365, 0, "FQ1236/F H-5(MK5)", IfDemod, AllWith(N6, &B14)),
        Model(12367, 6, "BTF_PK46XZ", Pll, AllWith(N6, &B15)),
        Model(12560, 0, "FI1256MP", Pll, {{PAL_DK, &B4}, {SECAM_DK, &B4}, {PAL_I, &B3}}),
        Model(12865, 0, "FQ1286/F H-5(MK5)", IfDemod, AllWith(N6, &B14)),
        Model(18211, 0, "TDA18211", TunerKindTda18211, AllWith(A16, nullptr)),
        Model(21160, 0, "FI1216MF", TunerKindPllIfDemod1000,
              {{PAL_BG, &B16}, {PAL_BH, &B16}, {SECAM_BG, &B16}, {SECAM_BH, &B16}, {SECAM_L, &B17},
               {SECAM_L_PRIME, &B18}}),
        Model(21161, 0, "FI1216MP", Pll,
              {{PAL_BG, &B1}, {PAL_BH, &B1}, {SECAM_BG, &B1}, {SECAM_BH, &B1}, {PAL_DK, &B4}, {SECAM_DK, &B4}}),
        Model(21164, 0, "FQ1216ME", TunerKindPllIfDemod100,
              {{PAL_BG, &B19}, {PAL_BH, &B19}, {PAL_I, &B16}, {PAL_DK, &B19}, {SECAM_DK, &B19},
               {SECAM_BG, &B19}, {SECAM_BH, &B19}, {SECAM_L, &B20}, {SECAM_L_PRIME, &B21}}),
        Model(21166, 0, "FQ1216ME/I H-3(MK3)", Aux,
              {{PAL_BG, &B22}, {PAL_BH, &B22}, {PAL_I, &B23}, {PAL_DK, &B24}, {SECAM_DK, &B24},
               {SECAM_BG, &B22}, {SECAM_BH, &B22}, {SECAM_L, &B25}, {SECAM_L_PRIME, &B26}}),
        Model(21167, 0, "FQ1216ME/I H-5(MK5)", IfDemod,
              {{PAL_BG, &B27}, {PAL_BH, &B27}, {PAL_I, &B28}, {PAL_DK, &B29}, {SECAM_DK, &B29},
               {SECAM_BG, &B27}, {SECAM_BH, &B27}, {SECAM_L, &B30}, {SECAM_L_PRIME, &B31}}),
        Model(21168, 0, "FM1216ME/I H-3(MK3)", Aux,
              {{PAL_BG, &B22}, {PAL_BH, &B22}, {PAL_I, &B23}, {PAL_DK, &B24}, {SECAM_DK, &B24},
               {SECAM_BG, &B22}, {SECAM_BH, &B22}, {SECAM_L, &B25}, {SECAM_L_PRIME, &B26}}),
        Model(123631, 0, "FM1236/F H-3(MK3)", Aux, AllWith(N6, &B13)),
        Model(123652, 0, "FM1236/F H-5(MK5)", IfDemod, AllWith(N6, &B14)),
        Model(211661, 0, "FM1216ME/I H-3(MK3)", Aux,
              {{PAL_BG, &B22}, {PAL_BH, &B22}, {PAL_I, &B23}, {PAL_DK, &B24}, {SECAM_DK, &B24},
               {SECAM_BG, &B22}, {SECAM_BH, &B22}, {SECAM_L, &B25}, {SECAM_L_PRIME, &B26}}),
        Model(211672, 0, "FM1216ME/I H-5(MK5)", IfDemod,
              {{PAL_BG, &B27}, {PAL_BH, &B27}, {PAL_I, &B28}, {PAL_DK, &B29}, {SECAM_DK, &B29},
               {SECAM_BG, &B27}, {SECAM_BH, &B27}, {SECAM_L, &B30}, {SECAM_L_PRIME, &B31}}),
    };
}

const char* FindName(const NamedCode* table, size_t count, int32_t code)
{
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code) {
            return table[i].name;
        }
    }
    return nullptr;
}

}  // namespace

const char* TvStandardName(TvStandardCode code)
{
    return FindName(TvStandardNames, std::size(TvStandardNames), static_cast<int32_t>(code));
}

const char* TunerBrandName(TunerBrandCode brand)
{
    return FindName(TunerBrandNames, std::size(TunerBrandNames), brand);
}

const std::vector<TunerModelRecord>& TunerModelRecords()
{
    static const std::vector<TunerModelRecord> models = BuildModels();
    return models;
}
