/*
 * Tests ImageCache, a process-wide singleton, against a LocalStoreServer that each test owns. The
 * fixture clears the cache around every test and restores its load time-out; a signal spy counts
 * finished signals, and requestsFor counts server requests per picture from the request log.
 * loadBarrier loads picture 10 to the end, so that a stray request has reached the log before the
 * counts are checked; it adds one request and one finished signal to the totals. The tests cover
 * loading once, one request shared by several callers, failures that stick until clear or
 * forgetFailures, the time-out, scaling and the disk cache.
 */
#include "net/ImageCache.h"
#include "support/LocalStoreServer.h"
#include "support/TestPictures.h"
#include "support/Try.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QNetworkDiskCache>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace std::chrono_literals;

namespace {

class ImageCacheTest : public ::testing::Test
{
protected:
    // The singleton keeps its state across tests, so each test starts from an empty cache.
    void SetUp() override { m_cache.clear(); }
    void TearDown() override
    {
        // ALoadThatTakesTooLongFails shortens the time-out; it is restored here so later tests get
        // the default.
        m_cache.setLoadTimeout(ImageCache::kLoadTimeout);
        m_cache.clear();
    }

    static std::string picture(int number)
    {
        // Two digits, zero-padded: picture(4) is "uploads/products/p04.png".
        return QStringLiteral("uploads/products/p%1.png")
            .arg(number, 2, 10, QLatin1Char('0'))
            .toStdString();
    }
    QString address(const std::string &name) const
    {
        return m_server.baseUrl() + QString::fromStdString(name);
    }
    // Requests the server received for `name`, with or without a query.
    int requestsFor(const std::string &name)
    {
        const std::string line = "GET /api/" + name;
        int count = 0;
        for (const std::string &entry : m_server->requestLog()) {
            // Counts "GET /api/<name>" exactly or followed by a "?" query, but not a longer name
            // that merely shares the prefix.
            if (entry == line || entry.starts_with(line + '?')) {
                ++count;
            }
        }
        return count;
    }
    // Loads another picture to the end. A request that was wrongly started before it has had
    // every chance to reach the server by then.
    void loadBarrier()
    {
        // No other test here loads picture 10, so the barrier's own load always reaches the
        // server.
        const QString other = address(picture(10));
        m_cache.image(other);
        TRY_VERIFY(m_cache.status(other) == ImageCache::Status::Ready);
    }

    LocalStoreServer m_server;
    ImageCache &m_cache = ImageCache::instance();
    // Counts every finished signal since the fixture was built; the tests check exact totals.
    QSignalSpy m_finished{&m_cache, &ImageCache::finished};
};

TEST_F(ImageCacheTest, APictureLoadsOnceAndIsThenServedFromMemory)
{
    const QString url = address(picture(1));
    // The first call starts the load and returns a null image at once.
    EXPECT_TRUE(m_cache.image(url).isNull());
    EXPECT_EQ(m_cache.status(url), ImageCache::Status::Loading);
    TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Ready);
    ASSERT_EQ(m_finished.count(), 1);
    EXPECT_EQ(m_finished.at(0).at(0).toString(), url);

    // Both sides are compared in premultiplied ARGB, so a difference in stored format alone cannot
    // fail the check.
    const QImage expected =
        QImage(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/uploads/products/p01.png"))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 3; ++i) {
        const QImage image = m_cache.image(url);
        ASSERT_EQ(image.size(), expected.size());
        EXPECT_TRUE(image.convertToFormat(expected.format()) == expected);
    }
    loadBarrier();
    // The three later image() calls were answered from memory, so there was one request in total.
    EXPECT_EQ(requestsFor(picture(1)), 1);
    EXPECT_EQ(m_finished.count(), 2); // the picture and the barrier, nothing more

    m_cache.clear();
    // clear() forgets pictures that are ready, not only failures.
    EXPECT_EQ(m_cache.status(url), ImageCache::Status::Unknown);
}

TEST_F(ImageCacheTest, ConcurrentCallersOfOneAddressShareOneRequest)
{
    // A 300 ms delay keeps the first request in flight while the other four calls arrive.
    m_server->setFault(picture(3), {0, 300, false, ""});
    const QString url = address(picture(3));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(m_cache.image(url).isNull());
    }
    TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Ready);
    EXPECT_EQ(requestsFor(picture(3)), 1);
    EXPECT_EQ(m_finished.count(), 1);
}

TEST_F(ImageCacheTest, AnEmptyAddressLoadsNothing)
{
    EXPECT_TRUE(m_cache.image(QString()).isNull());
    EXPECT_EQ(m_cache.status(QString()), ImageCache::Status::Unknown);
    loadBarrier();
    // The one logged request is the barrier's, so the empty address started none.
    EXPECT_EQ(m_server->requestLog().size(), 1u);
    EXPECT_EQ(m_finished.count(), 1);
}

struct FailureCase
{
    // This name appears in test output through PrintTo.
    const char *name;
    storeserver::Fault fault;
    // Served instead of the picture when not null.
    const char *body;
};

void PrintTo(const FailureCase &failure, std::ostream *out)
{
    *out << failure.name;
}

class ImageCacheFailure : public ImageCacheTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ImageCacheFailure, MarksTheAddressFailedUntilClear)
{
    const std::string name = picture(4);
    const QString url = address(name);
    m_server->setFault(name, GetParam().fault);
    if (GetParam().body) {
        // Replaces the picture's bytes on the server with the case's body, which is still served
        // as image/png.
        m_server->setDataFile(name, GetParam().body);
    }
    EXPECT_TRUE(m_cache.image(url).isNull());
    TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Failed);
    ASSERT_EQ(m_finished.count(), 1);
    EXPECT_EQ(m_finished.at(0).at(0).toString(), url);

    // Asking again neither retries nor reports again.
    const int requests = requestsFor(name);
    EXPECT_TRUE(m_cache.image(url).isNull());
    EXPECT_EQ(m_cache.status(url), ImageCache::Status::Failed);
    loadBarrier();
    EXPECT_EQ(requestsFor(name), requests);
    // One signal for the failure and one for the barrier, so the repeated call emitted nothing.
    EXPECT_EQ(m_finished.count(), 2);

    // Once the server is healthy again, clear() lets the address load afresh.
    m_server->clearFaults();
    // Puts the real p04 bytes back, because the body cases replaced them on the server.
    m_server->setDataFile(
        name, pngBytes(QImage(QStringLiteral(STORE_SERVER_SAMPLE_DIR "/uploads/products/p04.png")))
                  .toStdString());
    m_cache.clear();
    EXPECT_EQ(m_cache.status(url), ImageCache::Status::Unknown);
    EXPECT_TRUE(m_cache.image(url).isNull());
    TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Ready);
    EXPECT_FALSE(m_cache.image(url).isNull());
}

// The first three cases fail on the status or the connection. The last two use a default Fault and
// return bytes that do not decode, one set of them empty.
INSTANTIATE_TEST_SUITE_P(
    ImageCache, ImageCacheFailure,
    ::testing::Values(FailureCase{"not found", {404, 0, false, ""}, nullptr},
                      FailureCase{"server error", {500, 0, false, ""}, nullptr},
                      FailureCase{"dropped connection", {0, 0, true, ""}, nullptr},
                      // Both served as image/png: the bytes decide, not the announced type.
                      FailureCase{"bytes that are no picture", {}, "<html>not here</html>"},
                      FailureCase{"empty body", {}, ""}),
    caseName<FailureCase>);

TEST_F(ImageCacheTest, ForgettingFailuresRetriesThemAndKeepsLoadedPictures)
{
    const QString good = address(picture(1));
    const std::string brokenName = picture(2);
    const QString broken = address(brokenName);
    // Only p02 answers 503; p01 loads normally alongside it.
    m_server->setFault(brokenName, storeserver::Fault{503, 0, false, ""});
    m_cache.image(good);
    m_cache.image(broken);
    TRY_VERIFY(m_cache.status(good) == ImageCache::Status::Ready &&
               m_cache.status(broken) == ImageCache::Status::Failed);

    m_server->clearFaults();
    QSignalSpy forgotten(&m_cache, &ImageCache::failuresForgotten);
    m_cache.forgetFailures();
    // Counted straight after the call without waiting, so forgetFailures must emit the signal
    // before it returns.
    EXPECT_EQ(forgotten.count(), 1);
    EXPECT_EQ(m_cache.status(good), ImageCache::Status::Ready);
    // Only the failed address is reset; the ready picture stays in memory.
    EXPECT_EQ(m_cache.status(broken), ImageCache::Status::Unknown);
    m_cache.image(broken);
    TRY_VERIFY(m_cache.status(broken) == ImageCache::Status::Ready);
    // Nothing to forget: nobody is told.
    m_cache.forgetFailures();
    EXPECT_EQ(forgotten.count(), 1);
}

TEST_F(ImageCacheTest, ALoadThatTakesTooLongFails)
{
    // A 300 ms time-out against a reply held back 4000 ms; the 3900 ms bound below shows the
    // time-out ended the load.
    m_cache.setLoadTimeout(300ms);
    m_server->setFault(picture(5), {0, 4000, false, ""});
    const QString url = address(picture(5));
    QElapsedTimer clock;
    clock.start();
    m_cache.image(url);
    TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Failed);
    // The time-out ended it, not the server's late answer.
    EXPECT_LT(clock.elapsed(), 3900);
    // A load that times out is reported once, like any other failure.
    EXPECT_EQ(m_finished.count(), 1);
}

TEST_F(ImageCacheTest, OnlyWebAddressesAreLoaded)
{
    const QString localFile =
        QStringLiteral("file://" STORE_SERVER_SAMPLE_DIR "/uploads/products/p01.png");
    // A file: URL and an unparsable string both end as Failed, and each still gets a finished
    // signal, two in total.
    for (const QString &url : {localFile, QStringLiteral("not an address")}) {
        EXPECT_TRUE(m_cache.image(url).isNull()) << url.toStdString();
        TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Failed);
    }
    EXPECT_EQ(m_finished.count(), 2);
}

TEST_F(ImageCacheTest, LargePicturesAreDecodedAtMostTheMaximumOnTheirLongSide)
{
    // 2000 × 800 is a 5:2 ratio, so scaling to kMaxSide wide gives a height of 0.4 × kMaxSide,
    // within one pixel for rounding.
    QImage large(2000, 800, QImage::Format_RGB32);
    large.fill(QColor(0x20, 0x80, 0xC0));
    const std::string name = "uploads/products/large.png";
    m_server->setDataFile(name, pngBytes(large).toStdString());
    const QString url = address(name);
    m_cache.image(url);
    TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Ready);
    const QImage image = m_cache.image(url);
    EXPECT_EQ(image.width(), ImageCache::kMaxSide);
    EXPECT_NEAR(image.height(), ImageCache::kMaxSide * 800 / 2000, 1);
    // The centre pixel keeps the fill colour, so scaling did not alter the content.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0x20, 0x80, 0xC0));
}

TEST_F(ImageCacheTest, PictureBytesGoToTheDiskCache)
{
    const QString url = address(picture(6));
    m_cache.image(url);
    TRY_VERIFY(m_cache.status(url) == ImageCache::Status::Ready);
    // Opens the folder the cache is expected to write to, CacheLocation plus "/images", and looks
    // up the picture's URL there.
    QNetworkDiskCache disk;
    disk.setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/images"));
    EXPECT_TRUE(disk.metaData(QUrl(url)).isValid());
}

} // namespace
