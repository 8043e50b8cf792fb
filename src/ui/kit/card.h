#pragma once

// The framed, rounded boxes of the dashboard-like pages: the bare frame, a card with a title row
// over the caller's body, and a card that shows one figure.

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <optional>

namespace velmo::ui::kit {

// The empty frame: a column on `group_box.background` with the large radius, a 1 px border and
// 1 rem padding. The caller sets the gap and adds the children to `column()`.
class CardFrame : public QFrame {
    Q_OBJECT

  public:
    explicit CardFrame(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

  private:
    void restyle();
    QVBoxLayout* column_;
};

CardFrame* card_frame(QWidget* parent = nullptr);

// A label that keeps one line and ends with "…" when its text does not fit.
class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);
    void set_full_text(QString text);
    const QString& full_text() const { return full_; }
    // What shows instead where the full text does not fit, the full one then in the tooltip;
    // empty: the full text is cut.
    void set_short_text(QString text);
    // The text as shown at the current width.
    QString shown_text() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool fits() const;
    void show_tooltip();
    QString full_;
    QString short_;
};

// A card's title with the smaller line beside it, 0.5 rem apart on one text baseline: the
// title at 0.875 rem and weight 600, never cut; the line, when given, at 0.75 rem in the muted
// colour, cut with "…". The caller puts `row` where the header goes.
struct TitleLine {
    QLayout* row = nullptr;
    QLabel* title = nullptr;
    ElidedLabel* subtitle = nullptr;  // null without one
};
TitleLine title_line(const QString& title, std::optional<QString> subtitle);

class StatCard : public CardFrame {
    Q_OBJECT

  public:
    StatCard(const QString& title, std::optional<QString> subtitle, QWidget* body,
             QWidget* parent = nullptr);
    QLabel* title_label() const { return title_; }
    ElidedLabel* subtitle_label() const { return subtitle_; }  // null without a subtitle
    QWidget* body() const { return body_; }

  private:
    QLabel* title_;
    ElidedLabel* subtitle_ = nullptr;
    QWidget* body_;
};

StatCard* stat_card(const QString& title, std::optional<QString> subtitle, QWidget* body,
                    QWidget* parent = nullptr);

// Cards of one row share its width equally, whatever their values.
class MetricCard : public CardFrame {
    Q_OBJECT

  public:
    MetricCard(const QString& label, QString value, std::optional<QString> detail,
               QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    ElidedLabel* value() const { return value_; }
    ElidedLabel* detail() const { return detail_; }  // null without a detail
    // From now on the card is never narrower than its whole value at its current font, nor than
    // `least_rem`: a row too narrow for every value then scrolls or wraps instead of cutting one.
    void keep_value_whole(double least_rem = 0);
    // A card kept whole never asks for more than `px` (0: no bound) beyond its least width: in a
    // page narrower than its value the value is cut rather than the page scrolling sideways.
    void set_widest(int px);

  protected:
    bool event(QEvent* event) override;

  private:
    void fit_value();
    QLabel* label_;
    ElidedLabel* value_;
    ElidedLabel* detail_ = nullptr;
    bool value_whole_ = false;
    double least_rem_ = 0;
    int widest_ = 0;
};

MetricCard* metric_card(const QString& label, QString value, std::optional<QString> detail,
                        QWidget* parent = nullptr);

}  // namespace velmo::ui::kit
