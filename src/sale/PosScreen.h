#pragma once

#include "ui/Screen.h"

#include <QJsonObject>
#include <QPointer>

class CartList;
class CheckoutPanel;
class PosHeader;
class PosScreenState;
class ProductBrowser;
class QStackedLayout;
class SearchBar;

// The cashier's working screen: header, search bar, cart and product browser on two thirds of
// the width, the checkout panel on the other third. It draws its state and hands every action to
// it; while the state loads, only a spinner shows.
class PosScreen : public Screen
{
    Q_OBJECT

public:
    explicit PosScreen(QWidget *parent = nullptr);
    ~PosScreen() override;

    PosScreenState *state() const { return m_state; }
    void focusInitial() override;

    // The regions as drawn now (null while loading); tests reach widgets through them.
    SearchBar *searchBar() const { return m_searchBar; }
    CheckoutPanel *checkoutPanel() const { return m_checkout; }

private:
    void render();
    void build();
    void focusSearch();
    void addShortcuts();
    // True while the screen's own keys may act: it is the current screen, loaded, and no dialog
    // is open over it.
    bool takesKeys() const;
    void showOptionsDialog(const QJsonObject &product, int defaultQty);
    void openReports();
    void openSettings();

    PosScreenState *m_state;
    QStackedLayout *m_pages;
    QWidget *m_loadingPage;
    QPointer<QWidget> m_content;
    double m_builtZoom = 0;
    PosHeader *m_header = nullptr;
    SearchBar *m_searchBar = nullptr;
    CartList *m_cart = nullptr;
    ProductBrowser *m_browser = nullptr;
    CheckoutPanel *m_checkout = nullptr;
};
