/*
 * Reads and checks the settings of directly driven printers. parseAddress decides whether an
 * address is a device path or a host and port. problemWith uses it, along with name uniqueness and
 * paper width, to pick the first message for the form. fromJson and toJson map the paper width
 * between millimetres and dots. drawerPrinter and named each return the first match in list order.
 */
#include "core/DirectPrinter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace DirectPrinters {

namespace {

QString folded(const QString &name)
{
    // Trimmed and lower-cased, so " Kitchen" and "kitchen" compare equal.
    return name.trimmed().toLower();
}

// Host names and IPv4 addresses: letters, digits, dots and hyphens.
bool isHostName(const QString &host)
{
    // The first and last characters must be letters or digits; dots and hyphens are allowed only
    // inside. A single character passes.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    return host.size() <= 253 && pattern.match(host).hasMatch();
}

std::optional<quint16> portFrom(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt fails on empty or non-digit text, so "9100" gives 9100 while "" and "0" give nothing.
    if (!ok || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return quint16(port);
}

} // namespace

std::optional<DirectPrinterTarget> parseAddress(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Only texts starting with "/" count as device paths; cleanPath turns "/dev//usb/lp0" into
    // "/dev/usb/lp0".
    if (QDir::isAbsolutePath(text) && text.startsWith(QLatin1Char('/'))) {
        return DirectPrinterTarget{.devicePath = QDir::cleanPath(text), .host = {}, .port = 0};
    }

    QString host = text;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        // [IPv6] or [IPv6]:PORT
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // Refuses a missing "]" (index -1) and the empty "[]" (index 1).
        if (close < 2) {
            return std::nullopt;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            // Anything after "]" other than ":PORT" is refused, such as "[::1]9100".
            if (!rest.startsWith(QLatin1Char(':'))) {
                return std::nullopt;
            }
            port = rest.mid(1);
        }
        static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
        if (!ipv6.match(host).hasMatch()) {
            return std::nullopt;
        }
    } else {
        // Splits at the last colon; an unbracketed IPv6 address keeps colons in its host part and
        // fails isHostName.
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = text.left(colon);
            port = text.mid(colon + 1);
        }
        if (!isHostName(host)) {
            return std::nullopt;
        }
    }
    DirectPrinterTarget target{.devicePath = {}, .host = host, .port = DirectPrinter::kDefaultPort};
    // A null port means no colon was seen and 9100 stays. "host:" or "[::1]:" leaves an empty but
    // non-null port, which portFrom refuses.
    if (!port.isNull()) {
        const std::optional<quint16> number = portFrom(port);
        if (!number) {
            return std::nullopt;
        }
        target.port = *number;
    }
    return target;
}

std::optional<QString> problemWith(const DirectPrinter &printer, const QStringList &takenNames)
{
    // The checks run in this order, and the first one that fails gives the message.
    const QString name = folded(printer.name);
    if (name.isEmpty()) {
        return QStringLiteral("اكتب اسماً للطابعة");
    }
    for (const QString &taken : takenNames) {
        if (folded(taken) == name) {
            return QStringLiteral("يوجد طابعة بهذا الاسم، اختر اسماً آخر");
        }
    }
    if (printer.address.trimmed().isEmpty()) {
        return QStringLiteral("اكتب عنوان الطابعة (مثال: 192.168.1.50:9100) أو مسار الجهاز (مثال: "
                              "/dev/usb/lp0)");
    }
    if (!parseAddress(printer.address)) {
        return QStringLiteral("العنوان غير صحيح: اكتب IP:المنفذ (مثال: 192.168.1.50:9100) أو مساراً "
                              "يبدأ بـ / (مثال: /dev/usb/lp0)");
    }
    if (printer.paperDots != DirectPrinter::kWideDots &&
        printer.paperDots != DirectPrinter::kNarrowDots) {
        return QStringLiteral("عرض الورق يجب أن يكون 80 أو 58 ملم");
    }
    return std::nullopt;
}

QList<DirectPrinter> fromJson(const QString &text)
{
    QList<DirectPrinter> printers;
    // Text that does not parse yields a null document whose array is empty, so the result is an
    // empty list; non-object elements read as empty objects and are dropped for lacking a name.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    for (const QJsonValue &element : document.array()) {
        const QJsonObject entry = element.toObject();
        DirectPrinter printer{
            .name = entry.value(QLatin1String("name")).toString(),
            .address = entry.value(QLatin1String("address")).toString(),
            .paperDots = entry.value(QLatin1String("paperMm")).toInt(80) == 58
                             ? DirectPrinter::kNarrowDots
                             : DirectPrinter::kWideDots,
            .cut = entry.value(QLatin1String("cut")).toBool(true),
            .openDrawer = entry.value(QLatin1String("drawer")).toBool(false),
        };
        if (!printer.name.trimmed().isEmpty() && !printer.address.trimmed().isEmpty()) {
            printers.append(printer);
        }
    }
    return printers;
}

QString toJson(const QList<DirectPrinter> &printers)
{
    QJsonArray array;
    for (const DirectPrinter &printer : printers) {
        array.append(QJsonObject{
            {QStringLiteral("name"), printer.name},
            {QStringLiteral("address"), printer.address},
            {QStringLiteral("paperMm"), printer.paperDots == DirectPrinter::kNarrowDots ? 58 : 80},
            {QStringLiteral("cut"), printer.cut},
            {QStringLiteral("drawer"), printer.openDrawer},
        });
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<DirectPrinter> drawerPrinter(const QList<DirectPrinter> &printers)
{
    for (const DirectPrinter &printer : printers) {
        if (printer.openDrawer) {
            return printer;
        }
    }
    return std::nullopt;
}

std::optional<DirectPrinter> named(const QList<DirectPrinter> &printers, const QString &name)
{
    const QString wanted = folded(name);
    for (const DirectPrinter &printer : printers) {
        if (folded(printer.name) == wanted) {
            return printer;
        }
    }
    return std::nullopt;
}

} // namespace DirectPrinters
