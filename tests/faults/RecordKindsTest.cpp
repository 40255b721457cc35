// Catalogue records whose every field holds a value of the wrong kind, served beside the sample
// records: the screens load them without crashing, use them where the cashier would, and what
// can be sold still sells.

#include "FaultFixture.h"

#include "app/LoginPageState.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "reports/ReportsScreenState.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QWidget>

#include <tuple>
#include <vector>

namespace {

// Every field named in `fields` gets the same odd value in the one record that oddRecord builds.
struct Document
{
    const char *name;
    const char *file;
    std::vector<const char *> fields;
};

void PrintTo(const Document &document, std::ostream *os)
{
    *os << document.file;
}

const Document kDocuments[] = {
    {"categories", "categories.json", {"id", "name", "translations"}},
    {"products",
     "products.json",
     {"id", "barcode", "name", "translations", "price", "image", "img", "cat_id", "category",
      "hasOptions", "options", "optionsRequired", "maxOptions"}},
    {"discounts", "discounts.json", {"code", "percent"}},
    {"customers", "customers_debts.json", {"id", "name", "totalDebt"}},
    {"users", "users.json", {"username", "password", "role", "name"}},
};

// `json` is raw JSON text that is pasted in as the value of every field.
struct Kind
{
    const char *name;
    const char *json;
};

void PrintTo(const Kind &kind, std::ostream *os)
{
    *os << kind.name;
}

// Each kind is valid JSON. hugeInteger is too large for any 64-bit integer, and hugeIntegerText
// holds the same digits as a string.
const Kind kKinds[] = {
    {"null", "null"},
    {"object", R"({"ar":{"x":1},"price":[1]})"},
    {"array", R"([1,"2",[3],{"name":"x"}])"},
    {"number1e308", "1e308"},
    {"hugeInteger", "123456789012345678901234567890123456789"},
    {"hugeIntegerText", R"("123456789012345678901234567890123456789")"},
    {"text", R"("abc")"},
};

QByteArray oddRecord(const Document &document, const Kind &kind)
{
    QByteArray record = "{";
    for (const char *field : document.fields) {
        // The record holds only "{" before the first field, so a comma goes in front of every
        // field except the first. For discounts and the text kind the result is
        // {"code":"abc","percent":"abc"}.
        if (record.size() > 1) {
            record += ',';
        }
        record += '"' + QByteArray(field) + "\":" + kind.json;
    }
    return record + '}';
}

class RecordKinds : public FaultTest,
                    public ::testing::WithParamInterface<std::tuple<Document, Kind>>
{
protected:
    // The sample document with the odd record first, where every scan meets it.
    void serveWithOddRecord(const Document &document, const QByteArray &record)
    {
        QByteArray served = sampleFile(QString::fromLatin1(document.file));
        // The odd record goes directly after the first '[' and is followed by a comma, so the
        // sample records after it stay valid.
        served.insert(served.indexOf('[') + 1, record + ',');
        m_server->setDataFile(document.file, served.toStdString());
    }
};

TEST_P(RecordKinds, loadWithoutCrashingAndTheRestStillSells)
{
    const auto [document, kind] = GetParam();
    countCombination();
    const QByteArray record = oddRecord(document, kind);
    const QJsonObject odd = QJsonDocument::fromJson(record).object();
    // Each kind is valid JSON, so an empty object here can only mean that oddRecord produced text
    // that does not parse.
    ASSERT_FALSE(odd.isEmpty()) << record.toStdString();
    useServer(m_server.baseUrl());
    serveWithOddRecord(document, record);

    // Users are not shown on the sale screen, so this branch checks the sync and a login and then
    // ends the test.
    if (QByteArray(document.file) == "users.json") {
        ASSERT_TRUE(runTask(DataService::syncData()));
        const QJsonArray users = QJsonDocument::fromJson(PreferencesStore::instance()
                                                             .get(PreferenceKeys::users)
                                                             .value_or(QString())
                                                             .toUtf8())
                                     .array();
        // The expected count of 4 includes the odd record, so the check fails if the whole list
        // was dropped instead of stored.
        ASSERT_EQ(users.size(), 4) << "the users list was not stored";
        LoginPageState login;
        login.loadRememberedCashiers();
        QSignalSpy signedIn(&login, &LoginPageState::signedIn);
        login.setUsername(QStringLiteral("cashier"));
        login.setPassword(QStringLiteral("1234"));
        // The sample cashier must still be able to sign in, even though an earlier record in the
        // list has odd usernames and passwords.
        login.login();
        EXPECT_TRUE(waitUntil([&] { return signedIn.count() == 1; }, kMargin))
            << login.errorMessage().toStdString();
        return;
    }

    // The limit allows for the reachability check, five document time-outs and the margin.
    const std::unique_ptr<PosScreenState> state =
        loadSaleScreen(kReachability + 5 * kTimeout + kMargin);
    ASSERT_FALSE(state->isLoading());

    const QString file = QString::fromLatin1(document.file);
    if (file == QStringLiteral("categories.json")) {
        // Index 1, not 0: the odd record is first in the document, but the screen's category list
        // has one entry in front of it.
        ASSERT_EQ(state->categories().value(1), odd);
    } else if (file == QStringLiteral("products.json")) {
        ASSERT_EQ(state->products().value(0), odd);
        // Tapped on the grid, its picture asked for, looked for by its text.
        state->setShown(true);
        QSignalSpy refused(state.get(), &PosScreenState::errorPopup);
        state->handleProductSelection(odd, 2);
        state->getImageUrl(odd);
        const QJsonValue value = odd.value(QLatin1String("name"));
        // Only the text kind has a string name, so only that kind is also searched for by its
        // name.
        if (value.isString()) {
            state->searchAndAddProduct(value.toString());
        }
        if (QByteArray(kind.name) == "number1e308") {
            // Twice 1e308 is no amount: the add is refused with a notice, not made a total of 0.
            EXPECT_TRUE(state->cart().isEmpty());
            ASSERT_GE(refused.count(), 1);
            EXPECT_EQ(refused.first().first().toString(), PosScreenState::kBadAmount);
        } else {
            // For every kind except number1e308, the test expects the selection or the search to
            // have put the odd product in the cart.
            EXPECT_FALSE(state->cart().isEmpty());
        }
    } else if (file == QStringLiteral("discounts.json")) {
        ASSERT_EQ(state->discounts().value(0), odd);
        state->checkDiscount(QStringLiteral("abc"));
        // The kind's JSON with its quotes removed, so that for the text kind "abc" matches the odd
        // record's code. The final "save10" must still set 10 percent whatever the earlier codes
        // matched.
        state->checkDiscount(QString::fromLatin1(kind.json).remove(QLatin1Char('"')));
        state->checkDiscount(QStringLiteral("save10"));
        EXPECT_DOUBLE_EQ(state->discountPercent(), 10);
    } else {
        ASSERT_EQ(state->customers().value(0), odd);
        // The payment in sellFromCache then defers the sale to this odd customer through pay's
        // customer branch.
        m_payOnAccount = odd;
        ReportsScreenState reports;
        reports.start();
        EXPECT_TRUE(waitUntil([&] { return !reports.isLoading(); }, kMargin));
        EXPECT_FALSE(reports.debtors().isEmpty());
    }
    // Every category, the odd one too, as the browser offers them.
    for (const QJsonObject &category : state->categories()) {
        // The id is passed as whatever kind of value it holds, including the odd record's.
        state->selectCategory(category.value(QLatin1String("id")));
        state->filteredProducts();
    }
    state->selectCategory(QStringLiteral("all"));

    sellFromCache(*state);
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordKinds,
                         ::testing::Combine(::testing::ValuesIn(kDocuments),
                                            ::testing::ValuesIn(kKinds)),
                         [](const ::testing::TestParamInfo<std::tuple<Document, Kind>> &info) {
                             // Gives case names such as products_null or users_text.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
