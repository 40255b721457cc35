/*
 * Runs a separate probe program against a private Xvfb server that has no window manager, and
 * checks that the probe's window covers the whole 1600x900 screen. BareXServer starts Xvfb and
 * reads the display number it reports. The test points the probe's DISPLAY and home folders at
 * that server and a temporary folder. It then parses the "label x y w h" lines the probe prints
 * with rectAfter and samples the corners of the screenshot it saved. The server is stopped when
 * BareXServer leaves scope, after the probe has exited.
 */
#include "support/TempDir.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// An X server of its own with no window manager, as on a kiosk till.
class BareXServer
{
public:
    BareXServer()
    {
        // -displayfd: the server picks a free display and writes its number on standard output.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1600x900x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        // Reads output until a whole line has arrived. The loop also ends when no data comes
        // within 30 s or the process fails to start; running() then stays false and the test stops
        // at its first assertion.
        while (m_server.waitForReadyRead(30000)) {
            m_output += m_server.readAllStandardOutput();
            if (m_output.contains('\n')) {
                break;
            }
        }
    }
    ~BareXServer()
    {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    // The number is trimmed of its newline, so an output of "99\n" gives ":99".
    QString display() const { return QLatin1Char(':') + QString::fromLatin1(m_output.trimmed()); }
    // Only says that the display number was reported, not that the process is still alive.
    bool running() const { return m_output.contains('\n'); }

private:
    QProcess m_server;
    QByteArray m_output;
};

QRect rectAfter(const QString &output, const QString &label)
{
    // The label is followed by four integers; x and y may be negative, width and height may not.
    // Only the first matching line counts, and no match gives a null QRect, so the comparison
    // fails instead of reading garbage.
    const QRegularExpression line(label + QStringLiteral(" (-?\\d+) (-?\\d+) (\\d+) (\\d+)"));
    const QRegularExpressionMatch m = line.match(output);
    return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                m.captured(4).toInt())
                        : QRect();
}

TEST(KioskWindowTest, WithoutAWindowManagerTheWindowStillFillsTheScreen)
{
    BareXServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    TempDir home;
    const QString picture = home.file(QStringLiteral("screen.png"));

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The application's store goes to a home of its own.
    env.insert(QStringLiteral("HOME"), home.path());
    // The XDG folders sit under the temporary home as well, so a store written through them stays
    // inside it.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    app.setProcessEnvironment(env);
    // KIOSK_WINDOW_PROBE is a string macro naming the probe executable; the picture path is its
    // only argument.
    app.start(QStringLiteral(KIOSK_WINDOW_PROBE), {picture});
    // Two minutes covers the probe's own waits of up to 20 s for exposure, 5 s for the geometry
    // and 20 s for the setup screen.
    ASSERT_TRUE(app.waitForFinished(120000));
    const QString output = QString::fromUtf8(app.readAllStandardOutput());
    // On failure both output streams are printed, which shows the probe's usage or "never shown"
    // message.
    ASSERT_EQ(app.exitCode(), 0) << output.toStdString()
                                 << app.readAllStandardError().toStdString();

    EXPECT_EQ(rectAfter(output, QStringLiteral("screen")), QRect(0, 0, 1600, 900));
    EXPECT_EQ(rectAfter(output, QStringLiteral("window")), QRect(0, 0, 1600, 900))
        << output.toStdString();
    // No black border round a window in the middle: the corners show the screen's grey ground.
    const QImage shot(picture);
    ASSERT_EQ(shot.size(), QSize(1600, 900));
    // Each corner is sampled two pixels in from the edge.
    for (const QPoint corner : {QPoint(2, 2), QPoint(1597, 2), QPoint(2, 897), QPoint(1597, 897)}) {
        EXPECT_NE(shot.pixelColor(corner), QColor(Qt::black)) << corner.x() << "," << corner.y();
    }
}

} // namespace
