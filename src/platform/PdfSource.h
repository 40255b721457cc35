#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPdfDocument>

// PDF bytes opened with Qt Pdf for rendering. Throws PosError when they are not a readable PDF
// with at least one page. The document reads from the bytes for as long as the object lives.
class PdfSource
{
public:
    explicit PdfSource(const QByteArray &pdf);
    PdfSource(const PdfSource &) = delete;
    PdfSource &operator=(const PdfSource &) = delete;

    QPdfDocument &document() { return m_document; }

private:
    QBuffer m_source;
    QPdfDocument m_document;
};
