/*
 * Opens PDF bytes as a document that reads from an in-memory buffer, and rejects unreadable ones.
 */
#include "platform/PdfSource.h"

#include "core/Error.h"

PdfSource::PdfSource(const QByteArray &pdf)
{
    m_source.setData(pdf);
    m_source.open(QIODevice::ReadOnly);
    m_document.load(&m_source);
    // A PDF that loads but has no pages fails too.
    if (m_document.status() != QPdfDocument::Status::Ready || m_document.pageCount() < 1) {
        throw PosError(QStringLiteral("The document to print is not a readable PDF"));
    }
}
