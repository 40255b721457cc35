#pragma once

#include <QByteArray>

// A products.json body of `count` products shaped like a real catalogue: Arabic names, barcodes,
// prices as numbers and numeric texts, pictures, and options on every tenth product.
QByteArray generatedProducts(int count);

// A pending_orders value holding `count` orders of a few lines each.
QByteArray generatedQueue(int count);
