#pragma once

// The chart view of a query result: a header with the caption, the kind buttons, copy, export and
// the axis settings, the chart drawn from its SVG document, and the truncation note. The decisions
// live in chart_model; this widget shows them and passes clicks on.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/chart_model/chart_choices.h"
#include "ui/content/chart_model/export_document.h"
#include "ui/kit/card.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

namespace velmo::ui::content::chart {

class SvgView;

enum class ExportFormat { Png, Svg };

// Results with more rows than this build their points in the background.
inline constexpr std::size_t kBackgroundRows = 20000;

class ChartPane : public QWidget {
    Q_OBJECT
  public:
    // `on_hold`: starts on hold, its widgets made only when first shown, released or asked for.
    explicit ChartPane(QWidget* parent = nullptr, bool on_hold = false);

    struct Result {
        std::size_t statement_index = 0;
        std::string sql;
        std::vector<std::string> names;
        std::vector<std::optional<std::string>> types;
        std::shared_ptr<const chart_model::RowSource> rows;
    };
    // Gives the result its chart; false when it cannot be charted (the pane is then empty).
    bool show_result(Result result);
    void clear();
    // While on hold (another view is shown) the plot is not drawn; it is drawn when released.
    void set_on_hold(bool hold);

    const std::optional<chart_model::ChartSpec>& chart() const { return chart_; }
    chart_model::RememberedCharts& remembered() { return remembered_; }
    // The document the exports write; the screen draws its own layout of the chart.
    const chart_model::ExportDocument& document() const { return document_; }
    bool copying() const { return copying_; }

    void switch_kind(chart_model::ChartKind kind);
    void set_x(std::size_t column);
    void toggle_y(std::size_t column);
    // Asks for a file, then renders and writes it off the UI thread.
    void export_image(ExportFormat format);
    // Writes the bytes to `path` in the background and reports with a toast.
    void export_to(ExportFormat format, QString path);
    void copy_image();

    QWidget* header() const { return built().header_; }
    QLabel* caption() const { return built().caption_; }
    // The series names of the header's legend; empty while it is not shown.
    std::vector<QString> legend_names() const;
    QLabel* note() const { return built().note_; }
    QLabel* truncated_note() const { return built().truncated_; }
    SvgView* plot() const { return built().plot_; }
    std::vector<QToolButton*> kind_buttons() const;
    QToolButton* settings_button() const { return built().settings_button_; }
    QToolButton* x_button() const { return built().x_button_; }
    QWidget* x_field() const { return built().x_field_; }
    QWidget* y_field() const { return built().y_field_; }
    std::vector<QCheckBox*> y_boxes() const;
    QLabel* series_limit_label() const { return built().series_limit_; }
    QToolButton* copy_button() const { return built().copy_button_; }
    QToolButton* export_button() const { return built().export_button_; }

    void setVisible(bool visible) override;

  signals:
    // The document on screen changed (tests wait for a background build with it).
    void drawn();
    void exported(QString path_or_error, bool ok);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    void keep_tab_place();
    // The pane with its widgets made (a hidden pane waits until they are needed).
    ChartPane& built() const;
    void redraw();
    // Sizes given in the theme's root text size, measured again when the theme changes.
    void size_to_theme();
    void rebuild_header();
    void rebuild_legend();
    void fit_caption();
    // The whole caption as its tooltip where its line cuts it.
    void tell_cut_caption();
    void rebuild_settings();
    void draw_plot();
    void notify(bool ok, const QString& text);

    std::optional<chart_model::ChartSpec> chart_;
    chart_model::RememberedCharts remembered_;
    std::shared_ptr<const chart_model::RowSource> rows_;
    chart_model::ExportDocument document_;
    QSize plot_size_;  // the size the shown document was drawn at
    std::uint64_t generation_ = 0;
    bool copying_ = false;
    bool on_hold_ = false;
    bool plot_stale_ = false;
    bool built_ = false;

    QWidget* header_ = nullptr;
    QHBoxLayout* names_row_ = nullptr;
    QHBoxLayout* tools_row_ = nullptr;
    kit::ElidedLabel* caption_ = nullptr;
    QWidget* legend_ = nullptr;
    QHBoxLayout* legend_layout_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* kinds_ = nullptr;
    QHBoxLayout* kinds_layout_ = nullptr;
    QToolButton* copy_button_ = nullptr;
    QToolButton* export_button_ = nullptr;
    QToolButton* settings_button_ = nullptr;
    QMenu* settings_menu_ = nullptr;
    QWidget* settings_ = nullptr;
    QWidget* x_field_ = nullptr;
    QWidget* y_field_ = nullptr;
    QToolButton* x_button_ = nullptr;
    QScrollArea* y_scroll_ = nullptr;
    QWidget* y_list_ = nullptr;
    QVBoxLayout* y_layout_ = nullptr;
    QLabel* series_limit_ = nullptr;
    SvgView* plot_ = nullptr;
    QLabel* truncated_ = nullptr;
};

}  // namespace velmo::ui::content::chart
