#pragma once

#include <QByteArray>
#include <QString>

// A products.json body of `count` products shaped like a real catalogue: Arabic names, unique
// barcodes, prices as numbers and numeric texts, picture paths, and options on every tenth
// product. `revision` changes some prices, so that two revisions are two different documents.
QByteArray generatedProducts(int count, int revision = 0);

// The other four catalogue documents, sized for a shop of that many products.
QByteArray generatedCategories(int revision = 0);
QByteArray generatedDiscounts(int revision = 0);
QByteArray generatedCustomers(int count, int revision = 0);
QByteArray generatedUsers(int revision = 0);

// Writes the five documents, as the store server serves them, into `folder`. Each file is
// replaced whole (written aside, then renamed), as a server's data would be updated.
void writeCatalogue(const QString &folder, int count, int revision = 0);

// A pending_orders value holding `count` orders of a few lines each.
QByteArray generatedQueue(int count);
