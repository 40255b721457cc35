#include "core/ProductList.h"

#include "core/JsonArrayText.h"
#include "core/Memory.h"
#include "core/Values.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <QtConcurrent>

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Where a product's text lies in the list's text, and the categories it belongs to: indexes into
// the list's distinct category texts, -1 when the field is no text.
struct Record
{
    quint32 begin = 0;
    quint32 length = 0;
    qint32 catId = -1;
    qint32 category = -1;
};

const QLatin1String kCatId("cat_id");
const QLatin1String kCategory("category");

// A text is found by the hash of its UTF-8 form, taken from the parser's bytes without making a
// QString of every field.
size_t textHash(QByteArrayView utf8)
{
    return qHash(utf8);
}

// Equal JSON values share a hash: texts by their characters, numbers by their value (5 and 5.0
// are the same number, and never the text "5").
size_t stringIdHash(QByteArrayView utf8)
{
    return qHashMulti(0, 's', utf8);
}

size_t numberIdHash(double number)
{
    // +0 and -0 are equal values.
    return qHashMulti(0, 'n', number == 0.0 ? 0.0 : number);
}

size_t boolIdHash(bool value)
{
    return qHashMulti(0, 'b', value);
}

std::optional<size_t> idHash(const QJsonValue &id)
{
    switch (id.type()) {
    case QJsonValue::String:
        return stringIdHash(id.toString().toUtf8());
    case QJsonValue::Double:
        return numberIdHash(id.toDouble());
    case QJsonValue::Bool:
        return boolIdHash(id.toBool());
    case QJsonValue::Array:
        return qHashMulti(0, 'a', QJsonDocument(id.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return qHashMulti(0, 'o', QJsonDocument(id.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

bool sameId(const QJsonValue &a, const QJsonValue &b)
{
    if (a.type() != b.type() || a.isNull() || a.isUndefined()) {
        return false;
    }
    return a.isDouble() ? a.toDouble() == b.toDouble() : a == b;
}

// The four texts a product can be found by, in the order they are tested. Absent or null fields
// have no text and match nothing.
std::array<std::optional<QString>, 4> searchTexts(const QJsonObject &product)
{
    const QJsonValue translations = product.value(QLatin1String("translations"));
    return {textForm(product.value(QLatin1String("barcode"))),
            textForm(product.value(QLatin1String("id"))),
            textForm(product.value(QLatin1String("name"))),
            translations.isObject() ? textForm(translations.toObject().value(QLatin1String("ar")))
                                    : std::nullopt};
}

bool hasText(const QJsonObject &product, const QString &query)
{
    for (const std::optional<QString> &text : searchTexts(product)) {
        if (text && *text == query) {
            return true;
        }
    }
    return false;
}

// What one product adds to the index: up to four text hashes and an id hash.
struct Keys
{
    std::array<size_t, 4> texts{};
    int textCount = 0;
    std::optional<size_t> id;

    void addText(QByteArrayView utf8) { texts[textCount++] = textHash(utf8); }
};

Keys keysOf(const QJsonObject &product)
{
    Keys keys;
    for (const std::optional<QString> &text : searchTexts(product)) {
        if (text) {
            keys.addText(text->toUtf8());
        }
    }
    keys.id = idHash(product.value(QLatin1String("id")));
    return keys;
}

QJsonObject objectOf(QByteArrayView text)
{
    return QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size())).object();
}

// Texts numbered in the order they first turn up (the categories, compared as numbers).
struct TextNumbers
{
    QHash<QByteArray, qint32> numbers;

    qint32 numberOf(QByteArrayView utf8)
    {
        // Looked up without a copy; copied only the first time the text turns up.
        const auto found = numbers.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
        if (found != numbers.constEnd()) {
            return found.value();
        }
        const auto number = qint32(numbers.size());
        numbers.insert(utf8.toByteArray(), number);
        return number;
    }
};

// Hash of a text or id -> the smallest position holding something with that hash, by open
// addressing in one block. Filled once, in list order, so the first position stored for a hash is
// the smallest. (A hash table grown entry by entry cost more than the parse it indexes.)
class FirstPositions
{
public:
    explicit FirstPositions(size_t keys = 0)
    {
        // At most three slots in four taken, so probes stay short.
        size_t capacity = 8;
        while (capacity * 3 < keys * 4) {
            capacity *= 2;
        }
        m_slots = std::make_unique_for_overwrite<Slot[]>(capacity);
        adviseLargePages(m_slots.get(), qsizetype(capacity * sizeof(Slot)));
        std::fill_n(m_slots.get(), capacity, Slot{0, -1});
        m_mask = capacity - 1;
    }

    void insertFirst(size_t hash, qsizetype position)
    {
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.position < 0) {
                slot = {hash, position};
                return;
            }
            if (slot.hash == hash) {
                return;
            }
        }
    }

    std::optional<qsizetype> find(size_t hash) const
    {
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (slot.position < 0) {
                return std::nullopt;
            }
            if (slot.hash == hash) {
                return slot.position;
            }
        }
    }

private:
    struct Slot
    {
        size_t hash;
        qsizetype position; // -1: empty
    };
    std::unique_ptr<Slot[]> m_slots;
    size_t m_mask = 0;
};

// What a list is searched and filtered by. A list read again after a change that leaves every
// product's search texts and categories as they were (a price, a picture) shares it with the
// list it was read against.
struct Index
{
    TextNumbers categories;
    FirstPositions byText;
    FirstPositions byId;
};

std::shared_ptr<const Index> emptyIndex()
{
    static const auto empty = std::make_shared<const Index>();
    return empty;
}

} // namespace

struct ProductList::Data
{
    QByteArray text;
    std::vector<Record> records;
    std::shared_ptr<const Index> index = emptyIndex();
    // The product made last: a scan asks for the same one several times (the search's check,
    // the cart's price), and each making is a parse.
    mutable QMutex lastLock;
    mutable qsizetype lastPosition = -1;
    mutable QJsonObject lastProduct;

    QByteArrayView textOf(const Record &record) const
    {
        return QByteArrayView(text.constData() + record.begin, record.length);
    }
};

namespace {

// What one worker read from its run of the list: records in order with their keys, their
// categories numbered among the texts this run met.
struct Run
{
    std::vector<Record> records;
    std::vector<Keys> keys;
    TextNumbers categories;

    void add(Record record, const Keys &productKeys)
    {
        records.push_back(record);
        keys.push_back(productKeys);
    }

    // Categories and keys read through Qt's own object: for products whose search fields hold
    // arrays or objects (their text form is Qt's rendering) or whose keys repeat.
    void addThroughQt(Record record, QByteArrayView text)
    {
        const QJsonObject product = objectOf(text);
        for (auto [field, index] :
             {std::pair(kCatId, &record.catId), std::pair(kCategory, &record.category)}) {
            const QJsonValue value = product.value(field);
            if (value.isString()) {
                *index = categories.numberOf(value.toString().toUtf8());
            }
        }
        add(record, keysOf(product));
    }

    // Appends what the runs read, in order, to the list's data.
    static void join(ProductList::Data &data, std::vector<Run> &runs)
    {
        size_t total = 0;
        for (const Run &run : runs) {
            total += run.records.size();
        }
        data.records.reserve(total);
        size_t texts = 0;
        size_t ids = 0;
        for (const Run &run : runs) {
            for (const Keys &keys : run.keys) {
                texts += size_t(keys.textCount);
                ids += keys.id ? 1 : 0;
            }
        }
        auto index = std::make_shared<Index>();
        index->byText = FirstPositions(texts);
        index->byId = FirstPositions(ids);
        for (Run &run : runs) {
            std::vector<qint32> global(size_t(run.categories.numbers.size()));
            for (auto it = run.categories.numbers.cbegin(); it != run.categories.numbers.cend();
                 ++it) {
                global[size_t(it.value())] = index->categories.numberOf(it.key());
            }
            for (size_t i = 0; i < run.records.size(); ++i) {
                Record record = run.records[i];
                for (qint32 *category : {&record.catId, &record.category}) {
                    if (*category >= 0) {
                        *category = global[size_t(*category)];
                    }
                }
                const auto position = qsizetype(data.records.size());
                data.records.push_back(record);
                const Keys &keys = run.keys[i];
                for (int t = 0; t < keys.textCount; ++t) {
                    index->byText.insertFirst(keys.texts[t], position);
                }
                if (keys.id) {
                    index->byId.insertFirst(*keys.id, position);
                }
            }
            run = {};
        }
        data.index = std::move(index);
    }
};

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// The digits of a number as textForm writes it, without a QString for the common whole number.
void addNumberText(Keys &keys, double number)
{
    if (std::isfinite(number) && std::trunc(number) == number &&
        std::fabs(number) <= 9007199254740992.0) {
        std::array<char, 24> digits{};
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<qint64>(number))
                .ptr;
        keys.addText(QByteArrayView(digits.data(), end - digits.data()));
        return;
    }
    keys.addText(textForm(QJsonValue(number))->toUtf8());
}

std::optional<double> numberOf(Element value)
{
    switch (value.type()) {
    case Type::INT64:
        return double(int64_t(value));
    case Type::UINT64:
        return double(uint64_t(value));
    case Type::DOUBLE:
        return double(value);
    default:
        return std::nullopt;
    }
}

QByteArrayView stringOf(Element value)
{
    const std::string_view text(value);
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Adds the text form of a scalar; false for an array or object, whose text form is Qt's.
bool addTextForm(Keys &keys, Element value)
{
    switch (value.type()) {
    case Type::STRING:
        keys.addText(stringOf(value));
        return true;
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE:
        addNumberText(keys, *numberOf(value));
        return true;
    case Type::BOOL:
        keys.addText(bool(value) ? QByteArrayView("true") : QByteArrayView("false"));
        return true;
    case Type::NULL_VALUE:
        return true;
    case Type::ARRAY:
    case Type::OBJECT:
        break;
    }
    return false;
}

std::optional<size_t> idKey(Element value)
{
    switch (value.type()) {
    case Type::STRING:
        return stringIdHash(stringOf(value));
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE:
        return numberIdHash(*numberOf(value));
    case Type::BOOL:
        return boolIdHash(bool(value));
    default:
        return std::nullopt;
    }
}

// The fields a record needs, each found at most once; a repeated key or a field whose text form
// needs Qt's rendering sends the product through Qt.
struct Fields
{
    std::optional<Element> barcode, id, name, arabic, catId, category;
};

bool collect(simdjson::dom::object product, Fields &fields)
{
    auto take = [](std::optional<Element> &slot, Element value) {
        if (slot) {
            return false;
        }
        slot = value;
        return true;
    };
    bool seenTranslations = false;
    for (const simdjson::dom::key_value_pair field : product) {
        const std::string_view key = field.key;
        bool fine = true;
        if (key == "barcode") {
            fine = take(fields.barcode, field.value);
        } else if (key == "id") {
            fine = take(fields.id, field.value);
        } else if (key == "name") {
            fine = take(fields.name, field.value);
        } else if (key == "cat_id") {
            fine = take(fields.catId, field.value);
        } else if (key == "category") {
            fine = take(fields.category, field.value);
        } else if (key == "translations") {
            // Qt's object keeps one of repeated keys; which one is Qt's to say.
            if (seenTranslations) {
                return false;
            }
            seenTranslations = true;
            if (field.value.type() == Type::OBJECT) {
                for (const simdjson::dom::key_value_pair inner :
                     simdjson::dom::object(field.value)) {
                    if (inner.key == "ar" && !take(fields.arabic, inner.value)) {
                        return false;
                    }
                }
            }
        }
        if (!fine) {
            return false;
        }
    }
    return true;
}

// The parser of one worker, kept for all its pieces: a parser's memory is sized by the largest
// text it has read, and fresh memory costs a page fault per page, which at tens of megabytes
// takes far longer than the parse. A parser needs scratch memory of about twenty times the text
// it reads, so pieces of 64 KiB keep it near a megabyte per worker, faulted in once.
struct Parsers
{
    simdjson::dom::parser dom;
    QByteArray buffer;
};

// Reads text[from, to), a comma-separated run of JSON values (or blanks alone), into `run`;
// false when it is not one. Offsets in the records are the list text's.
bool readPiece(const QByteArray &text, qsizetype from, qsizetype to, Parsers &parsers, Run &run)
{
    // The piece between brackets, with the zeroed tail the parsers read past the end.
    const qsizetype length = to - from + 2;
    parsers.buffer.resize(length + qsizetype(simdjson::SIMDJSON_PADDING));
    char *buffer = parsers.buffer.data();
    buffer[0] = '[';
    std::memcpy(buffer + 1, text.constData() + from, size_t(to - from));
    buffer[length - 1] = ']';
    std::memset(buffer + length, 0, simdjson::SIMDJSON_PADDING);

    // The elements' fields come from the validating parser, which reads everything; their places
    // from the commas between them, found as the cut found its own.
    simdjson::dom::element root;
    simdjson::dom::array elements;
    if (parsers.dom.parse(buffer, size_t(length), false).get(root) ||
        root.get_array().get(elements)) {
        return false;
    }
    const std::optional<QList<QByteArrayView>> places =
        topLevelElements(QByteArrayView(text.constData() + from, to - from));
    if (!places || size_t(places->size()) != elements.size()) {
        return false;
    }
    qsizetype i = 0;
    for (const Element value : elements) {
        const QByteArrayView place = places->at(i++);
        if (!place.startsWith('{')) {
            continue;
        }
        Record record{quint32(place.data() - text.constData()), quint32(place.size()), -1, -1};
        Fields fields;
        Keys keys;
        bool plain = collect(simdjson::dom::object(value), fields);
        for (const std::optional<Element> &field :
             {fields.barcode, fields.id, fields.name, fields.arabic}) {
            if (plain && field) {
                plain = addTextForm(keys, *field);
            }
        }
        if (!plain) {
            run.addThroughQt(record, place);
            continue;
        }
        if (fields.id) {
            keys.id = idKey(*fields.id);
        }
        if (fields.catId && fields.catId->type() == Type::STRING) {
            record.catId = run.categories.numberOf(stringOf(*fields.catId));
        }
        if (fields.category && fields.category->type() == Type::STRING) {
            record.category = run.categories.numberOf(stringOf(*fields.category));
        }
        run.add(record, keys);
    }
    return true;
}

constexpr qsizetype kPieceBytes = 1 << 16;

// The runs of the pieces, shared out among the cores in contiguous groups; nothing when a piece
// does not parse.
std::optional<std::vector<Run>> readPieces(const QByteArray &text,
                                           const QList<QByteArrayView> &ranges)
{
    const qsizetype pieces = ranges.size();
    const qsizetype groups = std::clamp<qsizetype>(QThread::idealThreadCount(), 1, pieces);
    std::vector<Run> runs(static_cast<size_t>(groups));
    std::vector<char> failed(static_cast<size_t>(groups), 0);
    std::vector<qsizetype> indices(static_cast<size_t>(groups));
    std::iota(indices.begin(), indices.end(), qsizetype(0));
    const auto readGroup = [&](qsizetype group) {
        Parsers parsers;
        const qsizetype first = pieces * group / groups;
        const qsizetype last = pieces * (group + 1) / groups;
        for (qsizetype piece = first; piece < last; ++piece) {
            const qsizetype from = ranges[piece].data() - text.constData();
            if (!readPiece(text, from, from + ranges[piece].size(), parsers, runs[size_t(group)])) {
                failed[size_t(group)] = 1;
                return;
            }
        }
    };
    if (groups == 1) {
        readGroup(0);
    } else {
        QtConcurrent::blockingMap(indices, readGroup);
    }
    if (std::find(failed.cbegin(), failed.cend(), 1) != failed.cend()) {
        return std::nullopt;
    }
    return runs;
}

bool sameKeys(const Keys &a, const Keys &b)
{
    return a.textCount == b.textCount && a.id == b.id &&
           std::equal(a.texts.cbegin(), a.texts.cbegin() + a.textCount, b.texts.cbegin());
}

// The texts of a run's categories by their numbers in the run.
std::vector<QByteArrayView> categoryTexts(const Run &run)
{
    std::vector<QByteArrayView> texts(size_t(run.categories.numbers.size()));
    for (auto it = run.categories.numbers.cbegin(); it != run.categories.numbers.cend(); ++it) {
        texts[size_t(it.value())] = it.key();
    }
    return texts;
}

// Whether `text` holds `expected` at `at`.
bool holdsAt(const QByteArray &text, qsizetype at, QByteArrayView expected)
{
    return at >= 0 && at + expected.size() <= text.size() &&
           std::memcmp(text.constData() + at, expected.data(), size_t(expected.size())) == 0;
}

// Below this share of changed products, reading only them costs less than reading the list.
constexpr size_t kChangedShare = 16;

// The list of `text` made from `previous`, when the new text holds the same products in the same
// order, each either byte for byte as before or changed in what the search and the categories do
// not read (prices, pictures, options), with the same bytes between them: the products are
// followed one by one, an unchanged one is taken over where it now lies and a changed one is
// read, in both texts, and the search tables are shared. This is what a periodic refresh sees
// when the shop changed some prices. Nothing otherwise (a product added, removed, renamed or
// moved to another category, or too many changed); the whole text is then read.
//
// Equal bytes alone do not make equal products: a quote can turn what follows it from text into
// structure. So each changed product must read as one JSON object on its own, and everything
// else must be the old text's bytes at the same place relative to the products: from the start
// on, both texts are then read in the same state over the same bytes, product after product.
std::optional<std::shared_ptr<ProductList::Data>> rereadProducts(const QByteArray &text,
                                                                 const ProductList::Data &previous)
{
    const QByteArray &old = previous.text;
    const std::vector<Record> &records = previous.records;
    if (records.empty() || text.size() >= std::numeric_limits<quint32>::max() ||
        !holdsAt(text, 0, QByteArrayView(old.constData(), records.front().begin))) {
        return std::nullopt;
    }
    auto data = std::make_shared<ProductList::Data>();
    data->records.reserve(records.size());
    size_t changes = std::max<size_t>(16, records.size() / kChangedShare);
    Parsers parsers;
    qsizetype shift = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record &was = records[i];
        const QByteArrayView wasText = previous.textOf(was);
        const qsizetype at = qsizetype(was.begin) + shift;
        qsizetype length = wasText.size();
        if (!holdsAt(text, at, wasText)) {
            if (changes-- == 0) {
                return std::nullopt;
            }
            const std::optional<qsizetype> now = nestedValueLength(QByteArrayView(text).sliced(at));
            Run before;
            Run after;
            if (!now || !readPiece(old, was.begin, was.begin + was.length, parsers, before) ||
                !readPiece(text, at, at + *now, parsers, after) || before.records.size() != 1 ||
                after.records.size() != 1 || !sameKeys(before.keys[0], after.keys[0])) {
                return std::nullopt;
            }
            const std::vector<QByteArrayView> beforeCategories = categoryTexts(before);
            const std::vector<QByteArrayView> afterCategories = categoryTexts(after);
            const auto sameCategory = [&](qint32 a, qint32 b) {
                return a < 0 || b < 0 ? a == b
                                      : beforeCategories[size_t(a)] == afterCategories[size_t(b)];
            };
            if (!sameCategory(before.records[0].catId, after.records[0].catId) ||
                !sameCategory(before.records[0].category, after.records[0].category)) {
                return std::nullopt;
            }
            length = *now;
            shift += length - wasText.size();
        }
        data->records.push_back(Record{quint32(at), quint32(length), was.catId, was.category});
        // What lies between this product and the next, or after the last, is as it was.
        const qsizetype gapFrom = qsizetype(was.begin) + qsizetype(was.length);
        const qsizetype gapTo =
            i + 1 < records.size() ? qsizetype(records[i + 1].begin) : old.size();
        if (!holdsAt(text, gapFrom + shift,
                     QByteArrayView(old.constData() + gapFrom, gapTo - gapFrom))) {
            return std::nullopt;
        }
    }
    if (text.size() != old.size() + shift) {
        return std::nullopt;
    }
    data->text = text;
    data->index = previous.index;
    return data;
}

} // namespace

ProductList::ProductList() : d(std::make_shared<const Data>()) {}

ProductList::ProductList(std::shared_ptr<const Data> data) : d(std::move(data)) {}

ProductList ProductList::parse(QByteArray arrayText)
{
    // The content between the outer brackets, cut at top-level commas into pieces of about
    // 64 KiB, read on every core.
    std::optional<std::vector<Run>> runs;
    if (arrayText.size() < std::numeric_limits<quint32>::max()) {
        const qsizetype count = std::max<qsizetype>(1, arrayText.size() / kPieceBytes);
        if (const auto pieces = cutJsonArray(QByteArrayView(arrayText), count)) {
            runs = readPieces(arrayText, *pieces);
        }
    }
    if (!runs) {
        // Qt's parser decides: it takes some numbers the fast parser refuses, and gives the
        // message of a text that is no list.
        QList<QJsonObject> objects;
        for (const QJsonValue &element : parseJsonArray(arrayText)) {
            if (element.isObject()) {
                objects.append(element.toObject());
            }
        }
        return fromObjects(objects);
    }
    auto data = std::make_shared<Data>();
    data->text = std::move(arrayText);
    Run::join(*data, *runs);
    return ProductList(std::move(data));
}

ProductList ProductList::parse(QByteArray arrayText, const ProductList &previous)
{
    if (std::optional<std::shared_ptr<Data>> data = rereadProducts(arrayText, *previous.d)) {
        return ProductList(std::move(*data));
    }
    return parse(std::move(arrayText));
}

ProductList ProductList::fromObjects(const QList<QJsonObject> &objects)
{
    auto data = std::make_shared<Data>();
    QList<QByteArray> texts;
    texts.reserve(objects.size());
    for (const QJsonObject &object : objects) {
        texts.append(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    data->text = joinJsonArray(texts);
    std::vector<Run> runs(1);
    quint32 begin = 1; // after the opening bracket
    for (const QByteArray &text : texts) {
        runs[0].addThroughQt(Record{begin, quint32(text.size()), -1, -1}, text);
        begin += quint32(text.size()) + 1; // and the comma
    }
    Run::join(*data, runs);
    return ProductList(std::move(data));
}

bool ProductList::sharesSearchTablesWith(const ProductList &other) const
{
    return d->index == other.d->index;
}

std::optional<ProductList> ProductList::Weak::lock() const
{
    std::shared_ptr<const Data> data = d.lock();
    return data ? std::optional(ProductList(std::move(data))) : std::nullopt;
}

ProductList::Weak ProductList::weak() const
{
    Weak weak;
    weak.d = d;
    return weak;
}

qsizetype ProductList::size() const
{
    return qsizetype(d->records.size());
}

QJsonObject ProductList::at(qsizetype position) const
{
    if (position < 0 || position >= size()) {
        return {};
    }
    QMutexLocker lock(&d->lastLock);
    if (d->lastPosition == position) {
        return d->lastProduct;
    }
    lock.unlock();
    QJsonObject product = objectOf(textAt(position));
    lock.relock();
    d->lastPosition = position;
    d->lastProduct = product;
    return product;
}

QByteArrayView ProductList::textAt(qsizetype position) const
{
    if (position < 0 || position >= size()) {
        return {};
    }
    return d->textOf(d->records[size_t(position)]);
}

QList<QJsonObject> ProductList::toList() const
{
    QList<QJsonObject> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        list.append(at(i));
    }
    return list;
}

std::optional<qsizetype> ProductList::find(const QString &query) const
{
    const std::optional<qsizetype> candidate = d->index->byText.find(textHash(query.toUtf8()));
    if (!candidate) {
        return std::nullopt;
    }
    // The candidate is the first product with a text of that hash, so when it holds the query
    // itself it is the first product that does. Otherwise another text shares the hash.
    if (hasText(at(*candidate), query)) {
        return candidate;
    }
    return findByWalk(toList(), query);
}

std::optional<qsizetype> ProductList::findById(const QJsonValue &id) const
{
    const std::optional<size_t> key = idHash(id);
    if (!key) {
        return std::nullopt;
    }
    const std::optional<qsizetype> candidate = d->index->byId.find(*key);
    if (!candidate) {
        return std::nullopt;
    }
    if (sameId(at(*candidate).value(QLatin1String("id")), id)) {
        return candidate;
    }
    for (qsizetype i = 0; i < size(); ++i) {
        if (sameId(at(i).value(QLatin1String("id")), id)) {
            return i;
        }
    }
    return std::nullopt;
}

QList<qsizetype> ProductList::inCategory(const QString &categoryId) const
{
    QList<qsizetype> positions;
    if (categoryId == kAllCategories) {
        positions.resize(size());
        std::iota(positions.begin(), positions.end(), qsizetype(0));
        return positions;
    }
    const auto found = d->index->categories.numbers.constFind(categoryId.toUtf8());
    if (found == d->index->categories.numbers.constEnd()) {
        return positions;
    }
    const qint32 wanted = found.value();
    for (size_t i = 0; i < d->records.size(); ++i) {
        if (d->records[i].catId == wanted || d->records[i].category == wanted) {
            positions.append(qsizetype(i));
        }
    }
    return positions;
}

std::optional<qsizetype> findByWalk(const QList<QJsonObject> &products, const QString &query)
{
    for (qsizetype i = 0; i < products.size(); ++i) {
        if (hasText(products.at(i), query)) {
            return i;
        }
    }
    return std::nullopt;
}
