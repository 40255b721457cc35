#include "ui/QtTranslations.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

bool isArabic(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Arabic; });
}

// The toolkit's own texts that a cashier meets: the text fields' context menu, the print dialog a
// reprint opens and the file dialog the logo picker opens.
TEST(QtTranslationsTest, TheToolkitsOwnDialogsAndMenusReadArabic)
{
    ASSERT_TRUE(QtTranslations::installArabic(*qApp));

    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            texts.append(action->text());
        }
    }
    ASSERT_FALSE(texts.isEmpty());
    for (const QString &text : texts) {
        EXPECT_TRUE(isArabic(text)) << text.toStdString();
    }

    QPrinter printer;
    QPrintDialog print(&printer);
    EXPECT_TRUE(isArabic(print.windowTitle())) << print.windowTitle().toStdString();

    QFileDialog files(nullptr, QString(), QString(), QStringLiteral("*.png"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_TRUE(isArabic(files.labelText(QFileDialog::Accept)))
        << files.labelText(QFileDialog::Accept).toStdString();
    EXPECT_TRUE(isArabic(files.labelText(QFileDialog::Reject)));

    // The toolkit's translation names its own direction, and the application's stays right to
    // left.
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
}

} // namespace
