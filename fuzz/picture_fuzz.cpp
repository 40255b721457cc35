// Picture bytes as a server may send them for a product, a delivery app or the receipt logo,
// decoded as the picture cache decodes them off the UI thread. The input's first byte picks the
// largest side asked for, so both the full-size and the scaled reading are reached.

#include "FuzzSupport.h"

#include "net/ImageCache.h"

#include <QGuiApplication>
#include <QImage>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The image format plugins (JPEG, GIF, ICO, SVG) come with a GUI application; no display is
    // involved.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own globals go first.
    static auto *app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int maxSide = data[0] % 2 == 0 ? ImageCache::kMaxSide : 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QImage image = ImageCache::decode(bytes, maxSide);
    if (image.isNull()) {
        return 0;
    }
    // Never larger than asked, never empty, and in one of the two formats the painter draws fast.
    FUZZ_CHECK(image.width() >= 1 && image.height() >= 1);
    FUZZ_CHECK(qMax(image.width(), image.height()) <= maxSide);
    FUZZ_CHECK(image.format() == QImage::Format_ARGB32_Premultiplied ||
               image.format() == QImage::Format_RGB32);
    return 0;
}
