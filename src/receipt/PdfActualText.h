#pragma once

#include <QByteArray>
#include <QList>
#include <QPaintDevice>
#include <QString>

#include <functional>
#include <memory>

// Gives the letters drawn in the fallback face back as text.
//
// The PDF writer maps each embedded glyph to one character through the font's own table. Noto
// Sans Arabic draws a Kurdish or Persian letter as a base shape plus a mark (گ is a kaf with a
// stroke, چ a hah with three dots), and shares one shape between letters (the final ی and ى), so
// copying, searching or reading the receipt aloud gave the wrong letters or none. Each text run
// of that face gets its real text as a marked-content span (`/ActualText`), which PDF readers
// use in place of the glyphs' own mapping.
namespace PdfActualText {

// One text item as the painter hands it to the paint engine, in drawing order.
struct TextRun
{
    QString text;
    bool rightToLeft = false;
};

// A paint device that draws nothing and keeps the text runs. Painting the same laid-out text on
// it and on the PDF writer gives one run per text object of the page, in the same order.
class RunRecorder : public QPaintDevice
{
public:
    RunRecorder(int resolution, QSize size);
    ~RunRecorder() override;

    QPaintEngine *paintEngine() const override;
    const QList<TextRun> &runs() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> m_engine;
    int m_resolution;
    QSize m_size;
};

// The PDF with each text object drawn in the font whose base name starts with `family` marked
// with the text of its run. `inFamily` tells which runs that face drew; when the runs do not
// line up one to one with the page's text objects, the PDF comes back unchanged. The mark is an
// incremental update appended to the file: the written bytes stay as they are.
QByteArray withActualText(const QByteArray &pdf, const QList<TextRun> &runs, const QString &family,
                          const std::function<bool(const QString &)> &inFamily);

} // namespace PdfActualText
