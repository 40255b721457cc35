#pragma once

#include <QByteArray>
#include <QImage>

// ESC/POS, the command language of thermal receipt printers: a document becomes one raster
// picture of the paper's width in dots, black or white, sent in bands.
namespace EscPos {

// A 1-bit picture as the printer takes it: rows of width / 8 bytes, the leftmost dot in the
// highest bit, 1 for a printed (black) dot.
struct Raster
{
    int width = 0; // a multiple of 8
    int height = 0;
    QByteArray bits;

    int bytesPerRow() const { return width / 8; }
    bool isBlack(int x, int y) const
    {
        return (uchar(bits.at(y * bytesPerRow() + x / 8)) >> (7 - x % 8)) & 1;
    }
};

// Rows per GS v 0 command: small enough for the receive buffer of cheap printers.
constexpr int kBandRows = 255;
// Lines fed after the picture, so the last text clears the tear bar or the cutter.
constexpr int kFeedLines = 4;

// The pages of `pdf` drawn one below the other, `widthDots` wide, on white paper, as 8-bit grey.
// Throws PosError when the bytes are not a readable PDF.
QImage renderPdf(const QByteArray &pdf, int widthDots);

// Black and white for a printer with no grey: clearly dark and clearly light dots, and the anti-
// aliased edges of letters and lines, are cut at a fixed level, so small text keeps solid strokes;
// only mid-grey areas with no edge nearby (a photo in the logo) are error-diffused.
Raster monochrome(const QImage &grey);

// The whole job: reset (ESC @), the picture in bands (GS v 0), a feed (ESC d), and a partial cut
// (GS V 1) when `cut`.
QByteArray rasterJob(const Raster &raster, bool cut);

// The drawer kick on connector pin 2: ESC p 0 with a 50 ms pulse and a 500 ms rest.
QByteArray drawerPulse();

} // namespace EscPos
