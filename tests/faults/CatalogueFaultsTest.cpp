// Every catalogue document under every fault: the sync ends within its time-outs, the cached
// catalogue survives (only a readable list replaces it), the sale screen's spinner goes down and
// a product from the cache is still rung up, paid for and kept.

#include "FaultFixture.h"

#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"

#include <QJsonDocument>

#include <array>
#include <tuple>

namespace {

struct Document
{
    const char *name; // for the test's name
    const char *file;
    const PreferenceKeys::OptionalKey<QString> *key;
};

const Document kDocuments[] = {
    {"categories", "categories.json", &PreferenceKeys::categories},
    {"products", "products.json", &PreferenceKeys::products},
    {"discounts", "discounts.json", &PreferenceKeys::discounts},
    {"customers", "customers_debts.json", &PreferenceKeys::customers},
    {"users", "users.json", &PreferenceKeys::users},
};

void PrintTo(const Document &document, std::ostream *os)
{
    *os << document.file;
}

const Fault kFaults[] = {
    Fault::ServerDown, Fault::Slow,        Fault::NotFound,     Fault::ServerError,
    Fault::Dropped,    Fault::NotJson,     Fault::NotAList,     Fault::HtmlPage,
    Fault::Huge,       Fault::InvalidUtf8, Fault::ResetMidBody, Fault::Trickle,
};

// The sample document with bytes that are not UTF-8 at the start of its first text value.
QByteArray withInvalidUtf8(QByteArray document)
{
    const qsizetype text = document.indexOf("\": \"");
    EXPECT_GE(text, 0);
    document.insert(text + 4, "\xff\xfe\xc3\x28");
    return document;
}

class CatalogueFault : public FaultTest,
                       public ::testing::WithParamInterface<std::tuple<Document, Fault>>
{
};

TEST_P(CatalogueFault, theCachedCatalogueKeepsSelling)
{
    const auto [document, fault] = GetParam();
    countCombination();
    PreferencesStore &store = PreferencesStore::instance();

    useServer(m_server.baseUrl());
    ASSERT_TRUE(runTask(DataService::syncData()));
    std::array<std::optional<QString>, std::size(kDocuments)> cached;
    for (size_t i = 0; i < std::size(kDocuments); ++i) {
        cached[i] = store.get(*kDocuments[i].key);
        ASSERT_TRUE(cached[i]) << kDocuments[i].file;
    }

    arm(document.file, fault, withInvalidUtf8(sampleFile(QString::fromLatin1(document.file))));
    // 50 MB gets the product time-out: the point there is the size, not the time.
    const std::chrono::milliseconds timeout = fault == Fault::Huge ? 7000ms : kTimeout;
    DataService::timeouts().document = timeout;

    QElapsedTimer clock;
    clock.start();
    const bool synced = runTask(DataService::syncData());
    EXPECT_LT(clock.elapsed(), (5 * timeout + kMargin).count())
        << "the sync outlived its time-outs";
    if (fault != Fault::Huge) {
        EXPECT_EQ(synced, !failsTheCall(fault));
    }

    for (size_t i = 0; i < std::size(kDocuments); ++i) {
        const std::optional<QString> now = store.get(*kDocuments[i].key);
        if (kDocuments[i].key == document.key && fault == Fault::InvalidUtf8) {
            // Still a list: it replaces the cache, the undecodable bytes as replacement marks.
            ASSERT_TRUE(now);
            EXPECT_TRUE(now->contains(QChar::ReplacementCharacter));
            EXPECT_TRUE(QJsonDocument::fromJson(now->toUtf8()).isArray());
        } else {
            EXPECT_EQ(now, cached[i]) << kDocuments[i].file << " lost its cached copy";
        }
    }

    const std::unique_ptr<PosScreenState> state =
        loadSaleScreen(kReachability + 5 * timeout + kMargin);
    ASSERT_FALSE(state->isLoading());
    EXPECT_FALSE(state->products().isEmpty());
    EXPECT_GT(state->categories().size(), 1);
    sellFromCache(*state);
}

INSTANTIATE_TEST_SUITE_P(Faults, CatalogueFault,
                         ::testing::Combine(::testing::ValuesIn(kDocuments),
                                            ::testing::ValuesIn(kFaults)),
                         [](const ::testing::TestParamInfo<std::tuple<Document, Fault>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    faultName(std::get<1>(info.param));
                         });

} // namespace
