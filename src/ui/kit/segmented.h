#pragma once

// A strip of mutually exclusive options in one rounded, bordered bar; the chosen option is raised
// (its own background, a soft shadow, medium weight). The strip keeps no choice of its own: a click
// on an enabled option whose value differs from `current` calls the change handler, and the caller
// builds the strip again with its new value.
// From the keyboard the strip is one Tab stop, on its chosen option: the arrows, Home and End move
// the choice over the enabled options, Space or Enter chooses the one with the focus.

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmo::ui::kit {

class IconLabel;

template <typename T>
struct SegmentOption {
    QString label;
    std::optional<QString> disabled_reason;  // present: disabled, the reason is its tooltip
    std::optional<QColor> accent;            // used only while chosen, unless `keeps_look`
    std::optional<QString> icon;             // drawn only while chosen, unless `keeps_look`
    T value{};
    // For options that differ in kind, not only in name: the icon shows in the accent colour also
    // while unchosen, and a disabled option is drawn greyed, so it cannot pass for an enabled one.
    bool keeps_look = false;
};

// One option as drawn: its texts and whether it is the chosen one.
struct SegmentSpec {
    QString label;
    std::optional<QString> disabled_reason;
    std::optional<QColor> accent;
    std::optional<QString> icon;
    bool chosen = false;
    bool keeps_look = false;
};

struct SegmentLook {
    QColor text;
    std::optional<QColor> background;
    bool shadow = false;
    double shadow_alpha = 0;
    int font_weight = 400;
    bool clickable = false;     // pointing-hand cursor and a click handler
    bool hover_strong = false;  // text becomes `foreground` under the pointer
    bool shows_icon = false;
    std::optional<QColor> icon_colour;  // none: the text colour
    double opacity = 1.0;               // below 1: greyed
};

// The look of one option in the active theme.
SegmentLook segment_look(const SegmentSpec& spec);

class SegmentButton : public QWidget {
    Q_OBJECT

  public:
    explicit SegmentButton(QWidget* parent = nullptr);
    void apply(const SegmentSpec& spec, bool compact, std::function<void()> on_click);
    const SegmentSpec& spec() const { return spec_; }
    const SegmentLook& look() const { return look_; }
    bool hovered() const { return hovered_; }
    // The label as drawn at the current width: whole, cut at its end, or none where the option
    // folds to its icon.
    QString shown_label() const;
    // A compact option that is not chosen may fold to its icon, its label then its tooltip,
    // where the strip is given less than it asks for; taken in at the next apply.
    void set_may_fold(bool may_fold);
    bool folded() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Chooses this option as a click would; nothing for a disabled one.
    void choose();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    qreal label_start() const;  // where the icon, or else the label, begins
    bool can_fold() const;
    void fit_tooltip();

    SegmentSpec spec_;
    SegmentLook look_;
    bool compact_ = false;
    bool may_fold_ = false;
    bool hovered_ = false;
    std::function<void()> on_click_;
};

class SegmentedStrip : public QFrame {
    Q_OBJECT

  public:
    explicit SegmentedStrip(QWidget* parent = nullptr);

    // Builds the strip from the caller's state; call again whenever that state changes.
    template <typename T>
    void build(const QString& id, std::vector<SegmentOption<T>> options, const T& current,
               std::function<void(const T&)> on_change, bool compact);

    // Keeps the strip `rem` wide, or wider where its options need more to read whole, as the
    // text size and the options change.
    void set_fixed_rem_width(double rem);
    // Asks to be `rem` wide, or as wide as its options read whole, and gives way down to that
    // where the row holding it is short.
    void set_preferred_rem_width(double rem);
    QSize sizeHint() const override;
    // The width at which every option, in an equal share, reads whole.
    int whole_width() const;
    // A compact strip given less than it asks for folds its unchosen options to their icons.
    void set_folds_when_short(bool folds);
    // Never laid out narrower than its options read whole, where what holds it scrolls instead.
    void set_reads_whole(bool whole);

    int count() const { return static_cast<int>(buttons_.size()); }
    SegmentButton* segment(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    bool compact() const { return compact_; }
    // The option Tab stops at: the chosen one, or else the first enabled; -1 when none is enabled.
    int tab_stop() const;

  protected:
    void build_specs(const QString& id, std::vector<SegmentSpec> specs, bool compact,
                     std::function<void(std::size_t)> on_click);

  private:
    friend class SegmentButton;
    void restyle();
    void fit_fixed_width();
    void fit_size_policy();
    void place_in_tab_order();
    void set_tab_stop();
    // Moves the choice for a key pressed on the option at `from`; false for a key it leaves alone.
    bool key(int from, const QKeyEvent& event);
    void choose_by_key(int index);
    std::function<void()> click_of(std::size_t index);

    std::vector<SegmentButton*> buttons_;
    std::vector<SegmentSpec> specs_;
    std::function<void(std::size_t)> on_click_;
    bool compact_ = false;
    bool folds_when_short_ = false;
    bool reads_whole_ = false;
    std::optional<double> fixed_rem_;
    std::optional<double> preferred_rem_;
};

template <typename T>
void SegmentedStrip::build(const QString& id, std::vector<SegmentOption<T>> options,
                           const T& current, std::function<void(const T&)> on_change,
                           bool compact) {
    std::vector<SegmentSpec> specs;
    auto values = std::make_shared<std::vector<T>>();
    specs.reserve(options.size());
    for (auto& option : options) {
        const bool chosen = option.value == current;
        values->push_back(std::move(option.value));
        specs.push_back({std::move(option.label), std::move(option.disabled_reason),
                         std::move(option.accent), std::move(option.icon), chosen,
                         option.keeps_look});
    }
    auto handler = std::make_shared<std::function<void(const T&)>>(std::move(on_change));
    build_specs(id, std::move(specs), compact, [values, handler, current](std::size_t index) {
        const T& value = (*values)[index];
        if (value == current || !*handler) return;
        (*handler)(value);
    });
}

template <typename T>
SegmentedStrip* segmented_options(const QString& id, std::vector<SegmentOption<T>> options,
                                  const T& current, std::function<void(const T&)> on_change,
                                  bool compact, QWidget* parent = nullptr) {
    auto* strip = new SegmentedStrip(parent);
    strip->build(id, std::move(options), current, std::move(on_change), compact);
    return strip;
}

template <typename T>
std::vector<SegmentOption<T>> segment_pairs(std::vector<std::pair<T, QString>> options) {
    std::vector<SegmentOption<T>> out;
    out.reserve(options.size());
    for (auto& [value, label] : options)
        out.push_back(
            {std::move(label), std::nullopt, std::nullopt, std::nullopt, std::move(value)});
    return out;
}

// Value and label pairs; the options share the strip's width equally.
template <typename T>
SegmentedStrip* segmented(const QString& id, std::vector<std::pair<T, QString>> options,
                          const T& current, std::function<void(const T&)> on_change,
                          QWidget* parent = nullptr) {
    return segmented_options(id, segment_pairs(std::move(options)), current, std::move(on_change),
                             false, parent);
}

}  // namespace velmo::ui::kit
