// RF tuner: the first-IF zones to avoid, the choice of the first IF outside them, and the search
// for mixing products of the two oscillators that fall into the wanted channel.
#include "device.h"

namespace {

void InsertZone(RfTunerState* state, ULONG at, ULONG low, ULONG high)
{
    for (ULONG i = state->zoneCount; i > at; --i) {
        state->zones[i] = state->zones[i - 1];
    }
    state->zones[at].low = low;
    state->zones[at].high = high;
    state->zoneCount++;
}

void RemoveZone(RfTunerState* state, ULONG at)
{
    for (ULONG i = at; i + 1 < state->zoneCount; ++i) {
        state->zones[i] = state->zones[i + 1];
    }
    state->zoneCount--;
}

// Floor and ceiling of a signed quotient by a positive divisor.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b)
{
    LONGLONG q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

LONGLONG CeilDiv(LONGLONG a, LONGLONG b)
{
    LONGLONG q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

LONGLONG Magnitude(LONGLONG value)
{
    return value < 0 ? -value : value;
}

}  // namespace

// Adds [low, high] to the sorted list, merging with the zones it touches. Zones outside the first-IF
// filter are ignored. FALSE when the list is full and the zone needs a place of its own.
BOOLEAN RfTunerAddZone(RfTunerState* state, ULONG low, ULONG high)
{
    ULONG half = state->if1Window / 2;
    if (high <= state->if1Centre - half || low >= state->if1Centre + half) {
        return TRUE;
    }
    for (ULONG i = 0; i < state->zoneCount; ++i) {
        RfTunerZone& zone = state->zones[i];
        if (zone.low > high) {
            if (state->zoneCount == RF_TUNER_ZONE_COUNT) {
                return FALSE;
            }
            InsertZone(state, i, low, high);
            return TRUE;
        }
        if (zone.high >= high) {
            zone.low = low < zone.low ? low : zone.low;
            return TRUE;
        }
        if (zone.high >= low) {
            zone.high = high;
            zone.low = low < zone.low ? low : zone.low;
            while (i + 1 < state->zoneCount && state->zones[i + 1].low <= zone.high) {
                ULONG nextHigh = state->zones[i + 1].high;
                zone.high = nextHigh > zone.high ? nextHigh : zone.high;
                RemoveZone(state, i + 1);
            }
            return TRUE;
        }
    }
    if (state->zoneCount == RF_TUNER_ZONE_COUNT) {
        return FALSE;
    }
    InsertZone(state, state->zoneCount, low, high);
    return TRUE;
}

// The first IF to use: the nominal one when it is clear of every zone, else the grid point nearest
// the filter centre that lies outside the zones.
ULONG RfTunerPickIf1(const RfTunerState* state)
{
    ULONG nominal = state->if1;
    if (state->zoneCount == 0) {
        return nominal;
    }
    LONGLONG s = state->lo2Step > state->lo1Step ? state->lo2Step : state->lo1Step;
    LONGLONG centre = state->if1Centre;
    LONGLONG c0 = nominal < centre + s / 2 ? nominal + s * ((centre + s / 2 - nominal) / s)
                                           : nominal - s * ((s / 2 + nominal - centre) / s);

    BOOLEAN nominalInZone = FALSE;
    LONGLONG starts[RF_TUNER_ZONE_COUNT];
    LONGLONG ends[RF_TUNER_ZONE_COUNT];
    ULONG ranges = 0;
    for (ULONG i = 0; i < state->zoneCount; ++i) {
        const RfTunerZone& zone = state->zones[i];
        if (zone.low < nominal && nominal < zone.high) {
            nominalInZone = TRUE;
        }
        LONGLONG start = FloorDiv((LONGLONG)zone.low - c0, s);
        LONGLONG end = CeilDiv((LONGLONG)zone.high - c0, s);
        if (ranges > 0 && start < ends[ranges - 1]) {
            ends[ranges - 1] = end > ends[ranges - 1] ? end : ends[ranges - 1];
        } else {
            starts[ranges] = start;
            ends[ranges] = end;
            ++ranges;
        }
    }
    if (!nominalInZone) {
        return nominal;
    }
    for (ULONG r = 0; r < ranges; ++r) {
        if (starts[r] < 0 && ends[r] > 0) {
            LONGLONG e = Magnitude(ends[r]) < Magnitude(starts[r]) ? ends[r] : starts[r];
            return (ULONG)(c0 + s * e);
        }
    }
    return (ULONG)c0;
}

// Looks for a product n * lo1 - k * lo2 (n up to the highest harmonic) inside the channel at the
// second IF or near zero. Reports how far it reaches below and above the current first IF.
BOOLEAN RfTunerFindSpur(const RfTunerState* state, ULONG* low, ULONG* high)
{
    LONGLONG lo1 = state->lo1;
    LONGLONG lo2 = state->lo2;
    LONGLONG upper = state->channelWidth / 2 + state->if2;
    LONGLONG lower = upper - state->channelWidth;
    LONGLONG dc = state->dcWindow / 2;
    LONGLONG maxHarmonic = state->maxHarmonic;
    if (lo1 <= lo2) {
        return FALSE;
    }
    LONGLONG dividend = lo2 - upper;
    LONGLONG nStart = dividend >= 0 ? CeilDiv(dividend, lo1 - lo2) : dividend / (lo1 - lo2);
    if (nStart < 0 || nStart > maxHarmonic) {
        return FALSE;
    }
    for (LONGLONG n = nStart; n <= maxHarmonic; ++n) {
        LONGLONG product = n * lo1;
        LONGLONG k1 = FloorDiv(product - upper, lo2);
        LONGLONG k2 = FloorDiv(product + upper, lo2);
        if (k1 >= maxHarmonic) {
            return FALSE;
        }
        if (k1 == k2) {
            continue;
        }
        LONGLONG kLower = FloorDiv(product - lower, lo2);
        LONGLONG kDcHigh = FloorDiv(product + dc, lo2);
        LONGLONG kDcLow = FloorDiv(product - dc, lo2);
        LONGLONG kMirror = FloorDiv(product + lower, lo2);
        // Which edge the product crosses: the channel, the window around zero, or the mirrored channel.
        LONGLONG k = 0;
        int crossing = 0;
        if (kLower != k1) {
            k = kLower;
            crossing = 1;
        } else if (kDcHigh != kDcLow) {
            k = kDcHigh;
            crossing = 2;
        } else if (kMirror != k2) {
            k = k2;
            crossing = 3;
        }
        if (crossing == 0 || k <= n) {
            continue;
        }
        LONGLONG p = product - k * lo2;
        LONGLONG below = 0;
        LONGLONG above = 0;
        if (crossing == 1) {  // p in [lower, upper)
            below = (upper - p) / (k - n) + 1;
            above = (p - lower) / (k - n) + 1;
        } else if (crossing == 2) {  // p within the window around zero
            below = (dc - p) / (k - n) + 1;
            above = (p + dc) / (k - n) + 1;
        } else {  // p in [-upper, -lower)
            below = -(p + lower) / (k - n) + 1;
            above = (upper + p) / (k - n) + 1;
        }
        *low = (ULONG)below;
        *high = (ULONG)above;
        return TRUE;
    }
    return FALSE;
}
