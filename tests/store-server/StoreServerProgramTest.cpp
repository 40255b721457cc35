// The built store-server program, as the run command and end-to-end tests start it.
#include "ServerTestSupport.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QRegularExpression>

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

// The program is started with port 0 and reads its real port back from the first line it prints.
// The --fault and --content-type arguments are checked through the answers for users.json and
// categories.json.
TEST(StoreServerProgram, PrintsItsBaseAddressServesAndStopsOnTerminate)
{
    QProcess process;
    process.start(QStringLiteral(STORE_SERVER_EXE),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--in-memory"),
                   QStringLiteral("--data"), sampleDir(), QStringLiteral("--fault"),
                   QStringLiteral("users.json=503"), QStringLiteral("--content-type"),
                   QStringLiteral("categories.json=text/plain")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Waits until a whole line can be read. The loop also ends if no output arrives for 30
    // seconds; the regular expression below then fails and prints the line together with standard
    // error.
    while (!process.canReadLine() && process.waitForReadyRead(30000)) {
    }
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    const auto match =
        QRegularExpression(QStringLiteral("^Base address: http://127\\.0\\.0\\.1:(\\d+)/api/$"))
            .match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString()
                                  << process.readAllStandardError().toStdString();

    httplib::Client client("127.0.0.1", match.captured(1).toInt());
    client.set_read_timeout(30, 0);
    auto products = client.Get("/api/products.json?v=1");
    ASSERT_TRUE(products);
    EXPECT_EQ(products->status, 200);
    EXPECT_EQ(products->body, readFile(sampleDir() + QStringLiteral("/products.json")));
    auto users = client.Get("/api/users.json");
    ASSERT_TRUE(users);
    EXPECT_EQ(users->status, 503);
    auto categories = client.Get("/api/categories.json");
    ASSERT_TRUE(categories);
    EXPECT_EQ(categories->get_header_value("Content-Type"), "text/plain");

    // terminate only asks the process to end, so a normal exit with code 0 shows that the program
    // handles the request instead of being killed.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// Every case is an argument list the program must refuse before it serves: a fault with no status
// or a non-numeric status, a delay with no name, a port above 65535, a missing data folder, --db
// together with --in-memory, a negative or non-numeric day count, and a database in a missing
// folder combined with a bad fault.
TEST(StoreServerProgram, RefusesBadArguments)
{
    TempDir dir;
    const QStringList cases[] = {
        {QStringLiteral("--fault"), QStringLiteral("users.json")},
        {QStringLiteral("--fault"), QStringLiteral("users.json=abc")},
        {QStringLiteral("--delay"), QStringLiteral("=100")},
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--data"), dir.file(QStringLiteral("missing"))},
        {QStringLiteral("--db"), dir.file(QStringLiteral("orders.db")),
         QStringLiteral("--in-memory")},
        {QStringLiteral("--orders-days"), QStringLiteral("-1")},
        {QStringLiteral("--orders-days"), QStringLiteral("two")},
        {QStringLiteral("--db"), dir.file(QStringLiteral("missing/folder/orders.db")),
         QStringLiteral("--fault"), QStringLiteral("users.json")},
    };
    for (const auto &arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(STORE_SERVER_EXE),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        // A refused start must end by itself; a program that went on serving would hit the
        // 30-second limit here.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_NE(process.exitCode(), 0);
        // Nothing on standard output means no base address line was printed, so the program never
        // announced that it was serving.
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
    // A refused start makes no database.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("orders.db"))));
    // Neither the database file nor the missing data folder may be created by a refused start.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing"))));
}

} // namespace
