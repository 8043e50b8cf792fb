#pragma once

// The bar of a run's statement results: one tab per result, possibly thousands after a long
// script. A tab bar lays every tab out again on each tab it gains, asking each one's size, so
// each tab's sizes are kept with the text and icon they were measured for until the font, style
// or tab form changes.

#include <QSize>
#include <QTabBar>
#include <vector>

namespace velmo::ui::content::query_tab {

class ResultTabBar : public QTabBar {
  public:
    explicit ResultTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}

  protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void changeEvent(QEvent* event) override;

  private:
    // What every kept size depends on besides the tab's text and icon. The icon size is the
    // style's (nobody sets one here), so a style change covers it; asking for it costs a style
    // look-up per tab.
    struct Form {
        int shape = 0;
        int elide = 0;
        bool document = false;
        bool operator==(const Form&) const = default;
    };
    struct Kept {
        QString text;
        bool icon = false;
        QSize size;  // empty: not measured yet
    };
    // The tab's size (or least size), asked of the bar again only when its text or icon changed.
    QSize kept(int index, bool minimum) const;
    void check_form() const;

    mutable Form form_;
    mutable std::vector<Kept> sizes_;    // by tab
    mutable std::vector<Kept> minimum_;  // by tab
};

}  // namespace velmo::ui::content::query_tab
