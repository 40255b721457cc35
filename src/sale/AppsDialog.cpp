/*
 * Shows a modal panel of delivery-app tiles, one per record in the state's delivery apps, with a
 * close button, a cancel button and a message when the list is empty. AppsDialog::show builds an
 * AppsPanel and waits on PosWidgets::openDialog until the panel closes. Tapping a tile calls
 * pickApp on the state and finishes the dialog with true. The close and cancel buttons, and a tap
 * outside, finish it with no pick. The tiles sit in a FlowLayout inside a TileScroll, which asks
 * for their full height so a long list scrolls instead of being squeezed.
 */
#include "sale/AppsDialog.h"

#include "sale/PosScreenState.h"
#include "sale/PosWidgets.h"
#include "sale/Zoom.h"
#include "ui/ElidedLabel.h"
#include "ui/FlowLayout.h"
#include "ui/Icons.h"
#include "ui/NetworkImage.h"
#include "ui/OverlayDialog.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("اختيار تطبيق التوصيل");
const QString kSubtitle = QStringLiteral("حدد التطبيق المطلوب لربط الطلب به");
const QString kEmpty = QStringLiteral("لا توجد تطبيقات توصيل مسجلة في النظام");
const QString kCancel = QStringLiteral("إلغاء");

constexpr int kWidth = 520;
constexpr int kMargin = 24;
constexpr int kTileWidth = 110;
constexpr int kTileHeight = 115;
constexpr int kTileGap = 14;
constexpr int kPictureSize = 48;

// The app's picture: a file on this computer, else a web address, else the delivery symbol.
QWidget *appPicture(const QString &image)
{
    // A non-empty path that exists on disk wins, even if it also begins with "http". An empty
    // string fails both tests and gets the symbol.
    if (!image.isEmpty() && QFileInfo::exists(image)) {
        auto *picture = new NetworkImage(NetworkImage::Fit::Contain);
        picture->setObjectName(QStringLiteral("appImage"));
        picture->setLocalFile(image);
        picture->setFixedSize(kPictureSize, kPictureSize);
        return picture;
    }
    // Only reached when no local file exists. Any text starting with "http", "https" included, is
    // loaded as a web address.
    if (image.startsWith(QLatin1String("http"))) {
        auto *picture = new NetworkImage(NetworkImage::Fit::Contain);
        picture->setObjectName(QStringLiteral("appImage"));
        picture->setUrl(image);
        picture->setFixedSize(kPictureSize, kPictureSize);
        return picture;
    }
    // The symbol is drawn at a fixed 40 pixels, not zoomed, inside the 48-pixel box.
    auto *symbol = Widgets::symbol(QStringLiteral("delivery_dining"), Theme::accent, 40);
    symbol->setObjectName(QStringLiteral("appSymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setFixedSize(kPictureSize, kPictureSize);
    return symbol;
}

// One delivery app: a tap picks it.
class AppTile : public QAbstractButton
{
public:
    // The name comes from the record's "name" field. A missing field reads as an empty string,
    // which the tile shows blank. `chosen` is fixed for the tile's life, because a pick closes the
    // dialog.
    AppTile(const QJsonObject &app, bool chosen, const Zoom &z) : m_chosen(chosen)
    {
        const QString name = app.value(QLatin1String("name")).toString();
        setObjectName(QStringLiteral("appTile"));
        setProperty("appName", name);
        setProperty("chosen", chosen);
        setCursor(Qt::PointingHandCursor);
        // TabFocus lets the keyboard reach the tile, while a mouse click does not move focus to
        // it.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(kTileWidth, kTileHeight);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 12, 8, 10);
        column->setSpacing(8);
        QWidget *picture = appPicture(app.value(QLatin1String("image")).toString());
        // The children ignore the mouse, so every click on the tile reaches the button and emits
        // clicked.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(picture, 0, Qt::AlignHCenter);

        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(4);
        nameRow->addStretch();
        auto *label = new ElidedLabel;
        label->setObjectName(QStringLiteral("appName"));
        label->setFont(z.font(13, QFont::Bold));
        label->setColor(chosen ? Theme::accent : Theme::textDark);
        label->setMaximumLines(1);
        label->setAlignment(Qt::AlignCenter);
        label->setText(name);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        nameRow->addWidget(label, 1);
        // Only the chosen tile gets the check mark, beside its name.
        if (chosen) {
            auto *mark = Widgets::symbol(QStringLiteral("check_circle"), Theme::accent, z(14));
            mark->setObjectName(QStringLiteral("appChosenMark"));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            nameRow->addWidget(mark, 0, Qt::AlignVCenter);
        }
        nameRow->addStretch();
        column->addLayout(nameRow);
        column->addStretch();
    }

protected:
    // QAbstractButton has no painting of its own, so the tile draws its rounded choice box (radius
    // 12) here. The child picture and label then paint over it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        PosWidgets::paintChoiceBox(painter, rect(), m_chosen, Theme::divider, Theme::accentSoft,
                                   12);
    }

private:
    bool m_chosen;
};

// Asks for the whole height of the tiles, so that a long list scrolls inside the window
// instead of being squeezed.
class TileScroll : public QScrollArea
{
public:
    // The preferred height is whatever the tile widget needs at the fixed content width. With no
    // widget set, it is 0.
    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        const int height = content ? content->heightForWidth(contentWidth()) : 0;
        return {contentWidth(), height};
    }
    // The minimum is one tile row, so the dialog can shrink to a single scrolling row.
    QSize minimumSizeHint() const override { return {contentWidth(), kTileHeight}; }

private:
    // The content width is 520 − 2 × 24 = 472. With 110-pixel tiles and 14-pixel gaps, four tiles
    // would need 482, so the flow fits three per row (358).
    static int contentWidth() { return kWidth - 2 * kMargin; }
};

class AppsPanel : public QFrame
{
public:
    AppsPanel(PosScreenState *state, const Zoom &z);

private:
    QWidget *buildTiles(PosScreenState *state, const Zoom &z);
    void pick(const QString &name);

    // A QPointer, so a pick made after the state is destroyed only closes the dialog.
    QPointer<PosScreenState> m_state;
};

AppsPanel::AppsPanel(PosScreenState *state, const Zoom &z) : m_state(state)
{
    setObjectName(QStringLiteral("appsDialog"));
    setProperty("surface", QStringLiteral("card"));
    setFixedWidth(kWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(Widgets::symbol(QStringLiteral("two_wheeler"), Theme::accent, z(30)), 0,
                        Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = Widgets::label(kTitle, z.font(18, QFont::Bold), Theme::textDark);
    titles->addWidget(title);
    auto *subtitle = Widgets::label(kSubtitle, z.font(13), Theme::textGrey);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("appsClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(QStringLiteral("close"), Theme::textGrey));
    close->setIconSize(QSize(24, 24));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    // Unlike pick, this passes no second argument to finish, so the dialog ends without a choice.
    connect(close, &QToolButton::clicked, this, [this] { OverlayDialog::finish(this); });
    titleRow->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(titleRow);
    column->addSpacing(20);

    // The empty test reads the state passed in, so the message replaces the tiles and nothing can
    // be picked.
    if (state->deliveryApps().isEmpty()) {
        auto *empty = new QLabel(kEmpty);
        empty->setObjectName(QStringLiteral("appsEmpty"));
        empty->setFont(z.font(14));
        empty->setStyleSheet(
            QStringLiteral("color: %1; padding: 24px 0;").arg(Theme::textGrey.name()));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        column->addWidget(empty);
    } else {
        // A stretch of 1 lets the tile area take the height left over by the title and the cancel
        // button.
        column->addWidget(buildTiles(state, z), 1);
    }
    column->addSpacing(20);

    auto *cancel = PosWidgets::filledButton(kCancel, Theme::neutralSoft, Theme::textDark, z);
    cancel->setObjectName(QStringLiteral("appsCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { OverlayDialog::finish(this); });
    column->addWidget(cancel);
}

QWidget *AppsPanel::buildTiles(PosScreenState *state, const Zoom &z)
{
    auto *tiles = new QWidget;
    tiles->setObjectName(QStringLiteral("appTiles"));
    auto *flow = new FlowLayout(tiles, kTileGap, kTileGap);
    // A tile is marked only when the order type is apps and its name equals the state's app name.
    // Under another order type, no tile is marked even if an app name is still stored. Two apps
    // with the same name are both marked, and both pick that name.
    const bool appsChosen = state->orderType() == PosScreenState::kApps;
    for (const QJsonObject &app : state->deliveryApps()) {
        const QString name = app.value(QLatin1String("name")).toString();
        auto *tile = new AppTile(app, appsChosen && state->appName() == name, z);
        // The name is captured by value, so each tile's lambda keeps its own app.
        connect(tile, &QAbstractButton::clicked, this, [this, name] { pick(name); });
        flow->addWidget(tile);
    }

    auto *scroll = new TileScroll;
    scroll->setObjectName(QStringLiteral("appsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget takes the viewport's width. With no horizontal scroll bar, the flow wraps
    // into rows and only scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(tiles);
    // The tiles sit on the dialog's white, not on a filled page.
    tiles->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The state is updated before finish, so it already holds the app when the dialog closes and the
// awaiting caller resumes.
void AppsPanel::pick(const QString &name)
{
    if (m_state) {
        m_state->pickApp(name);
    }
    OverlayDialog::finish(this, true);
}
} // namespace

QCoro::Task<> AppsDialog::show(QWidget *anchor, PosScreenState *state)
{
    // A missing anchor or state ends the task at once without showing anything.
    if (!anchor || !state) {
        co_return;
    }
    auto *panel = new AppsPanel(state, Zoom{state->zoom()});
    auto opening =
        PosWidgets::openDialog(anchor, state, panel, OverlayDialog::Dismiss::OnTapOutside, 0);
    // The task completes only when the opened dialog has closed.
    co_await std::move(opening);
}
