#include "platform/EscPos.h"

#include "core/Error.h"
#include "platform/PdfSource.h"

#include <QPdfDocument>

#include <algorithm>
#include <cmath>
#include <vector>

namespace EscPos {

namespace {

// Grey levels at or below kDark print, at or above kLight stay white, whatever surrounds them.
constexpr int kDark = 72;
constexpr int kLight = 200;
// Edges are cut here, on the dark side of the middle: a thin stroke that comes out of the
// rasteriser as two half-grey columns keeps one of them.
constexpr int kEdgeCut = 150;

constexpr char kEsc = 0x1b;
constexpr char kGs = 0x1d;

bool isHard(int grey)
{
    return grey <= kDark || grey >= kLight;
}

} // namespace

QImage renderPdf(const QByteArray &pdf, int widthDots)
{
    PdfSource source(pdf);
    QPdfDocument &document = source.document();

    std::vector<QImage> pages;
    int height = 0;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF points = document.pagePointSize(page);
        if (points.width() <= 0 || points.height() <= 0) {
            throw PosError(QStringLiteral("A page of the document has no size"));
        }
        const QSize size(
            widthDots, std::max(1, int(std::lround(points.height() * widthDots / points.width()))));
        QImage image = document.render(page, size);
        if (image.isNull()) {
            throw PosError(QStringLiteral("A page of the document could not be rendered"));
        }
        height += size.height();
        pages.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // Paper is white where the PDF paints nothing (the rendering is transparent there).
    QImage grey(widthDots, height, QImage::Format_Grayscale8);
    int top = 0;
    for (const QImage &page : pages) {
        for (int y = 0; y < page.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(page.constScanLine(y));
            uchar *out = grey.scanLine(top + y);
            for (int x = 0; x < widthDots; ++x) {
                const QRgb pixel = in[x];
                const int white = 255 - qAlpha(pixel);
                out[x] = uchar(std::min(
                    255, (qRed(pixel) * 11 + qGreen(pixel) * 16 + qBlue(pixel) * 5) / 32 + white));
            }
        }
        top += page.height();
    }
    return grey;
}

Raster monochrome(const QImage &source)
{
    const QImage grey = source.format() == QImage::Format_Grayscale8
                            ? source
                            : source.convertToFormat(QImage::Format_Grayscale8);
    Raster raster;
    raster.width = (grey.width() + 7) / 8 * 8;
    raster.height = grey.height();
    raster.bits = QByteArray(qsizetype(raster.bytesPerRow()) * raster.height, '\0');
    const int w = grey.width();
    const int h = grey.height();

    // Floyd–Steinberg error of the current and the next row, with a guard column at each side.
    std::vector<int> errorHere(size_t(w) + 2, 0);
    std::vector<int> errorNext(size_t(w) + 2, 0);
    for (int y = 0; y < h; ++y) {
        const uchar *above = grey.constScanLine(std::max(0, y - 1));
        const uchar *row = grey.constScanLine(y);
        const uchar *below = grey.constScanLine(std::min(h - 1, y + 1));
        char *out = raster.bits.data() + qsizetype(y) * raster.bytesPerRow();
        std::fill(errorNext.begin(), errorNext.end(), 0);
        for (int x = 0; x < w; ++x) {
            const int value = row[x];
            bool black;
            if (isHard(value)) {
                black = value <= kDark;
            } else {
                const int left = row[std::max(0, x - 1)];
                const int right = row[std::min(w - 1, x + 1)];
                const bool nearEdge =
                    isHard(left) || isHard(right) || isHard(above[x]) || isHard(below[x]);
                if (nearEdge) {
                    black = value < kEdgeCut;
                } else {
                    const int wanted = value + errorHere[size_t(x) + 1] / 16;
                    black = wanted < 128;
                    const int error = wanted - (black ? 0 : 255);
                    errorHere[size_t(x) + 2] += error * 7;
                    errorNext[size_t(x)] += error * 3;
                    errorNext[size_t(x) + 1] += error * 5;
                    errorNext[size_t(x) + 2] += error * 1;
                }
            }
            if (black) {
                out[x / 8] = char(uchar(out[x / 8]) | (0x80 >> (x % 8)));
            }
        }
        std::swap(errorHere, errorNext);
    }
    return raster;
}

QByteArray rasterJob(const Raster &raster, bool cut)
{
    QByteArray job;
    const int bytesPerRow = raster.bytesPerRow();
    job.reserve(raster.bits.size() + (raster.height / kBandRows + 1) * 8 + 16);
    job.append(kEsc).append('@');
    for (int top = 0; top < raster.height; top += kBandRows) {
        const int rows = std::min(kBandRows, raster.height - top);
        // GS v 0 m xL xH yL yH: normal density, width in bytes, height in dots.
        job.append(kGs).append('v').append('0').append('\0');
        job.append(char(bytesPerRow & 0xff)).append(char(bytesPerRow >> 8));
        job.append(char(rows & 0xff)).append(char(rows >> 8));
        job.append(raster.bits.constData() + qsizetype(top) * bytesPerRow,
                   qsizetype(rows) * bytesPerRow);
    }
    job.append(kEsc).append('d').append(char(kFeedLines));
    if (cut) {
        job.append(kGs).append('V').append('\1');
    }
    return job;
}

QByteArray drawerPulse()
{
    // ESC p m t1 t2: pin 2 (m = 0), on for 25 × 2 ms, off for 250 × 2 ms.
    return QByteArray("\x1b\x70\x00\x19\xfa", 5);
}

} // namespace EscPos
