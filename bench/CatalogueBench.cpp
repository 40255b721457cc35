// The sale screen against a generated catalogue of SIZE products served by the reference store
// server (its own process, so the resident memory below is the application's alone):
//
//   scan     searchAndAddProduct on a barcode in the middle and at the end of the list, through
//            the index and through the plain walk it replaces: median and 99th percentile;
//   refresh  one periodic refresh after all five documents changed on the server, from its start
//            to the lists replaced, the longest the event loop stood still meanwhile, and the
//            plain transfer of the same five documents with curl;
//   renamed  one periodic refresh after every product's name changed, which no product of the
//            list before can be taken over for: the list is read whole;
//   idle     one periodic refresh with nothing changed: time, body bytes received, and whether
//            anything was stored, parsed or drawn anew;
//   load     creating the sale screen with the catalogue cached to the grid shown, and the longest
//            stall meanwhile: with the server unreachable (the resident memory is taken then),
//            and with the server up after a restart, where the process's first sync (against an
//            unchanged server) comes on top;
//   first    the first run ever: an empty store, the first sync (as the setup screen runs it),
//            then the sale screen to the grid shown; the longest stall of each part;
//   price    one periodic refresh after one price of the product list changed: the longest stall
//            and the CPU time of the process against the CPU time curl spends on the same five
//            documents;
//   novalid  one periodic refresh against a server that sends no validators, with nothing
//            changed (every body comes whole): time, stall, CPU against curl's, and whether
//            anything was stored, parsed or drawn anew;
//   memory   resident memory after the offline load and after 20 more changed refreshes.
//
// Usage: bench_catalogue SIZE [REPEATS] [first]; with "first", only the first run is measured.
// Prints tagged table rows ("scan|...") that scripts/bench gathers into tables; each figure is the
// median of REPEATS runs (5 by default).
#include "Finish.h"
#include "GeneratedCatalogue.h"

#include "core/DiagnosticLog.h"
#include "core/Memory.h"
#include "core/ProductList.h"
#include "core/Timings.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "sale/PosScreen.h"
#include "sale/PosScreenState.h"
#include "store/PreferencesStore.h"
#include "ui/AppFrame.h"
#include "ui/Navigator.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <QSaveFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Ticks every 5 ms and keeps the largest gap between two ticks beyond the period: how long the
// event loop could not run a timer.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart() - 5); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Waits the way the application's own event loop does, asleep until something happens (at the
// latest the next 2 ms tick): a loop that spins would count as the process's CPU time.
void waitUntil(const std::function<bool()> &condition, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(2);
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            throw std::runtime_error("timed out");
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // What the application's event loop does and processEvents() leaves undone: a screen
        // the navigator discarded is deleted, and so is what it held (its catalogue, its timers).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

template <typename T> T percentile99(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, values.size() * 99 / 100));
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
        }
    }
    return -1;
}

// CPU time (user and system) of this process, or of its children that have been waited for.
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The reference store server as its own process on a free port.
class ServerProcess
{
public:
    explicit ServerProcess(const QString &dataDir, const QStringList &extra = {})
    {
        m_process.setProgram(QStringLiteral(STORE_SERVER_EXE));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--in-memory"), QStringLiteral("--data"),
                                           dataDir} +
                               extra);
        m_process.start();
        waitUntil(
            [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
            20000);
        const QByteArray line = m_process.readLine().trimmed();
        const QByteArray prefix = "Base address: ";
        if (!line.startsWith(prefix)) {
            throw std::runtime_error("store server did not start");
        }
        m_baseUrl = QString::fromUtf8(line.mid(prefix.size()));
    }
    ~ServerProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString baseUrl() const { return m_baseUrl; }

private:
    QProcess m_process;
    QString m_baseUrl;
};

const QStringList kDocuments = {QStringLiteral("categories.json"), QStringLiteral("products.json"),
                                QStringLiteral("discounts.json"),
                                QStringLiteral("customers_debts.json"),
                                QStringLiteral("users.json")};
const QStringList kKeys = {PreferenceKeys::categories, PreferenceKeys::products,
                           PreferenceKeys::discounts, PreferenceKeys::customers,
                           PreferenceKeys::users};

// With BENCH_PROFILER_FIFO naming the control fifo of a profiler started paused (perf record -D -1
// --control fifo:...), only the timed refreshes are recorded.
void profiler(const char *command)
{
    static QFile *control = [] {
        const QString path = qEnvironmentVariable("BENCH_PROFILER_FIFO");
        auto *file = new QFile(path);
        if (path.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            delete file;
            return static_cast<QFile *>(nullptr);
        }
        return file;
    }();
    if (control) {
        control->write(QByteArray(command) + '\n');
    }
}

// The plain transfer of the five documents by curl over one connection: the sum of its own
// transfer times, without the start of the process. `cpu` receives the CPU time curl used.
double curlMs(const QString &baseUrl, double *cpu = nullptr)
{
    const double childrenBefore = cpuMs(RUSAGE_CHILDREN);
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-w"),
                          QStringLiteral("%{time_total}\\n")};
    for (const QString &document : kDocuments) {
        arguments << QStringLiteral("-o") << QStringLiteral("/dev/null")
                  << baseUrl + document + QStringLiteral("?v=1");
    }
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(60000) || curl.exitCode() != 0) {
        throw std::runtime_error("curl failed");
    }
    double seconds = 0;
    for (const QByteArray &line : curl.readAllStandardOutput().split('\n')) {
        seconds += line.trimmed().toDouble();
    }
    if (cpu) {
        *cpu = cpuMs(RUSAGE_CHILDREN) - childrenBefore;
    }
    return seconds * 1000;
}

// The store's revision of each catalogue key, read from the file by a second connection: a
// write that reached the disk shows as a new revision.
QList<qint64> storedRevisions(const QString &file)
{
    QList<qint64> revisions;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-peek"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery query(db);
        for (const QString &key : kKeys) {
            query.prepare(QStringLiteral("SELECT revision FROM preferences WHERE key = ?"));
            query.addBindValue(key);
            query.exec();
            revisions.append(query.next() ? query.value(0).toLongLong() : -1);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-peek"));
    return revisions;
}

// Body bytes of every reply the application's HTTP client receives.
class ByteCounter
{
public:
    ByteCounter()
    {
        QObject::connect(&HttpClient::instance().manager(), &QNetworkAccessManager::finished,
                         &m_context, [this](QNetworkReply *reply) {
                             // The documents of a sync; not the reachability checks.
                             if (m_counting && reply->url().query().startsWith(u"v=")) {
                                 m_bytes += reply->bytesAvailable();
                             }
                         });
    }
    void start()
    {
        m_bytes = 0;
        m_counting = true;
    }
    qint64 stop()
    {
        m_counting = false;
        return m_bytes;
    }

private:
    QObject m_context;
    bool m_counting = false;
    qint64 m_bytes = 0;
};

struct Scan
{
    double medianUs;
    double p99Us;
};

// `between`, untimed, runs before each timed scan.
Scan timeScans(
    int samples, const std::function<void()> &scan, const std::function<void()> &between = [] {})
{
    for (int i = 0; i < std::min(samples, 20); ++i) {
        scan();
    }
    std::vector<double> micros;
    QElapsedTimer clock;
    for (int i = 0; i < samples; ++i) {
        between();
        clock.start();
        scan();
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    return {median(micros), percentile99(micros)};
}

void writeProducts(const QString &folder, const QByteArray &products)
{
    QSaveFile file(folder + QStringLiteral("/products.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(products) != products.size() ||
        !file.commit()) {
        throw std::runtime_error("cannot write products.json");
    }
}

// The product list of `revision` with one price changed: a refresh where one product moved.
void changeOnePrice(const QString &folder, int count, int revision, int change)
{
    QByteArray products = generatedProducts(count, revision);
    const qsizetype at = products.indexOf("\"price\":", products.size() / 2);
    products.insert(at + 8, QByteArray::number(change % 9 + 1));
    writeProducts(folder, products);
}

// The product list of `revision` with every product's name changed: its search texts change, so
// a refresh reads the list whole.
void renameEveryProduct(const QString &folder, int count, int revision, int change)
{
    QByteArray products = generatedProducts(count, revision);
    const QByteArray renamed = "\"name\":\"Item" + QByteArray::number(change) + ' ';
    products.replace("\"name\":\"Product ", renamed);
    writeProducts(folder, products);
}

void run(int count, int repeats, bool firstRunOnly)
{
    QTemporaryDir dataDir;
    QTemporaryDir prefsDir;
    const QString data = dataDir.path();
    const QString prefs = prefsDir.filePath(QStringLiteral("prefs.sqlite"));
    int revision = 0;
    writeCatalogue(data, count, revision);
    ServerProcess server(data);
    ServerProcess withoutValidators(data, {QStringLiteral("--no-validators")});

    Timings timings;
    timings.refresh = 24h; // refreshes run when the bench asks for them
    timings.connectionMonitor = 300ms;
    Timings::current() = timings;

    QWidget window;
    window.resize(1280, 720);
    auto *frame = new AppFrame(&window);
    frame->resize(1280, 720);
    window.show();
    settle(200);

    PosScreen *screen = nullptr;
    QListView *grid = nullptr;
    const auto gridShown = [&] {
        waitUntil([&] {
            grid = screen->findChild<QListView *>(QStringLiteral("productGrid"));
            return !screen->state()->isLoading() && grid && grid->isVisible() &&
                   grid->model()->rowCount() == count;
        });
        QCoreApplication::processEvents(); // the first paint of the grid
    };

    // --- First run ever: an empty store, the first sync, then the sale screen. In a process of
    // its own, as a first run is ---
    qint64 firstMs = 0;
    qint64 firstSyncStall = 0;
    qint64 firstScreenStall = 0;
    if (firstRunOnly) {
        PreferencesStore::openInstanceAt(prefsDir.filePath(QStringLiteral("first.sqlite")));
        finish(PreferencesStore::instance().set(PreferenceKeys::apiBaseUrl, server.baseUrl()));
        QElapsedTimer clock;
        clock.start();
        {
            StallProbe probe;
            finish(DataService::syncData());
            firstSyncStall = probe.longestMs();
        }
        StallProbe probe;
        screen = new PosScreen;
        frame->navigator()->replace(screen);
        screen->state()->toggleBrowser();
        gridShown();
        firstMs = clock.elapsed();
        firstScreenStall = probe.longestMs();
        screen = nullptr;
        grid = nullptr;
    }
    if (firstRunOnly) {
        std::printf("first|%d|%lld|%lld|%lld\n", count, static_cast<long long>(firstMs),
                    static_cast<long long>(firstSyncStall),
                    static_cast<long long>(firstScreenStall));
        std::fflush(stdout);
        return;
    }

    // The cache as an earlier run of the application left it: the documents in the store, and
    // nothing known in this process about what the server last sent.
    PreferencesStore::openInstanceAt(prefs);
    PreferencesStore &store = PreferencesStore::instance();
    finish(store.set(PreferenceKeys::categories, QString::fromUtf8(generatedCategories(revision))));
    finish(
        store.set(PreferenceKeys::products, QString::fromUtf8(generatedProducts(count, revision))));
    finish(store.set(PreferenceKeys::discounts, QString::fromUtf8(generatedDiscounts(revision))));
    finish(store.set(PreferenceKeys::customers,
                     QString::fromUtf8(generatedCustomers(count, revision))));

    // --- Cold load: first with the server unreachable (the local cost alone), then with it up
    // (the first sync of the process comes on top) ---
    const auto coldLoad = [&](qint64 &elapsed, qint64 &stall) {
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        screen = new PosScreen;
        frame->navigator()->replace(screen);
        screen->state()->toggleBrowser(); // the grid is on screen
        gridShown();
        elapsed = clock.elapsed();
        stall = probe.longestMs();
    };
    qint64 offlineLoad = 0;
    qint64 offlineStall = 0;
    finish(store.set(PreferenceKeys::apiBaseUrl, QStringLiteral("http://127.0.0.1:9/api/")));
    coldLoad(offlineLoad, offlineStall);
    settle(500);
    const double resident = residentMiB();

    qint64 onlineLoad = 0;
    qint64 onlineStall = 0;
    finish(store.set(PreferenceKeys::apiBaseUrl, server.baseUrl()));
    // A restart after a run that synced: that run's sync leaves the validators in the store, and
    // the store opened afresh holds nothing of this process in memory.
    finish(DataService::syncData());
    PreferencesStore::openInstanceAt(prefs);
    coldLoad(onlineLoad, onlineStall);
    PosScreenState *state = screen->state();
    waitUntil([&] { return state->isOnline(); });
    settle(500);

    // One refresh, from its start to the lists replaced, and the longest stall meanwhile.
    const auto timeReplaced = [&](std::vector<qint64> &elapsed, std::vector<qint64> &stalls) {
        qint64 replacedAt = -1;
        QElapsedTimer clock;
        const auto connection = QObject::connect(state, &ScreenState::changed, [&] {
            if (replacedAt < 0) {
                replacedAt = clock.elapsed();
            }
        });
        StallProbe probe;
        clock.start();
        state->refresh();
        waitUntil([&] { return replacedAt >= 0 && !state->isRefreshing(); });
        QObject::disconnect(connection);
        elapsed.push_back(replacedAt);
        stalls.push_back(probe.longestMs());
        settle(200);
    };

    // --- Changed refresh against curl ---
    ByteCounter bytes;
    std::vector<qint64> changedMs;
    std::vector<qint64> changedStall;
    std::vector<double> curl;
    for (int i = 0; i < repeats; ++i) {
        writeCatalogue(data, count, ++revision);
        curl.push_back(curlMs(server.baseUrl()));
        // The server's own reading of the new files is left out of both sides.
        settle(100);
        timeReplaced(changedMs, changedStall);
    }

    // --- Every product renamed: nothing can be taken over, the list is read whole ---
    std::vector<qint64> renamedMs;
    std::vector<qint64> renamedStall;
    for (int i = 0; i < repeats; ++i) {
        renameEveryProduct(data, count, revision, i);
        settle(100);
        timeReplaced(renamedMs, renamedStall);
    }
    // The names back as they were, so that the rows below change prices alone.
    writeProducts(data, generatedProducts(count, revision));
    settle(100);
    state->refresh();
    waitUntil([&] { return !state->isRefreshing(); });
    settle(200);

    // A refresh of the state to its end; the longest stall and the process's CPU time meanwhile.
    const auto timedRefresh = [&](qint64 &stall, double &cpu) {
        StallProbe probe;
        profiler("enable");
        const double before = cpuMs(RUSAGE_SELF);
        state->refresh();
        waitUntil([&] { return !state->isRefreshing(); });
        cpu = cpuMs(RUSAGE_SELF) - before;
        profiler("disable");
        stall = probe.longestMs();
    };

    // --- One price changed ---
    std::vector<qint64> priceStall;
    std::vector<double> priceCpu;
    std::vector<double> priceCurlCpu;
    for (int i = 0; i < repeats; ++i) {
        changeOnePrice(data, count, revision, i);
        double curlCpu = 0;
        curlMs(server.baseUrl(), &curlCpu);
        priceCurlCpu.push_back(curlCpu);
        settle(100);
        qint64 stall = 0;
        double cpu = 0;
        timedRefresh(stall, cpu);
        priceStall.push_back(stall);
        priceCpu.push_back(cpu);
        settle(200);
    }

    // --- Memory after 20 changed refreshes ---
    for (int i = 0; i < 20; ++i) {
        writeCatalogue(data, count, ++revision);
        settle(50);
        state->refresh();
        waitUntil([&] { return !state->isRefreshing(); });
    }
    settle(1000);
    const double residentAfterRefreshes = residentMiB();

    // --- Idle refresh ---
    // The server digests a file again while its time stamp is recent; a catalogue at rest is not.
    settle(3500);
    std::vector<qint64> idleMs;
    qint64 idleBytes = 0;
    bool restored = false;
    bool reparsed = false;
    bool redrawn = false;
    for (int i = 0; i < repeats; ++i) {
        settle(100);
        const QList<qint64> revisionsBefore = storedRevisions(prefs);
        const void *productsBefore = state->products().constData();
        const void *customersBefore = state->customers().constData();
        int changes = 0;
        int resets = 0;
        const auto changed = QObject::connect(state, &ScreenState::changed, [&] { ++changes; });
        const auto reset =
            QObject::connect(grid->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
        bytes.start();
        QElapsedTimer clock;
        clock.start();
        state->refresh();
        waitUntil([&] { return !state->isRefreshing(); });
        idleMs.push_back(clock.elapsed());
        idleBytes = std::max(idleBytes, bytes.stop());
        QObject::disconnect(changed);
        QObject::disconnect(reset);
        settle(100);
        restored = restored || storedRevisions(prefs) != revisionsBefore;
        reparsed = reparsed || state->products().constData() != productsBefore ||
                   state->customers().constData() != customersBefore;
        redrawn = redrawn || changes > 0 || resets > 0;
    }

    // --- Idle refresh against a server that sends no validators: every body comes whole ---
    finish(
        PreferencesStore::instance().set(PreferenceKeys::apiBaseUrl, withoutValidators.baseUrl()));
    state->refresh(); // the first answers of this server, which the store already holds
    waitUntil([&] { return !state->isRefreshing(); });
    settle(200);
    std::vector<qint64> novalidMs;
    std::vector<qint64> novalidStall;
    std::vector<double> novalidCpu;
    std::vector<double> novalidCurlCpu;
    bool novalidStored = false;
    bool novalidParsed = false;
    bool novalidDrawn = false;
    for (int i = 0; i < repeats; ++i) {
        double curlCpu = 0;
        curlMs(withoutValidators.baseUrl(), &curlCpu);
        novalidCurlCpu.push_back(curlCpu);
        settle(100);
        const QList<qint64> revisionsBefore = storedRevisions(prefs);
        const void *productsBefore = state->products().constData();
        int changes = 0;
        int resets = 0;
        const auto changed = QObject::connect(state, &ScreenState::changed, [&] { ++changes; });
        const auto reset =
            QObject::connect(grid->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
        QElapsedTimer clock;
        clock.start();
        qint64 stall = 0;
        double cpu = 0;
        timedRefresh(stall, cpu);
        novalidMs.push_back(clock.elapsed());
        novalidStall.push_back(stall);
        novalidCpu.push_back(cpu);
        QObject::disconnect(changed);
        QObject::disconnect(reset);
        settle(100);
        novalidStored = novalidStored || storedRevisions(prefs) != revisionsBefore;
        novalidParsed = novalidParsed || state->products().constData() != productsBefore;
        novalidDrawn = novalidDrawn || changes > 0 || resets > 0;
    }

    // --- Scan to cart, on a state of its own so that no screen redraws the cart ---
    PosScreenState bare;
    bare.loadData();
    waitUntil([&] { return !bare.isLoading(); });
    const QList<QJsonObject> products = bare.products().toList();
    const auto barcodeAt = [&](qsizetype position) {
        return products.at(position).value(QLatin1String("barcode")).toString();
    };
    // The middle product has no options (every tenth has), so each scan lands in the cart.
    const QString middle = barcodeAt(count / 2 + 1);
    const QString last = barcodeAt(count - 1);
    const int samples = 2000;
    const int walkSamples = std::clamp(2000000 / count, 20, 2000);
    // Each timed scan follows one of another product, as at a till: the list keeps the product
    // it made last, and a scan of the same code twice over would find it made already.
    const QString other = barcodeAt(1);
    const auto viaIndex = [&](const QString &code) {
        return timeScans(
            samples, [&] { bare.searchAndAddProduct(code); },
            [&] { bare.searchAndAddProduct(other); });
    };
    const auto viaWalk = [&](const QString &code) {
        return timeScans(walkSamples, [&] {
            const auto found = findByWalk(products, code.trimmed());
            bare.handleProductSelection(products.at(*found), 1);
        });
    };
    const Scan indexMiddle = viaIndex(middle);
    const Scan indexEnd = viaIndex(last);
    const Scan walkMiddle = viaWalk(middle);
    const Scan walkEnd = viaWalk(last);

    const auto yes = [](bool value) { return value ? "yes" : "no"; };
    std::printf("scan|%d|%.1f|%.1f|%.1f|%.1f|%.0f|%.0f|%.0f|%.0f\n", count, indexMiddle.medianUs,
                indexMiddle.p99Us, indexEnd.medianUs, indexEnd.p99Us, walkMiddle.medianUs,
                walkMiddle.p99Us, walkEnd.medianUs, walkEnd.p99Us);
    const double curlMedian = median(curl);
    const qint64 changedMedian = median(changedMs);
    std::printf("refresh|%d|%lld|%.1f|%.1f|%lld\n", count, static_cast<long long>(changedMedian),
                curlMedian, curlMedian > 0 ? double(changedMedian) / curlMedian : 0.0,
                static_cast<long long>(median(changedStall)));
    std::printf("renamed|%d|%lld|%lld\n", count, static_cast<long long>(median(renamedMs)),
                static_cast<long long>(median(renamedStall)));
    std::printf("idle|%d|%lld|%lld|%s|%s|%s\n", count, static_cast<long long>(median(idleMs)),
                static_cast<long long>(idleBytes), yes(restored), yes(reparsed), yes(redrawn));
    std::printf("load|%d|%lld|%lld|%lld|%lld|%.0f\n", count, static_cast<long long>(offlineLoad),
                static_cast<long long>(offlineStall), static_cast<long long>(onlineLoad),
                static_cast<long long>(onlineStall), resident);
    const double priceCpuMedian = median(priceCpu);
    const double priceCurlMedian = median(priceCurlCpu);
    std::printf("price|%d|%lld|%.0f|%.0f|%.1f\n", count, static_cast<long long>(median(priceStall)),
                priceCpuMedian, priceCurlMedian,
                priceCurlMedian > 0 ? priceCpuMedian / priceCurlMedian : 0.0);
    const double novalidCpuMedian = median(novalidCpu);
    const double novalidCurlMedian = median(novalidCurlCpu);
    std::printf("novalid|%d|%lld|%lld|%.0f|%.0f|%.1f|%s|%s|%s\n", count,
                static_cast<long long>(median(novalidMs)),
                static_cast<long long>(median(novalidStall)), novalidCpuMedian, novalidCurlMedian,
                novalidCurlMedian > 0 ? novalidCpuMedian / novalidCurlMedian : 0.0,
                yes(novalidStored), yes(novalidParsed), yes(novalidDrawn));
    std::printf("memory|%d|%.0f|%.0f\n", count, resident, residentAfterRefreshes);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    keepLargeBuffersApart();
    QApplication app(argc, argv);
    Theme::install(app);
    setDiagnosticSink([](const QString &) {});
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int repeats = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    try {
        run(count, repeats, argc > 3 && QByteArray(argv[3]) == "first");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_catalogue: %s\n", error.what());
        return 1;
    }
    return 0;
}
