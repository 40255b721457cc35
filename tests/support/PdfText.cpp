/*
 * Lets tests inspect a finished PDF through external tools. Each public call writes the bytes into
 * a fresh Workspace folder, runs pdftotext, pdfinfo, pdffonts, pdftoppm or zbarimg on that copy,
 * and parses what the tool prints or writes. Failures surface as std::runtime_error from the
 * workspace or from run. drawnGlyphs instead reads the file's compressed content streams directly
 * with Qt.
 */
#include "support/PdfText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace PdfText {

namespace {

// A temporary folder holding the document as "in.pdf".
class Workspace
{
public:
    // The folder and its copy are removed when the workspace is destroyed, so each call cleans up
    // after itself.
    explicit Workspace(const QByteArray &pdf)
        : m_dir(QDir::tempPath() + QStringLiteral("/pdf-text-XXXXXX"))
    {
        QFile file(input());
        // A short write counts as a failure, so a tool never reads a truncated copy.
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
            throw std::runtime_error("cannot write the document to a temporary file");
        }
    }
    QString input() const { return file(QStringLiteral("in.pdf")); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A tool that runs past 30 seconds, crashes or exits non-zero throws, with its error output in
    // the message.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error(QString(program + QStringLiteral(" failed: ")).toStdString() +
                                 process.readAllStandardError().toStdString());
    }
    return process.readAllStandardOutput();
}

QString withoutFormatControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Other_Format (Cf) covers invisible marks such as the bidirectional embedding controls.
        if (c.category() != QChar::Other_Format) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

QString text(const QByteArray &pdf, bool layout)
{
    const Workspace workspace(pdf);
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout) {
        arguments << QStringLiteral("-layout");
    }
    // The output name "-" sends the text to standard output, which run hands back.
    arguments << workspace.input() << QStringLiteral("-");
    const QString raw = QString::fromUtf8(run(QStringLiteral("pdftotext"), arguments));
    // NFKC first folds presentation forms into plain letters, and then the format controls are
    // dropped.
    return withoutFormatControls(raw.normalized(QString::NormalizationForm_KC));
}

QString squeezed(const QString &text)
{
    const QString normal = text.normalized(QString::NormalizationForm_KC);
    QString out;
    out.reserve(normal.size());
    for (const QChar c : normal) {
        const QChar::Category category = c.category();
        // Whitespace, Cf and Mn characters are skipped, so "a b" and "ab" squeeze to the same
        // string.
        if (!c.isSpace() && category != QChar::Other_Format && category != QChar::Mark_NonSpacing) {
            // One of each mirrored pair: "(" and ")" are the same to a comparison.
            out.append(std::min(c, c.mirroredChar()));
        }
    }
    return out;
}

bool containsSqueezed(const QString &haystack, const QString &needle)
{
    // Both sides are squeezed the same way, so a word that poppler split with a blank still
    // matches.
    return squeezed(haystack).contains(squeezed(needle));
}

QSizeF pageSize(const QByteArray &pdf)
{
    const Workspace workspace(pdf);
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {workspace.input()}));
    // MultilineOption lets ^ match at each line start, and the first "Page size:" line wins: "Page
    // size: 200 x 300 pts" gives 200 by 300.
    static const QRegularExpression size(QStringLiteral("^Page size:\\s+([0-9.]+) x ([0-9.]+) pts"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = size.match(info);
    if (!match.hasMatch()) {
        throw std::runtime_error("pdfinfo shows no page size");
    }
    return {match.captured(1).toDouble(), match.captured(2).toDouble()};
}

QStringList embeddedFonts(const QByteArray &pdf)
{
    const Workspace workspace(pdf);
    const QStringList lines =
        QString::fromUtf8(run(QStringLiteral("pdffonts"), {workspace.input()}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // name, type words..., encoding, emb, sub, uni, object, generation: "emb" is the fifth
    // field from the end.
    QStringList fonts;
    // The first two lines are the column titles and the dashed rule beneath them.
    for (const QString &line : lines.mid(2)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 6 && fields.at(fields.size() - 5) == QLatin1String("yes")) {
            QString name = fields.first();
            // A subset tag is six capitals and a plus, so "ABCDEF+Serif" becomes "Serif".
            name.remove(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")));
            fonts.append(name);
        }
    }
    return fonts;
}

QList<DrawnGlyph> drawnGlyphs(const QByteArray &pdf)
{
    // The lookbehind keeps the "stream" inside "endstream" from matching.
    static const QRegularExpression streams(QStringLiteral("(?<!end)stream\\r?\\n"));
    static const QRegularExpression operators(
        QStringLiteral("/(\\w+) [0-9.]+ Tf|<([0-9A-Fa-f]+)> Tj"));
    // Latin-1 maps each byte to one character, so match offsets in this string are byte offsets
    // into pdf.
    const QString latin = QString::fromLatin1(pdf);
    QList<DrawnGlyph> glyphs;
    for (auto it = streams.globalMatch(latin); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedEnd();
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0) {
            break;
        }
        // The text from the last " obj" before the data up to the data itself is taken as the
        // stream's dictionary; only Flate-compressed streams are unpacked.
        const qsizetype dictionary = pdf.lastIndexOf(" obj", start);
        if (!pdf.mid(dictionary, start - dictionary).contains("/FlateDecode")) {
            continue;
        }
        // qUncompress wants the zlib data behind a size hint; it grows past a short one.
        QByteArray packed = pdf.mid(start, end - start);
        // The hint is four bytes with the most significant first, which is why they are prepended
        // in reverse order; 100 packed bytes give 800, stored as 00 00 03 20.
        const quint32 hint = quint32(packed.size()) * 8;
        packed.prepend(char(hint & 0xff));
        packed.prepend(char((hint >> 8) & 0xff));
        packed.prepend(char((hint >> 16) & 0xff));
        packed.prepend(char((hint >> 24) & 0xff));
        const QByteArray content = qUncompress(packed);
        if (!content.contains(" Tj")) {
            continue;
        }
        // The font starts empty in each stream and carries from each Tf to the Tj operators after
        // it; "<002A> Tj" records code 42.
        QString font;
        for (auto op = operators.globalMatch(QString::fromLatin1(content)); op.hasNext();) {
            const QRegularExpressionMatch m = op.next();
            if (m.capturedLength(1) > 0) {
                font = m.captured(1);
            } else {
                glyphs.append({.font = font, .code = m.captured(2).toInt(nullptr, 16)});
            }
        }
    }
    return glyphs;
}

QImage render(const QByteArray &pdf, int dpi)
{
    const Workspace workspace(pdf);
    const QString prefix = workspace.file(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
         QStringLiteral("-singlefile"), workspace.input(), prefix});
    QImage image(prefix + QStringLiteral(".png"));
    if (image.isNull()) {
        throw std::runtime_error("pdftoppm wrote no picture");
    }
    return image;
}

QImage renderAtWidth(const QByteArray &pdf, int width)
{
    const Workspace workspace(pdf);
    const QString prefix = workspace.file(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-gray"), QStringLiteral("-scale-to-x"),
         QString::number(width), QStringLiteral("-scale-to-y"), QStringLiteral("-1"),
         QStringLiteral("-singlefile"), workspace.input(), prefix});
    QImage image(prefix + QStringLiteral(".png"));
    if (image.isNull()) {
        throw std::runtime_error("pdftoppm wrote no picture");
    }
    return image;
}

QStringList qrCodes(const QByteArray &pdf)
{
    const Workspace workspace(pdf);
    const QString prefix = workspace.file(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("300"),
         QStringLiteral("-singlefile"), workspace.input(), prefix});
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                QStringLiteral("-Sqrcode.enable"), prefix + QStringLiteral(".png")});
    // zbarimg exits with 4 when the picture holds no code.
    if (!zbar.waitForFinished(30000) || zbar.exitStatus() != QProcess::NormalExit ||
        (zbar.exitCode() != 0 && zbar.exitCode() != 4)) {
        throw std::runtime_error("zbarimg failed: " + zbar.readAllStandardError().toStdString());
    }
    // zbarimg prints one line per code found; a page with no code gives an empty list.
    return QString::fromUtf8(zbar.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace PdfText
