/*
 * Draws small key caps on buttons and maps key presses to the buttons that carry a bound key. bind
 * stores the key in a dynamic property on the button; buttonFor finds it again by scanning a root
 * widget's child buttons for that property. show parents a cap label to its host and attaches a
 * CapPlacer, which repositions the cap on every resize or direction change. keyOf normalises a key
 * event before lookup, and claimShortcut and press are called from a dialog's event() and
 * keyPressEvent() to claim and then click.
 */
#include "sale/KeyCaps.h"

#include "ui/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

namespace KeyCaps {

namespace {
// Dynamic property name that bind writes and buttonFor reads; the two must agree.
const char *const kKeyProperty = "shortcutKey";

// Keeps a cap at its host's end side whenever the host changes size. Beside a button's text it
// also keeps the text clear of the cap: centred while the button leaves the cap's room on both
// sides of it, else moved toward the start side (a narrow button at a large zoom).
class CapPlacer : public QObject
{
public:
    // Parented to the cap, so the placer and its event filter go away with the cap. Only a
    // non-empty QPushButton whose cap is not top-aligned gets its text padding managed.
    CapPlacer(QLabel *cap, QWidget *host, int margin, Qt::Alignment vertical)
        : QObject(cap), m_cap(cap), m_host(host), m_margin(margin), m_vertical(vertical)
    {
        auto *button = qobject_cast<QPushButton *>(host);
        if (button && !button->text().isEmpty() && !vertical.testFlag(Qt::AlignTop)) {
            m_button = button;
            // The button's own style sheet, kept so fitText appends its padding to it each time
            // instead of piling paddings onto earlier ones.
            m_baseStyle = button->styleSheet();
        }
        host->installEventFilter(this);
        place();
    }

    void place()
    {
        // Polishing and adjustSize first make size() reflect the cap's style sheet and font before
        // it is used to position the cap.
        m_cap->ensurePolished();
        m_cap->adjustSize();
        const QSize size = m_cap->size();
        // The end side is the left edge for right-to-left hosts and the right edge otherwise,
        // `m_margin` in from it.
        const int x =
            m_host->isRightToLeft() ? m_margin : m_host->width() - m_margin - size.width();
        const int y =
            m_vertical.testFlag(Qt::AlignTop) ? m_margin : (m_host->height() - size.height()) / 2;
        m_cap->move(x, y);
        // Keeps the cap above the host's other children, such as an icon or label laid out inside
        // it.
        m_cap->raise();
        fitText();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_host &&
            (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)) {
            place();
        }
        // Never consumes the event, so the host still handles its own resize.
        return false;
    }

private:
    void fitText()
    {
        if (!m_button) {
            return;
        }
        // Example: margin 6 and a cap 30 wide give room 42. A button 200 wide with text 100 wide
        // has 200 − 84 = 116 ≥ 100, so both paddings are 42 and the text stays centred. At width
        // 150, 66 < 100, so the start padding drops to 6 and the text shifts toward the start
        // side.
        const int room = 2 * m_margin + m_cap->width();
        const int text = QFontMetrics(m_button->font()).horizontalAdvance(m_button->text());
        const int start = m_button->width() - 2 * room >= text ? room : m_margin;
        // setStyleSheet re-polishes the button, so it is only called when the start padding
        // actually changes, not on every resize.
        if (start == m_start) {
            return;
        }
        m_start = start;
        // Style sheet paddings follow the direction: "right" is the end side right to left too.
        m_button->setStyleSheet(
            m_baseStyle + QStringLiteral("QPushButton { padding-left: %1px; padding-right: %2px; }")
                              .arg(start)
                              .arg(room));
    }

    QLabel *m_cap;
    QWidget *m_host;
    int m_margin;
    Qt::Alignment m_vertical;
    QPushButton *m_button = nullptr;
    QString m_baseStyle;
    int m_start = -1;
};
} // namespace

QString text(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Key_Return and Key_Enter show the same cap, matching keyOf, which folds Enter into
        // Return.
        return QStringLiteral("Enter");
    case Qt::Key_Escape:
        return QStringLiteral("Esc");
    case Qt::Key_Minus:
        return QStringLiteral("−");
    default:
        // PortableText gives the same key names whatever the system language.
        return QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

QLabel *cap(const QString &text, const Zoom &zoom)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("keyCap"));
    // Taps fall through the cap to the button underneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    // Key names read left to right whatever the screen's direction.
    label->setLayoutDirection(Qt::LeftToRight);
    label->setFont(zoom.font(11, QFont::Bold));
    // A pale key with a deeper lower edge, readable on white and on the filled buttons alike.
    label->setStyleSheet(QStringLiteral("QLabel#keyCap { color: %1; background: %2;"
                                        " border: 1px solid %3; border-bottom-width: 2px;"
                                        " border-radius: %4px; padding: 0px %5px; }")
                             .arg(Theme::textGrey.name(),
                                  Theme::keyCapBackground.name(QColor::HexArgb),
                                  Theme::border.name())
                             .arg(zoom(4))
                             .arg(zoom(4)));
    // Keeps single-character caps at least this wide so a cap never looks narrower than it is
    // tall.
    label->setMinimumWidth(zoom(18));
    return label;
}

QLabel *show(QWidget *host, const QString &text, const Zoom &zoom, Qt::Alignment vertical)
{
    QLabel *label = cap(text, zoom);
    // The cap becomes an overlay child of the host, outside any layout; CapPlacer positions it. A
    // widget given a new parent is hidden, hence the explicit show().
    label->setParent(host);
    new CapPlacer(label, host, zoom(6), vertical);
    label->show();
    return label;
}

void bind(QAbstractButton *button, int key)
{
    // Storing the key is all binding does; a later call with another key replaces it.
    button->setProperty(kKeyProperty, key);
}

QLabel *attach(QAbstractButton *button, int key, const Zoom &zoom, Qt::Alignment vertical)
{
    bind(button, key);
    return show(button, text(key), zoom, vertical);
}

int keyOf(const QKeyEvent *event)
{
    // Shift is not among these, so keys typed with Shift, such as +, still match their bound
    // buttons.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return Qt::Key_unknown;
    }
    const int key = event->key();
    // Keypad digits arrive as Key_0 to Key_9 with only the keypad modifier, so they pass through
    // unchanged.
    if (key == Qt::Key_Enter) {
        return Qt::Key_Return;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return key;
    }
    // An Arabic or Persian keyboard sends its own digits (٣, ۳) under their own key codes.
    const QString typed = event->text();
    if (typed.size() == 1 && typed.front().isDigit()) {
        const int digit = typed.front().digitValue();
        // Guards against a character counted as a digit whose digit value is outside 0 to 9.
        if (digit >= 0 && digit <= 9) {
            return Qt::Key_0 + digit;
        }
    }
    return key;
}

QAbstractButton *buttonFor(const QWidget *root, int key)
{
    // Key_unknown is what keyOf returns for Ctrl, Alt or Meta combinations, so such presses never
    // match a button.
    if (key == Qt::Key_unknown) {
        return nullptr;
    }
    const auto buttons = root->findChildren<QAbstractButton *>();
    // The first matching button in findChildren order wins when two buttons share a key.
    for (QAbstractButton *button : buttons) {
        const QVariant bound = button->property(kKeyProperty);
        if (bound.isValid() && bound.toInt() == key && button->isEnabled() &&
            button->isVisibleTo(root)) {
            return button;
        }
    }
    return nullptr;
}

bool claimShortcut(const QWidget *root, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride ||
        !buttonFor(root, keyOf(static_cast<const QKeyEvent *>(event)))) {
        return false;
    }
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // firing a shortcut that another widget holds.
    event->accept();
    return true;
}

bool press(QWidget *root, const QKeyEvent *event)
{
    QAbstractButton *button = buttonFor(root, keyOf(event));
    if (!button) {
        return false;
    }
    // A repeating key is still reported as handled, so it does not fall through to other widgets,
    // but it clicks only once.
    if (!event->isAutoRepeat()) {
        button->click();
    }
    return true;
}

} // namespace KeyCaps
