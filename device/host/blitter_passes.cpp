// The blitter's passes after libswscale, for the layouts it lacks: masks with gaps and
// inverted colours, colours packed into any masks, and palettes through one shared table per
// palette.
#include "blitter_kernels.h"

#include <array>
#include <cstring>
#include <list>

namespace device::picture {
namespace {

constexpr size_t LUT_COLOURS = 32768; // every 5-5-5 colour
// Tables no blitter uses are kept for a while: a driver that makes a new blitter at every
// Update releases the old one first, and the next wants the same table.
constexpr size_t KEPT_UNUSED = 4;

// A table is identified by the address of its Lut, the pointer blitters hold, so an entry must not
// move in memory while it has users.
struct PaletteTable {
    std::array<uint32_t, 256> Palette;
    std::array<uint8_t, LUT_COLOURS> Lut;
    int32_t Users;
};

// A list, because relinking or erasing one node leaves the Lut addresses of the others valid. The
// order decides which unused tables are dropped.
std::list<PaletteTable> Tables; // most recently wanted first
size_t Built = 0;

// The nearest palette entry of every 5-5-5 colour.
void BuildPaletteLut(const uint32_t* palette, uint8_t* lut)
{
    int32_t pr[256], pg[256], pb[256];
    for (int i = 0; i < 256; ++i) {
        pr[i] = int32_t(palette[i] & 0xFF);
        pg[i] = int32_t(palette[i] >> 8 & 0xFF);
        pb[i] = int32_t(palette[i] >> 16 & 0xFF);
    }
    for (uint32_t c = 0; c < 32768; ++c) {
        // The same colour RGBToFormat would see for this 5-5-5 value.
        int32_t r = int32_t((c >> 10 & 31) << 3 | (c >> 12 & 7)), g = int32_t((c >> 5 & 31) << 3 | (c >> 7 & 7)),
                bl = int32_t((c & 31) << 3 | (c >> 2 & 7));
        int32_t best = 0, bestDistance = INT32_MAX;
        for (int32_t i = 0; i < 256; ++i) {
            int32_t dr = pr[i] - r, dg = pg[i] - g, db = pb[i] - bl;
            int32_t d = dr * dr + dg * dg + db * db;
            // Strictly less, so among duplicate palette entries the lowest index wins.
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        lut[c] = uint8_t(best);
    }
}


} // namespace

void MaskPass(const Blitter& b, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* row, ptrdiff_t pitch, int32_t w,
              int32_t h, int32_t bytes)
{
    const uint32_t keep = b.KeepMask, flip = b.InvertMask;
    for (int32_t y = 0; y < h; ++y, row += pitch, src += srcPitch) {
        if (bytes == 2) {
            for (int32_t x = 0; x < w; ++x) {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                // Keep comes before flip: with keep and flip both 0xF79E, white 0xFFFF becomes
                // 0xF79E and then 0, and the gap bits stay clear.
                v = uint16_t((v & keep) ^ flip);
                std::memcpy(row + 2 * x, &v, 2);
            }
        } else if (bytes == 4) {
            for (int32_t x = 0; x < w; ++x) {
                uint32_t v;
                std::memcpy(&v, src + 4 * x, 4);
                v = (v & keep) ^ flip;
                std::memcpy(row + 4 * x, &v, 4);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = src + 3 * x;
                // Built from single bytes, since a four-byte access would reach into the next
                // pixel or past the end of the line.
                uint32_t v = ((uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16) & keep) ^ flip;
                uint8_t* p = row + 3 * x;
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
                p[2] = uint8_t(v >> 16);
            }
        }
    }
}

void PackPass(const Blitter& b, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* row, ptrdiff_t pitch, int32_t w,
              int32_t h)
{
    const int32_t bytes = int32_t(b.OutBitCount / 8);
    for (int32_t y = 0; y < h; ++y, row += pitch, src += srcPitch) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* s = src + 4 * x; // B, G, R, unused
            // Each table has already placed its component under its own mask, so OR joins them
            // without shifting.
            uint32_t v = (b.PackRed[s[2]] | b.PackGreen[s[1]] | b.PackBlue[s[0]]) ^ b.InvertMask;
            // Copies the low 2, 3 or 4 bytes of v, which relies on a little-endian host.
            std::memcpy(row + ptrdiff_t(x) * bytes, &v, size_t(bytes));
        }
    }
}

void PalettePass(const Blitter& b, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* row, ptrdiff_t pitch, int32_t w,
                 int32_t h)
{
    // For palettes the mask is 0xFF or 0 and flips the index, not a colour: entry 3 is written as
    // 252.
    const uint8_t flip = uint8_t(b.InvertMask);
    const bool wide = b.ScaledAv == AV_PIX_FMT_BGR0;
    for (int32_t y = 0; y < h; ++y, row += pitch, src += srcPitch) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t c;
            if (wide) {
                const uint8_t* s = src + 4 * x; // B, G, R, unused
                // Drops the low three bits of each component: red 200, green 100, blue 50 become
                // 25, 12, 6, which is index 25990.
                c = uint32_t(s[2] >> 3) << 10 | uint32_t(s[1] >> 3) << 5 | uint32_t(s[0] >> 3);
            } else {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                // Clearing bit 15 keeps the index inside the 32768 entries.
                c = v & 0x7FFFu;
            }
            row[x] = b.PaletteLut[c] ^ flip;
        }
    }
}

// Matches palettes by their 256 values, not by address, and keeps a copy, so the caller's array
// need not outlive the call.
const uint8_t* AcquirePaletteLut(const uint32_t* palette)
{
    for (auto it = Tables.begin(); it != Tables.end(); ++it)
        if (std::equal(it->Palette.begin(), it->Palette.end(), palette)) {
            Tables.splice(Tables.begin(), Tables, it);
            ++it->Users;
            return it->Lut.data();
        }
    PaletteTable& t = Tables.emplace_front();
    std::copy(palette, palette + 256, t.Palette.begin());
    // The slow part, 32768 colours times 256 entries, which the search above avoids for a known
    // palette.
    BuildPaletteLut(palette, t.Lut.data());
    t.Users = 1;
    ++Built;
    return t.Lut.data();
}

// One walk both gives the table back and trims the list. A pointer that matches no table changes
// no count.
void ReleasePaletteLut(const uint8_t* lut)
{
    size_t unused = 0;
    for (auto it = Tables.begin(); it != Tables.end();) {
        if (it->Lut.data() == lut && it->Users > 0)
            --it->Users;
        // Counted from the front, so the fifth unused table and those behind it go. That can
        // include the one just released, so its pointer must not be used afterwards.
        if (it->Users == 0 && ++unused > KEPT_UNUSED) {
            it = Tables.erase(it);
            continue;
        }
        ++it;
    }
}

// Counts builds, not tables held: a palette dropped and wanted again counts twice.
size_t PaletteLutsBuilt() { return Built; }

} // namespace device::picture
