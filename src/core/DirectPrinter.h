#pragma once

#include <QList>
#include <QString>

#include <optional>

// A receipt printer that the till drives itself, without a driver of the operating system: an
// ESC/POS thermal printer on the network (raw TCP, port 9100 style) or behind a device file.
struct DirectPrinter
{
    static constexpr int kWideDots = 576;   // 80 mm paper
    static constexpr int kNarrowDots = 384; // 58 mm paper
    static constexpr quint16 kDefaultPort = 9100;

    QString name;
    // "HOST:PORT", "HOST" (port 9100), "[IPv6]:PORT", or the path of a device file.
    QString address;
    int paperDots = kWideDots;
    bool cut = true;
    bool openDrawer = false;

    bool operator==(const DirectPrinter &) const = default;
};

// Where a direct printer's bytes go.
struct DirectPrinterTarget
{
    QString devicePath; // set for a device file
    QString host;       // else the network address
    quint16 port = DirectPrinter::kDefaultPort;
};

namespace DirectPrinters {

// The address read as a target; nothing when it is neither a usable host and port nor an
// absolute device path.
std::optional<DirectPrinterTarget> parseAddress(const QString &address);

// Why the entry cannot be kept (an Arabic text for the settings form), or nothing when it can.
// `takenNames` are the names of the other printers, compared trimmed and in any letter case.
std::optional<QString> problemWith(const DirectPrinter &printer, const QStringList &takenNames);

// The stored JSON text: an array of objects with "name", "address", "paperMm" (80 or 58), "cut"
// and "drawer". Entries without a name or an address are skipped; unreadable text gives none.
QList<DirectPrinter> fromJson(const QString &text);
QString toJson(const QList<DirectPrinter> &printers);

// The first printer that opens the cash drawer, if any.
std::optional<DirectPrinter> drawerPrinter(const QList<DirectPrinter> &printers);

// The printer of that name, compared trimmed and in any letter case.
std::optional<DirectPrinter> named(const QList<DirectPrinter> &printers, const QString &name);

} // namespace DirectPrinters
