/*
 * Checks the DirectPrinters helpers: parseAddress turns typed text into a DirectPrinterTarget
 * holding either a device path or a host and port, or nothing when the text is refused. A printer
 * list survives a toJson and fromJson round trip. drawerPrinter and named look printers up in a
 * list.
 */
#include "core/DirectPrinter.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase
{
    const char *text;
    const char *device; // empty: a network address
    const char *host;
    quint16 port;
};

class DirectPrinterAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(DirectPrinterAddress, readsAsTyped)
{
    const AddressCase &c = GetParam();
    const std::optional<DirectPrinterTarget> target =
        DirectPrinters::parseAddress(QString::fromUtf8(c.text));
    ASSERT_TRUE(target) << c.text;
    EXPECT_EQ(target->devicePath, QString::fromUtf8(c.device));
    EXPECT_EQ(target->host, QString::fromUtf8(c.host));
    // Device paths leave the port unset, so the port is compared only for network addresses.
    if (*c.host != '\0') {
        EXPECT_EQ(target->port, c.port);
    }
}

// A missing port becomes 9100 and surrounding spaces are trimmed. IPv6 hosts lose their brackets.
// A device path is normalised, so "usb/../usb" collapses to "usb".
INSTANTIATE_TEST_SUITE_P(
    Addresses, DirectPrinterAddress,
    ::testing::Values(AddressCase{"192.168.1.50:9100", "", "192.168.1.50", 9100},
                      AddressCase{" 192.168.1.50 ", "", "192.168.1.50", 9100},
                      AddressCase{"printer.shop.lan:9101", "", "printer.shop.lan", 9101},
                      AddressCase{"[fe80::1]:9100", "", "fe80::1", 9100},
                      AddressCase{"[::1]", "", "::1", 9100},
                      AddressCase{"/dev/usb/lp0", "/dev/usb/lp0", "", 0},
                      AddressCase{"/dev/usb/../usb/lp1", "/dev/usb/lp1", "", 0}));

TEST(DirectPrinterAddresses, thatMeanNothingAreRefused)
{
    // These are refused: blank text, an empty, zero, over-65535 or non-numeric port, inner spaces,
    // a path without a leading slash, a broken or unclosed bracket, a host starting with a dash,
    // and an unbracketed IPv6 address with a port.
    for (const char *text :
         {"", "   ", "192.168.1.50:", "192.168.1.50:0", "192.168.1.50:65536", "host:port",
          "two words", "dev/usb/lp0", "[::1", "[::1]9100", "-host:9100", "::1:9100"}) {
        EXPECT_FALSE(DirectPrinters::parseAddress(QString::fromUtf8(text))) << text;
    }
}

TEST(DirectPrinterList, survivesTheStoreAndSkipsWhatCannotPrint)
{
    const QList<DirectPrinter> printers{
        {.name = QStringLiteral("طابعة الكاونتر"),
         .address = QStringLiteral("10.0.0.5"),
         .paperDots = DirectPrinter::kNarrowDots,
         .cut = false,
         .openDrawer = true},
        {.name = QStringLiteral("Kitchen"),
         .address = QStringLiteral("/dev/usb/lp0"),
         .paperDots = DirectPrinter::kWideDots,
         .cut = true,
         .openDrawer = false},
    };
    EXPECT_EQ(DirectPrinters::fromJson(DirectPrinters::toJson(printers)), printers);

    // Unreadable text is no printers; an entry without a name or an address is left out.
    EXPECT_TRUE(DirectPrinters::fromJson(QStringLiteral("not json")).isEmpty());
    // The empty address, the blank name and the bare number are dropped. B states no cut or drawer
    // setting, and despite its paperMm of 57 it reads back with wide paper, cutting on and the
    // drawer off.
    const QList<DirectPrinter> read = DirectPrinters::fromJson(QStringLiteral(
        R"([{"name": "A", "address": ""}, {"name": " ", "address": "10.0.0.1"}, 7,
            {"name": "B", "address": "10.0.0.2", "paperMm": 57}])"));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().name, QStringLiteral("B"));
    EXPECT_EQ(read.first().paperDots, DirectPrinter::kWideDots);
    EXPECT_TRUE(read.first().cut);
    EXPECT_FALSE(read.first().openDrawer);

    // The drawer printer is the one with openDrawer set. named ignores surrounding spaces and
    // letter case, and gives nothing for an unknown name.
    EXPECT_EQ(DirectPrinters::drawerPrinter(printers)->name, QStringLiteral("طابعة الكاونتر"));
    EXPECT_EQ(DirectPrinters::named(printers, QStringLiteral(" kitchen "))->address,
              QStringLiteral("/dev/usb/lp0"));
    EXPECT_FALSE(DirectPrinters::named(printers, QStringLiteral("Bar")));
}

} // namespace
