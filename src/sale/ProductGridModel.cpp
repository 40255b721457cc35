#include "sale/ProductGridModel.h"

#include "core/Memory.h"
#include "core/Values.h"
#include "sale/PosScreenState.h"

#include <QThreadPool>

#include <utility>


namespace {
// Below this many records the freed memory is too little to hand back.
constexpr qsizetype kTrimFrom = 10'000;
} // namespace

const QString ProductGridModel::kCurrency = QStringLiteral(" د.ع");

ProductGridModel::ProductGridModel(PosScreenState *state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{
    sync();
}

bool ProductGridModel::sync()
{
    if (m_synced && m_version == m_state->catalogueVersion()) {
        return false;
    }
    beginResetModel();
    ProductList replaced = std::exchange(m_products, m_state->products());
    QList<qsizetype> replacedPositions = std::exchange(m_positions, m_state->filteredPositions());
    m_version = m_state->catalogueVersion();
    m_synced = true;
    m_cachedRow = -1;
    m_cachedProduct = {};
    endResetModel();
    // This is usually the last handle on the catalogue the state replaced: freeing 100,000
    // records takes longer than a frame, so it happens on a worker.
    // Once freed, its memory goes back to the system: a changed refresh must not leave the
    // process larger than the first load did.
    QThreadPool::globalInstance()->start(
        [replaced = std::move(replaced),
         replacedPositions = std::move(replacedPositions)]() mutable {
            const bool large = replaced.size() >= kTrimFrom;
            replaced = {};
            replacedPositions = {};
            if (large) {
                releaseFreedMemoryLater();
            }
        });
    return true;
}

int ProductGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_positions.size());
}

QJsonObject ProductGridModel::productAt(int row) const
{
    if (row < 0 || row >= m_positions.size()) {
        return {};
    }
    if (row != m_cachedRow) {
        m_cachedProduct = m_products.at(m_positions.at(row));
        m_cachedRow = row;
    }
    return m_cachedProduct;
}

QString ProductGridModel::priceBadge(const QJsonObject &product)
{
    return textForm(product.value(QLatin1String("price"))).value_or(QStringLiteral("0")) +
           kCurrency;
}

QVariant ProductGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_positions.size()) {
        return {};
    }
    const QJsonObject product = productAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return displayLabel(product, kProductFallbackLabel);
    case ProductRole:
        return product;
    case PriceBadgeRole:
        return priceBadge(product);
    case HasOptionsRole:
        return isFlagSet(product.value(QLatin1String("hasOptions")));
    case ImageUrlRole:
        return m_state->getImageUrl(product);
    default:
        return {};
    }
}
