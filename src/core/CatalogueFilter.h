#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// Which products the grid shows for the selected category: every position for "all", else, in
// list order, the positions of products whose `cat_id` or `category` equals the selected id as a
// JSON value (the number 5 is not the text "5").
QList<qsizetype> productsInCategory(const QList<QJsonObject> &products, const QString &categoryId);

inline const QString kAllCategories = QStringLiteral("all");
