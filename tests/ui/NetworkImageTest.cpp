/*
 * Tests NetworkImage against a synthetic three-band picture: first its static paintImage and
 * paintPlaceholder helpers, then the widget loading from a local store server, the shared
 * ImageCache and local files. shown() reports what the widget displays, Loading, Picture,
 * Placeholder or Nothing, and the tests check it together with grabbed pixels. The fixture clears
 * the singleton cache before and after each test so no picture or failure carries over, and serves
 * the band picture under kBands. inkBox against the light ground tells the placeholder's symbol
 * apart from bare ground.
 */
#include "ui/NetworkImage.h"

#include "net/ImageCache.h"
#include "support/LocalStoreServer.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "support/Try.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

using Fit = NetworkImage::Fit;
using OnFailure = NetworkImage::OnFailure;
using Shown = NetworkImage::Shown;

// The light ground: the placeholder is drawn on it and a widget still loading shows only it.
const QColor kGround{0xF3, 0xF4, 0xF6};
const QColor kWhite{Qt::white};
const QColor kGreen{0x10, 0xA0, 0x40};
const QColor kRed{0xD0, 0x20, 0x20};
const QColor kBlue{0x20, 0x40, 0xD0};
// Path relative to the server; address() prefixes the server's base URL.
const std::string kBands = "uploads/products/bands.png";

// 200 x 100: a green band, a red middle twice as wide, a blue band.
QImage bands()
{
    // RGB32 carries no alpha, so every pixel is opaque.
    QImage image(200, 100, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        // Columns 0 to 49 green, 50 to 149 red, 150 to 199 blue: a 50, 100, 50 split.
        const QColor colour = x < 50 ? kGreen : x < 150 ? kRed : kBlue;
        for (int y = 0; y < image.height(); ++y) {
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}


bool near(const QColor &a, const QColor &b)
{
    // A tolerance of 6 per channel absorbs the small differences where scaling blends or rounds
    // colours.
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6
           && qAbs(a.blue() - b.blue()) <= 6;
}

// The smallest rectangle holding every pixel that is not `ground`; empty when there is none.
QRect inkBox(const QImage &image, const QColor &ground)
{
    // A default QRect is null, and uniting a null rectangle with another yields the other, so the
    // first differing pixel starts the box and an image of pure ground returns a null rectangle.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!near(image.pixelColor(x, y), ground)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

QImage canvas(int width, int height)
{
    // Filled white so any pixel the painting leaves alone is easy to tell from the bands.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(kWhite);
    return image;
}


TEST(NetworkImagePainting, CoverCropsTheCentreAndContainShowsTheWholePictureCentred)
{
    QImage covered = canvas(100, 100);
    {
        QPainter painter(&covered);
        // Cover scales by the larger ratio, max(100/200, 100/100) = 1, so the picture stays 200 x
        // 100 and is centred: only columns 50 to 149, all red, land in the area.
        NetworkImage::paintImage(painter, QRect(0, 0, 100, 100), bands(), Fit::Cover);
    }
    // The square middle of the picture fills the area: the side bands are cut off.
    for (const QPoint point : {QPoint(1, 50), QPoint(50, 1), QPoint(50, 50), QPoint(98, 98)}) {
        EXPECT_TRUE(near(covered.pixelColor(point), kRed)) << point.x() << ',' << point.y();
    }

    QImage fitted = canvas(100, 100);
    {
        QPainter painter(&fitted);
        // Contain scales by the smaller ratio, 0.5, giving 100 x 50 at y 25 to 74, with bands 25,
        // 50 and 25 wide.
        NetworkImage::paintImage(painter, QRect(0, 0, 100, 100), bands(), Fit::Contain);
    }
    // 100 x 50 in the middle, all three bands, the rest untouched.
    EXPECT_TRUE(near(fitted.pixelColor(50, 20), kWhite));
    EXPECT_TRUE(near(fitted.pixelColor(50, 80), kWhite));
    // x 10, 50 and 90 fall in the green 0 to 24, red 25 to 74 and blue 75 to 99 bands.
    EXPECT_TRUE(near(fitted.pixelColor(10, 50), kGreen));
    EXPECT_TRUE(near(fitted.pixelColor(50, 50), kRed));
    EXPECT_TRUE(near(fitted.pixelColor(90, 50), kBlue));
}

TEST(NetworkImagePainting, PaintsOnlyInsideTheGivenArea)
{
    QImage image = canvas(100, 100);
    {
        QPainter painter(&image);
        // Cover into 50 x 80 scales by max(0.25, 0.8) = 0.8, giving 160 x 80; the centred 50 px
        // crop comes from the red middle.
        NetworkImage::paintImage(painter, QRect(20, 10, 50, 80), bands(), Fit::Cover);
    }
    // The ink box equals the area only if every pixel inside was painted and none outside was
    // touched.
    EXPECT_EQ(inkBox(image, kWhite), QRect(20, 10, 50, 80));
    EXPECT_TRUE(near(image.pixelColor(45, 50), kRed));
}

TEST(NetworkImagePainting, ThePlaceholderIsASymbolCentredOnALightGround)
{
    QImage image = canvas(200, 100);
    {
        QPainter painter(&image);
        NetworkImage::paintPlaceholder(painter, QRect(0, 0, 200, 100));
    }
    EXPECT_TRUE(near(image.pixelColor(0, 0), kGround));
    EXPECT_TRUE(near(image.pixelColor(199, 99), kGround));
    // The symbol is 45 of the shorter side's 100, in the middle.
    const QRect symbol = inkBox(image, kGround);
    ASSERT_FALSE(symbol.isEmpty());
    // 45 of 100 px centred at (100, 50) spans about 77.5 to 122.5; the 46 px box allows one pixel
    // of rounding.
    EXPECT_TRUE(QRect(77, 27, 46, 46).contains(symbol)) << symbol.x() << ',' << symbol.y();
    // A lower bound on width, so a stray speck cannot pass as the symbol.
    EXPECT_GE(symbol.width(), 30);
    EXPECT_NEAR(symbol.center().x(), 100, 2);
    EXPECT_NEAR(symbol.center().y(), 50, 2);
}

class NetworkImageTest : public ::testing::Test
{
protected:
    // The cache is a process-wide singleton, so clearing it keeps one test's pictures and failures
    // out of the next.
    NetworkImageTest()
    {
        ImageCache::instance().clear();
        m_server->setDataFile(kBands, pngBytes(bands()).toStdString());
    }
    ~NetworkImageTest() override { ImageCache::instance().clear(); }

    QString address(const std::string &name) const
    {
        return m_server.baseUrl() + QString::fromStdString(name);
    }
    // The placeholder is the default failure display, matching most cases below.
    static std::unique_ptr<NetworkImage> shownImage(Fit fit,
                                                    OnFailure onFailure = OnFailure::Placeholder)
    {
        auto image = std::make_unique<NetworkImage>(fit, onFailure);
        image->resize(100, 100);
        image->show();
        // The widget has to be exposed before grabs and paint counts mean what the tests expect.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(image.get()));
        return image;
    }
    // Loads another picture to the end, so that a request wrongly started before it has reached
    // the server by then.
    void loadBarrier()
    {
        NetworkImage other(Fit::Cover);
        other.setUrl(address("uploads/products/p01.png"));
        // The test waits until this second widget shows its picture.
        TRY_VERIFY(other.shown() == Shown::Picture);
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The path is returned even when opening fails; the failed EXPECT already marks the test.
        return file.fileName();
    }

    LocalStoreServer m_server;
    TempDir m_dir;
};

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
public:
    // Public so the test reads the count directly.
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Returning false lets every paint go on to the widget, so counting changes nothing.
        return false;
    }
};

TEST_F(NetworkImageTest, ShowsTheLightGroundWhileASlowPictureLoadsAndRepaintsWhenItArrives)
{
    // Delays the band picture by 800 ms, so the loading state lasts long enough to inspect.
    m_server->setFault(kBands, {0, 800, false, ""});
    auto image = std::make_unique<NetworkImage>(Fit::Cover);
    image->resize(100, 100);
    PaintCounter counter;
    image->installEventFilter(&counter);
    image->setUrl(address(kBands));
    // setUrl reports Loading as soon as it returns, even before the widget is shown.
    EXPECT_EQ(image->shown(), Shown::Loading);
    image->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(image.get()));
    // While loading there is no symbol, only ground.
    EXPECT_TRUE(inkBox(image->grab().toImage(), kGround).isEmpty());
    // Counted after exposure, so a later rise can only come from the arrival.
    const int paintsWhileLoading = counter.paints;

    // At 20 ms a tick, an 800 ms wait gives roughly 40 ticks; more than 5 shows the event loop was
    // not blocked by the load.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks]() { ++ticks; });
    ticker.start(20);
    TRY_VERIFY(image->shown() == Shown::Picture);
    // The loop kept turning while the picture was on its way, and the arrival repainted.
    EXPECT_GT(ticks, 5);
    TRY_VERIFY(counter.paints > paintsWhileLoading);
    const QImage drawn = image->grab().toImage();
    EXPECT_TRUE(near(drawn.pixelColor(50, 50), kRed));
    // (1, 50) is red too because Cover cut the green band off.
    EXPECT_TRUE(near(drawn.pixelColor(1, 50), kRed));

    // Another view of the same address draws it at once, from memory.
    NetworkImage second(Fit::Contain);
    second.resize(100, 100);
    second.setUrl(address(kBands));
    EXPECT_EQ(second.shown(), Shown::Picture);
    const QImage fitted = second.grab().toImage();
    // Contain shows the whole width, so the green and blue bands appear here.
    EXPECT_TRUE(near(fitted.pixelColor(10, 50), kGreen));
    EXPECT_TRUE(near(fitted.pixelColor(90, 50), kBlue));
}

TEST_F(NetworkImageTest, AnEmptyAddressShowsThePlaceholderAndLoadsNothing)
{
    auto image = shownImage(Fit::Cover);
    image->setUrl(QString());
    EXPECT_EQ(image->shown(), Shown::Placeholder);
    // The placeholder's symbol shows as ink against the ground.
    EXPECT_FALSE(inkBox(image->grab().toImage(), kGround).isEmpty());
    // Only the barrier's own request reaches the log, so the empty address requested nothing.
    loadBarrier();
    EXPECT_EQ(m_server->requestLog(),
              std::vector<std::string>{"GET /api/uploads/products/p01.png"});

    // A view that showed a picture and is then given no address shows the placeholder too.
    image->setUrl(address("uploads/products/p01.png"));
    // p01 is already cached by the barrier, so the picture shows at once.
    EXPECT_EQ(image->shown(), Shown::Picture);
    image->setUrl(QString());
    EXPECT_EQ(image->shown(), Shown::Placeholder);
}

struct WidgetFailureCase
{
    // Used by PrintTo and caseName to name each case.
    const char *name;
    storeserver::Fault fault;
    // Served instead of the picture when not null.
    const char *body;
    OnFailure onFailure;
    Shown expected;
};

void PrintTo(const WidgetFailureCase &failure, std::ostream *out)
{
    *out << failure.name;
}

class NetworkImageFailure : public NetworkImageTest,
                            public ::testing::WithParamInterface<WidgetFailureCase>
{
};

TEST_P(NetworkImageFailure, ShowsThePlaceholderOrJustTheGround)
{
    const std::string name = "uploads/products/p02.png";
    m_server->setFault(name, GetParam().fault);
    if (GetParam().body) {
        // The body replaces the picture; here it is JSON that cannot decode as an image.
        m_server->setDataFile(name, GetParam().body);
    }
    auto image = shownImage(Fit::Cover, GetParam().onFailure);
    image->setUrl(address(name));
    TRY_VERIFY(image->shown() == GetParam().expected);
    // Every failure kind leaves the address marked Failed in the cache.
    EXPECT_EQ(ImageCache::instance().status(address(name)), ImageCache::Status::Failed);

    const QRect ink = inkBox(image->grab().toImage(), kGround);
    // In the 100 x 100 widget the placeholder's symbol is centred at (50, 50); Nothing leaves bare
    // ground.
    if (GetParam().expected == Shown::Placeholder) {
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_NEAR(ink.center().x(), 50, 2);
        EXPECT_NEAR(ink.center().y(), 50, 2);
    } else {
        EXPECT_TRUE(ink.isEmpty());
    }
}

// Five cases: not found and a dropped connection, each with both failure displays, plus a body
// that is not a picture, shown with the placeholder.
INSTANTIATE_TEST_SUITE_P(
    NetworkImage, NetworkImageFailure,
    ::testing::Values(
        WidgetFailureCase{"not found", {404, 0, false, ""}, nullptr, OnFailure::Placeholder,
                          Shown::Placeholder},
        WidgetFailureCase{"not found without substitute", {404, 0, false, ""}, nullptr,
                          OnFailure::Nothing, Shown::Nothing},
        WidgetFailureCase{"bytes that are no picture", {}, "{\"success\":false}",
                          OnFailure::Placeholder, Shown::Placeholder},
        WidgetFailureCase{"dropped connection", {0, 0, true, ""}, nullptr,
                          OnFailure::Placeholder, Shown::Placeholder},
        WidgetFailureCase{"dropped connection without substitute", {0, 0, true, ""}, nullptr,
                          OnFailure::Nothing, Shown::Nothing}),
    caseName<WidgetFailureCase>);

struct LocalFileCase
{
    const char *name;
    enum class File { Picture, TextBytes, Missing, Folder, EmptyPath } file;
    Shown expected;
};

void PrintTo(const LocalFileCase &local, std::ostream *out)
{
    *out << local.name;
}

class NetworkImageLocalFile : public NetworkImageTest,
                              public ::testing::WithParamInterface<LocalFileCase>
{
};

TEST_P(NetworkImageLocalFile, ShowsThePictureOrThePlaceholder)
{
    using File = LocalFileCase::File;
    QString path;
    switch (GetParam().file) {
    case File::Picture:
        path = writeFile(QStringLiteral("bands.png"), pngBytes(bands()));
        break;
    case File::TextBytes:
        path = writeFile(QStringLiteral("notes.png"), "not a picture at all");
        break;
    case File::Missing:
        path = m_dir.file(QStringLiteral("gone.png"));
        break;
    case File::Folder:
        // A path that exists but is a directory, not a file.
        path = m_dir.path();
        break;
    case File::EmptyPath:
        // The path stays an empty QString.
        break;
    }
    auto image = shownImage(Fit::Contain);
    image->setLocalFile(path);
    // Checked without waiting: a local file gives its result as soon as setLocalFile returns.
    EXPECT_EQ(image->shown(), GetParam().expected);
    // Showing a local file leaves the web address empty.
    EXPECT_TRUE(image->url().isEmpty());

    const QImage drawn = image->grab().toImage();
    if (GetParam().expected == Shown::Picture) {
        // Contain puts the green band at x 0 to 24 and red at 25 to 74, as in the painting test.
        EXPECT_TRUE(near(drawn.pixelColor(10, 50), kGreen));
        EXPECT_TRUE(near(drawn.pixelColor(50, 50), kRed));
    } else {
        EXPECT_FALSE(inkBox(drawn, kGround).isEmpty());
        // Every failing file shows the placeholder, so the corner is ground and a symbol exists.
        EXPECT_TRUE(near(drawn.pixelColor(2, 2), kGround));
    }
}

INSTANTIATE_TEST_SUITE_P(
    NetworkImage, NetworkImageLocalFile,
    ::testing::Values(
        LocalFileCase{"picture", LocalFileCase::File::Picture, Shown::Picture},
        LocalFileCase{"bytes that are no picture", LocalFileCase::File::TextBytes,
                      Shown::Placeholder},
        LocalFileCase{"missing file", LocalFileCase::File::Missing, Shown::Placeholder},
        LocalFileCase{"folder", LocalFileCase::File::Folder, Shown::Placeholder},
        LocalFileCase{"empty path", LocalFileCase::File::EmptyPath, Shown::Placeholder}),
    caseName<LocalFileCase>);

TEST_F(NetworkImageTest, ALocalFileSetWhileAWebPictureLoadsStaysShown)
{
    // A 300 ms delay keeps the web load running while setLocalFile is called.
    m_server->setFault(kBands, {0, 300, false, ""});
    QImage blue(40, 40, QImage::Format_RGB32);
    blue.fill(kBlue);
    const QString path = writeFile(QStringLiteral("blue.png"), pngBytes(blue));

    auto image = shownImage(Fit::Cover);
    image->setUrl(address(kBands));
    image->setLocalFile(path);
    // Waits for the web load to finish into the cache, then checks it did not take the place of
    // the local picture.
    TRY_VERIFY(ImageCache::instance().status(address(kBands)) == ImageCache::Status::Ready);
    EXPECT_EQ(image->shown(), Shown::Picture);
    // Blue at the centre, not the bands' red.
    EXPECT_TRUE(near(image->grab().toImage().pixelColor(50, 50), kBlue));
}

} // namespace
