#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Reading a PDF back the way a person would: its text, page size, fonts and QR codes, through the
// poppler and zbar command-line tools. Each call runs the tool on a temporary copy of the bytes
// and throws std::runtime_error when the tool fails, so a broken document fails the test.
//
// What poppler gives back for the Arabic the toolkit writes: words in logical order (the order
// they were typed), each right-to-left line wrapped in the Unicode embedding controls
// U+202B/U+202A ... U+202C, joined letters as Arabic presentation forms, a combining mark
// (a tanween) sometimes moved before its letter and a blank sometimes put inside a word where
// glyphs kern apart; brackets come back as the mirrored glyph that was drawn, and where a
// left-to-right run meets right-to-left words the punctuation between them may change sides.
// text() therefore normalises to NFKC and drops the format controls;
// squeezed() further drops blanks and combining marks and folds mirrored pairs, so comparing
// squeezed words (not whole phrases with punctuation) on both sides is independent of those
// quirks.
namespace PdfText {

// The document's text, NFKC normalised, format controls removed. With `layout`, lines keep the
// page's arrangement: a table row is one line, its separate pieces in left-to-right page order
// (the words inside one piece still in logical order).
QString text(const QByteArray &pdf, bool layout = true);

// `text` without blanks, format controls and combining marks, each bracket folded together with
// its mirror.
QString squeezed(const QString &text);

// True when `needle` appears in `haystack`, both squeezed.
bool containsSqueezed(const QString &haystack, const QString &needle);

// The first page's size in points.
QSizeF pageSize(const QByteArray &pdf);

// The names of the fonts embedded in the document (subset tags removed); a font that is only
// referenced and not embedded is not listed.
QStringList embeddedFonts(const QByteArray &pdf);

// One glyph drawn on a page: the font resource it is drawn with and its code there (the glyph's
// index in that font's embedded subset; 0 is the font's missing-glyph mark).
struct DrawnGlyph
{
    QString font;
    int code;
};

// Every glyph the document's pages draw, in drawing order, read from the page contents as the
// toolkit's writer lays them out (one hexadecimal code per text-showing operator).
QList<DrawnGlyph> drawnGlyphs(const QByteArray &pdf);

// The first page rendered at `dpi`.
QImage render(const QByteArray &pdf, int dpi);

// The first page rendered `width` pixels wide, in grey, its height in proportion.
QImage renderAtWidth(const QByteArray &pdf, int width);

// The texts of the QR codes found on the first page rendered at 300 dpi.
QStringList qrCodes(const QByteArray &pdf);

} // namespace PdfText
