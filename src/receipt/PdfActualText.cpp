/*
 * Recovers the real text of runs drawn in the fallback face and writes it into the PDF as
 * /ActualText marked-content spans. A RunRecorder paint device, whose engine draws nothing,
 * collects the text items the painter hands over in drawing order. withActualText then finds the
 * page's single content stream, inflates it when it is Flate-compressed, splits it into BT…ET text
 * objects and checks that they pair one to one with the runs, and that the objects using fallback
 * fonts are exactly the runs the caller's predicate picks. Only then does it wrap each such object
 * in a span and append the new stream as an incremental update. Any mismatch or unreadable
 * structure returns the input bytes unchanged.
 */
#include "receipt/PdfActualText.h"

#include <QPaintEngine>
#include <QRegularExpression>
#include <QTextItem>

#include <algorithm>
#include <optional>

namespace PdfActualText {

// The engine behind RunRecorder; its only effect is one TextRun per drawTextItem call, and its
// state changes and every other drawing call are ignored.
class RunRecorder::Engine : public QPaintEngine
{
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Always succeeds, so a painter begins and ends on the recorder as on any device.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF &, const QTextItem &item) override
    {
        // Keeps the item's text and whether it was laid out right to left; the position is dropped
        // because runs are later matched to text objects by order alone.
        runs.append({.text = item.text(),
                     .rightToLeft = item.renderFlags().testFlag(QTextItem::RightToLeft)});
    }

    // Everything else draws nothing: only the text is wanted.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &,
                   Qt::ImageConversionFlags) override
    {
    }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

    // Read through RunRecorder::runs(); it only grows and is never cleared while the device lives.
    QList<TextRun> runs;
};

// Built with the writer's resolution and a size covering the page, so that text breaks into the
// same runs as on the page.
RunRecorder::RunRecorder(int resolution, QSize size)
    : m_engine(std::make_unique<Engine>()), m_resolution(resolution), m_size(size)
{
}

// Defined here, where Engine is a complete type, because std::unique_ptr needs the full type to
// destroy it.
RunRecorder::~RunRecorder() = default;

QPaintEngine *RunRecorder::paintEngine() const
{
    // The same engine for the device's whole life, so the runs of every painter begun on it pile
    // up in one list.
    return m_engine.get();
}

const QList<TextRun> &RunRecorder::runs() const
{
    return m_engine->runs;
}

int RunRecorder::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        return int(m_size.width() * 25.4 / m_resolution);
    case PdmHeightMM:
        return int(m_size.height() * 25.4 / m_resolution);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_resolution;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    // Metrics not listed above answer 0.
    return 0;
}

namespace {

// The PDF's objects as the writer lays them out: "N 0 obj" at a line start.
qsizetype objectStart(const QByteArray &pdf, int number)
{
    // The newline in front ties the match to a line start, so object 2 is not found inside "12 0
    // obj"; a match followed by a digit is skipped and the search goes on after it.
    const QByteArray head = '\n' + QByteArray::number(number) + " 0 obj";
    qsizetype at = pdf.indexOf(head);
    while (at >= 0) {
        const qsizetype after = at + head.size();
        if (after < pdf.size() && !std::isdigit(static_cast<unsigned char>(pdf.at(after)))) {
            // The offset of the object number itself, one past the newline.
            return at + 1;
        }
        at = pdf.indexOf(head, after);
    }
    return -1;
}

// The integer after `key` in [from, to), or nothing.
std::optional<int> numberAfter(const QByteArray &pdf, const QByteArray &key, qsizetype from,
                               qsizetype to)
{
    // Only the first occurrence of key at or after `from` is tried; one at or past `to` counts as
    // absent.
    const qsizetype at = pdf.indexOf(key, from);
    if (at < 0 || at >= to) {
        return std::nullopt;
    }
    // Skips whitespace, then takes the run of digits, e.g. "/Length  842" gives 842; a sign or any
    // other byte ends the run early, and an empty run fails toInt and gives nothing.
    qsizetype i = at + key.size();
    while (i < to && std::isspace(static_cast<unsigned char>(pdf.at(i)))) {
        ++i;
    }
    qsizetype end = i;
    while (end < to && std::isdigit(static_cast<unsigned char>(pdf.at(end)))) {
        ++end;
    }
    bool ok = false;
    const int value = pdf.mid(i, end - i).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The value of an object holding a bare integer ("M 0 obj\n1234\nendobj").
std::optional<int> integerObject(const QByteArray &pdf, int number)
{
    const qsizetype at = objectStart(pdf, number);
    if (at < 0) {
        return std::nullopt;
    }
    // The body runs from the object number to "endobj"; everything after the first "obj" is
    // trimmed and read whole, so anything besides a bare integer fails.
    const qsizetype end = pdf.indexOf("endobj", at);
    bool ok = false;
    const QByteArray body = pdf.mid(at, end - at);
    const int value = body.mid(body.indexOf("obj") + 3).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Where the content stream's bytes lie in the file and whether they are Flate-compressed.
struct Stream
{
    // The object number, reused by the appended replacement so it supersedes the old stream.
    int number = 0;
    qsizetype dataStart = 0;
    qsizetype dataLength = 0;
    bool compressed = false;
};

std::optional<Stream> contentStream(const QByteArray &pdf)
{
    // One page, one content stream: anything else is not the receipt's writer.
    if (pdf.count("/Contents ") != 1) {
        return std::nullopt;
    }
    // The object number follows the only "/Contents " key, as in "/Contents 7 0 R".
    const std::optional<int> number =
        numberAfter(pdf, "/Contents", pdf.indexOf("/Contents "), pdf.size());
    if (!number) {
        return std::nullopt;
    }
    const qsizetype at = objectStart(pdf, *number);
    // The stream dictionary is the text from the object start to the first "stream" keyword after
    // it.
    const qsizetype streamKeyword = at < 0 ? -1 : pdf.indexOf("stream", at);
    if (streamKeyword < 0) {
        return std::nullopt;
    }
    std::optional<int> length;
    // /Length may be an indirect reference, "/Length 9 0 R", whose value is read from object 9, or
    // a direct integer inside the dictionary.
    const QRegularExpression indirect(QStringLiteral("/Length (\\d+) 0 R"));
    const QString dictionary = QString::fromLatin1(pdf.mid(at, streamKeyword - at));
    if (const QRegularExpressionMatch m = indirect.match(dictionary); m.hasMatch()) {
        length = integerObject(pdf, m.captured(1).toInt());
    } else {
        length = numberAfter(pdf, "/Length", at, streamKeyword);
    }
    // Data begins after the six-byte keyword and its end of line, which may be CR LF or LF alone.
    qsizetype dataStart = streamKeyword + 6;
    if (dataStart < pdf.size() && pdf.at(dataStart) == '\r') {
        ++dataStart;
    }
    if (dataStart < pdf.size() && pdf.at(dataStart) == '\n') {
        ++dataStart;
    }
    // A missing or negative length, or one running past the end of the file, rejects the stream.
    if (!length || *length < 0 || dataStart + *length > pdf.size()) {
        return std::nullopt;
    }
    // Any mention of /FlateDecode in the dictionary counts as compressed; no other filter is
    // recognised.
    return Stream{.number = *number,
                  .dataStart = dataStart,
                  .dataLength = *length,
                  .compressed = dictionary.contains(QLatin1String("/FlateDecode"))};
}

std::optional<QByteArray> inflated(const QByteArray &data)
{
    // qUncompress reads a four-byte size hint before the zlib data; it grows past a short hint.
    QByteArray framed(4, '\0');
    // Eight times the input plus 1024, capped at 64 MiB; e.g. 3000 compressed bytes give a hint of
    // 25024.
    const quint32 hint = quint32(std::min<qsizetype>(data.size() * 8 + 1024, 64 << 20));
    // Written big-endian, the order qUncompress reads its header in.
    framed[0] = char(hint >> 24);
    framed[1] = char(hint >> 16);
    framed[2] = char(hint >> 8);
    framed[3] = char(hint);
    framed += data;
    QByteArray out = qUncompress(framed);
    // An empty result from non-empty input counts as failure; empty input inflates to empty.
    return out.isEmpty() && !data.isEmpty() ? std::nullopt : std::optional<QByteArray>(out);
}

QByteArray deflated(const QByteArray &data)
{
    // qCompress puts the same four-byte length header in front; dropping it leaves the bare zlib
    // stream that /FlateDecode expects.
    return qCompress(data).mid(4);
}

// The font resource names ("/F9") whose font's base name starts with `family`.
QList<QByteArray> resourcesOf(const QByteArray &pdf, const QByteArray &family)
{
    QList<QByteArray> names;
    // Every "/F<n> <obj> 0 R" reference anywhere in the file is checked, so a resource named in
    // several places is appended once per reference; callers only test membership.
    static const QRegularExpression resource(QStringLiteral("(/F\\d+) (\\d+) 0 R"));
    for (auto it = resource.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype at = objectStart(pdf, m.captured(2).toInt());
        if (at < 0) {
            continue;
        }
        const qsizetype end = pdf.indexOf("endobj", at);
        const qsizetype base = pdf.indexOf("/BaseFont /", at);
        // The base name is compared just after "/BaseFont /" (11 bytes) and only inside the font
        // object; it is a prefix match, so family "Abc" also matches base name "AbcBold".
        if (base >= 0 && base < end && pdf.mid(base + 11, family.size()) == family) {
            names.append(m.captured(1).toLatin1());
        }
    }
    return names;
}

// The run's text as a reader who meets the glyphs left to right would take it: the PDF reader
// spreads the span's text over its width from the left, so a right-to-left run goes in reversed.
QByteArray utf16Hex(const TextRun &run)
{
    // Reverses by code point rather than by UTF-16 unit, so surrogate pairs stay whole; e.g. a
    // right-to-left run "ab" goes in as "ba".
    QList<uint> codes = run.text.toUcs4();
    if (run.rightToLeft) {
        std::reverse(codes.begin(), codes.end());
    }
    const QString text =
        QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData()), codes.size());
    // A PDF hex string led by the UTF-16BE byte-order mark; each UTF-16 unit becomes four
    // upper-case hex digits, e.g. U+0644 gives "<FEFF0644>".
    QByteArray hex = "<FEFF";
    for (const QChar c : text) {
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    }
    return hex + '>';
}

// One BT…ET text object of the decoded content, as byte offsets into it.
struct TextObject
{
    qsizetype start; // the "BT" line
    qsizetype end;   // after the "ET" line
    // Stays empty when no Tf line comes before the ET.
    QByteArray font; // its first font resource
};

// Scans line by line: BT opens an object, the next ET closes it, and the first line inside that
// starts with "/" and contains " Tf" names its font, e.g. "/F9 10 Tf" gives "/F9". An ET with
// nothing open is ignored, a second BT restarts the open object, and an object still open at the
// end is dropped.
QList<TextObject> textObjects(const QByteArray &content)
{
    QList<TextObject> objects;
    qsizetype lineStart = 0;
    std::optional<TextObject> open;
    while (lineStart < content.size()) {
        qsizetype lineEnd = content.indexOf('\n', lineStart);
        if (lineEnd < 0) {
            lineEnd = content.size();
        }
        const QByteArray line = content.mid(lineStart, lineEnd - lineStart).trimmed();
        // The next line starts past the newline, clamped so a last line without one ends the loop.
        const qsizetype next = std::min<qsizetype>(lineEnd + 1, content.size());
        if (line == "BT") {
            open = TextObject{.start = lineStart, .end = 0, .font = {}};
        } else if (line == "ET" && open) {
            open->end = next;
            objects.append(*open);
            open.reset();
        } else if (open && open->font.isEmpty() && line.startsWith('/') && line.contains(" Tf")) {
            open->font = line.left(line.indexOf(' '));
        }
        lineStart = next;
    }
    return objects;
}

} // namespace

QByteArray withActualText(const QByteArray &pdf, const QList<TextRun> &runs, const QString &family,
                          const std::function<bool(const QString &)> &inFamily)
{
    const std::optional<Stream> stream = contentStream(pdf);
    // Only a file whose trailer lies before the last startxref and holds no /Prev is updated,
    // because the appended section points back at exactly one earlier section.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    if (!stream || startxref < 0 || trailer < 0 || trailer > startxref) {
        return pdf;
    }
    const std::optional<int> previous = numberAfter(pdf, "startxref", startxref, pdf.size());
    // The old trailer dictionary from its "<<" up to, not including, the last ">>" before
    // startxref, so /Prev can be added inside it.
    const qsizetype dictionaryStart = pdf.indexOf("<<", trailer);
    const qsizetype dictionaryEnd = pdf.lastIndexOf(">>", startxref);
    if (!previous || dictionaryStart < 0 || dictionaryEnd < dictionaryStart ||
        pdf.mid(trailer, startxref - trailer).contains("/Prev")) {
        return pdf;
    }

    const QByteArray raw = pdf.mid(stream->dataStart, stream->dataLength);
    const std::optional<QByteArray> content = stream->compressed ? inflated(raw) : raw;
    if (!content) {
        return pdf;
    }
    QByteArray familyName = family.toLatin1();
    // Spaces are dropped from the family before it is compared with base names.
    familyName.replace(' ', QByteArray());
    const QList<QByteArray> fallbackFonts = resourcesOf(pdf, familyName);
    const QList<TextObject> objects = textObjects(*content);
    // Runs and text objects pair by index, so any difference in count leaves the PDF as it is.
    if (fallbackFonts.isEmpty() || objects.size() != runs.size()) {
        return pdf;
    }
    bool anyMarked = false;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Each pair must agree: the object uses a fallback resource exactly when the predicate
        // says its run needed that face; one disagreement abandons all marking.
        const bool drawnInFamily = fallbackFonts.contains(objects.at(i).font);
        if (drawnInFamily != inFamily(runs.at(i).text)) {
            return pdf;
        }
        anyMarked = anyMarked || drawnInFamily;
    }
    // With nothing drawn in the fallback face there is nothing to add, and no update is appended.
    if (!anyMarked) {
        return pdf;
    }

    QByteArray marked;
    // Room for about 64 extra bytes per object for the span wrappers.
    marked.reserve(content->size() + objects.size() * 64);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const TextObject &object = objects.at(i);
        if (!fallbackFonts.contains(object.font)) {
            continue;
        }
        // The content between marked objects is copied as it is; each fallback object is wrapped
        // in a /Span BDC…EMC pair carrying its run's text.
        marked += content->mid(copied, object.start - copied);
        marked += "/Span <</ActualText " + utf16Hex(runs.at(i)) + ">> BDC\n";
        marked += content->mid(object.start, object.end - object.start);
        marked += "EMC\n";
        copied = object.end;
    }
    // The tail after the last marked object.
    marked += content->mid(copied);

    // The new content stream under the same object number, a cross-reference section for it and
    // a trailer pointing back at the written one.
    const QByteArray data = stream->compressed ? deflated(marked) : marked;
    QByteArray out = pdf;
    // The update starts on a fresh line, so the new object header is found at a line start.
    if (!out.endsWith('\n')) {
        out += '\n';
    }
    const qsizetype objectOffset = out.size();
    out += QByteArray::number(stream->number) + " 0 obj\n<<\n/Length " +
           QByteArray::number(data.size()) +
           (stream->compressed ? QByteArray("\n/Filter /FlateDecode") : QByteArray()) +
           "\n>>\nstream\n" + data + "\nendstream\nendobj\n";
    const qsizetype xrefOffset = out.size();
    // A section with the free-list head entry for object 0 and one entry for the stream's object;
    // offsets are ten digits, e.g. byte 4321 gives "0000004321 00000 n ".
    out += "xref\n0 1\n0000000000 65535 f \n" + QByteArray::number(stream->number) + " 1\n" +
           QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n";
    // The old trailer's keys are repeated with /Prev added before the closing ">>", and startxref
    // points at the new section.
    out += "trailer\n" + pdf.mid(dictionaryStart, dictionaryEnd - dictionaryStart) + " /Prev " +
           QByteArray::number(*previous) + " >>\nstartxref\n" + QByteArray::number(xrefOffset) +
           "\n%%EOF\n";
    return out;
}

} // namespace PdfActualText
