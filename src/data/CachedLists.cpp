#include "data/DataService.h"

#include "core/JsonArrayText.h"
#include "core/Memory.h"
#include "core/OffThread.h"
#include "core/ProductList.h"
#include "data/CachedLists.h"
#include "data/PreferenceKeys.h"
#include "store/PreferencesStore.h"

#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

// The cached catalogue lists as the screens read them, and the parsers the sync shares.

namespace {

// Below this many bytes one parse is quicker than cutting and handing out pieces.
constexpr qsizetype kParallelParseFrom = 1'000'000;

QList<QJsonObject> recordsOf(const QJsonArray &array)
{
    QList<QJsonObject> records;
    records.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (element.isObject()) {
            records.append(element.toObject());
        }
    }
    return records;
}

using Records = std::optional<QList<QJsonObject>>;

// A cached list that does not read, named by its key.
JsonFormatError unreadableCache(const QString &key, const JsonFormatError &failure)
{
    return JsonFormatError(key + QStringLiteral(": ") + failure.message());
}

} // namespace

bool isSameText(const std::optional<QByteArray> &current, const QByteArray &remembered)
{
    return current && current->size() == remembered.size() &&
           current->constData() == remembered.constData();
}

QHash<QString, ParsedText> &parsedByKey()
{
    static QHash<QString, ParsedText> parsed;
    return parsed;
}

ParsedProducts &parsedProducts()
{
    static ParsedProducts parsed;
    return parsed;
}

ProductList::Weak &lastProducts()
{
    static ProductList::Weak last;
    return last;
}

QCoro::Task<ProductList> parseProducts(QByteArray text)
{
    // Read against the list last read, while the screen still holds it: one changed price reads
    // one product again, not the catalogue. The screen letting go of it frees it as before.
    const ProductList previous = lastProducts().lock().value_or(ProductList());
    auto parsing =
        runOffThread(nullptr, [text, previous]() { return ProductList::parse(text, previous); });
    ProductList list = co_await std::move(parsing);
    lastProducts() = list.weak();
    co_return list;
}

QCoro::Task<QJsonArray> parseList(QByteArray text)
{
    return runOffThread(nullptr, [text]() { return parseJsonArray(text); });
}

QCoro::Task<QList<QJsonObject>> parseRecords(QByteArray text)
{
    // The check is the parse itself, Qt's, whose verdict on what is a list the cache has always
    // followed. A large list is cut into one piece per core (the cut too scans the whole text)
    // and each piece is parsed into records on its own worker. A text that does not cut or a
    // piece that does not parse is parsed whole below, which gives the same records or the
    // parser's own error.
    std::optional<QList<QJsonObject>> joined;
    if (text.size() >= kParallelParseFrom) {
        const qsizetype count = std::max(2, QThread::idealThreadCount());
        auto cutting = runOffThread(
            nullptr, [text, count] { return cutJsonArray(QByteArrayView(text), count); });
        const std::optional<QList<QByteArrayView>> pieces = co_await std::move(cutting);
        if (pieces && pieces->size() > 1) {
            std::vector<QCoro::Task<Records>> parsing;
            for (const QByteArrayView piece : *pieces) {
                parsing.push_back(runOffThread(nullptr, [text, piece]() -> Records {
                    const std::optional<QJsonArray> elements = parseJsonArrayPiece(piece);
                    return elements ? Records(recordsOf(*elements)) : std::nullopt;
                }));
            }
            QList<Records> parts;
            for (QCoro::Task<Records> &part : parsing) {
                Records records = co_await std::move(part);
                parts.append(std::move(records));
            }
            if (std::all_of(parts.cbegin(), parts.cend(), [](const Records &r) { return r; })) {
                joined = std::move(*parts.first());
                for (qsizetype i = 1; i < parts.size(); ++i) {
                    joined->append(std::move(*parts[i]));
                }
            }
        }
    }
    if (joined) {
        releaseFreedMemoryLater();
        co_return std::move(*joined);
    }

    auto parsing = runOffThread(nullptr, [text]() { return recordsOf(parseJsonArray(text)); });
    co_return co_await std::move(parsing);
}

QCoro::Task<QJsonArray> DataService::readCachedList(QString key)
{
    const std::optional<QByteArray> cached = PreferencesStore::instance().getText(key);
    if (!cached) {
        co_return QJsonArray();
    }
    // A large catalogue is decoded off the UI thread.
    auto parsing = parseList(*cached);
    try {
        co_return co_await std::move(parsing);
    } catch (const JsonFormatError &failure) {
        throw unreadableCache(key, failure);
    }
}

QCoro::Task<QList<QJsonObject>> DataService::getLocalRecords(QString key)
{
    const std::optional<QByteArray> cached = PreferencesStore::instance().getText(key);
    // What a sync parsed is taken, not copied: the screen becomes its only holder.
    ParsedText parsed = parsedByKey().take(key);
    if (!cached) {
        co_return QList<QJsonObject>();
    }
    if (isSameText(cached, parsed.stored)) {
        co_return std::move(parsed.records);
    }
    parsed = {};
    auto parsing = parseRecords(*cached);
    try {
        co_return co_await std::move(parsing);
    } catch (const JsonFormatError &failure) {
        throw unreadableCache(key, failure);
    }
}

QCoro::Task<QJsonArray> DataService::getLocalCategories()
{
    return readCachedList(PreferenceKeys::categories);
}

QCoro::Task<ProductList> DataService::getLocalProducts()
{
    const std::optional<QByteArray> cached =
        PreferencesStore::instance().getText(PreferenceKeys::products);
    // What a sync parsed is taken, not copied: the screen becomes its only holder.
    ParsedProducts parsed = std::exchange(parsedProducts(), ParsedProducts());
    if (!cached) {
        co_return ProductList();
    }
    if (isSameText(cached, parsed.stored)) {
        co_return std::move(parsed.list);
    }
    parsed = {};
    auto parsing = parseProducts(*cached);
    try {
        ProductList list = co_await std::move(parsing);
        releaseFreedMemoryLater();
        co_return std::move(list);
    } catch (const JsonFormatError &failure) {
        releaseFreedMemoryLater();
        throw unreadableCache(PreferenceKeys::products, failure);
    }
}

QCoro::Task<QJsonArray> DataService::getLocalDiscounts()
{
    return readCachedList(PreferenceKeys::discounts);
}

QCoro::Task<QJsonArray> DataService::getLocalCustomers()
{
    return readCachedList(PreferenceKeys::customers);
}
