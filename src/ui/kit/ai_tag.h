#pragma once

// The status bar's AI activity tag: a robot icon, muted while AI tools merely have access, in the
// primary colour while they are querying, with the caller's tooltip and an optional count pill.

#include <QString>
#include <QWidget>
#include <cstdint>

namespace velmo::ui::kit {

class IconLabel;
class ThemedLabel;

class AiTag : public QWidget {
    Q_OBJECT

  public:
    AiTag(const QString& id, const QString& tooltip, bool busy, bool show_count,
          std::uint64_t count, QWidget* parent = nullptr);

    void set_state(const QString& tooltip, bool busy, bool show_count, std::uint64_t count);
    bool busy() const { return busy_; }
    QColor text_color() const;
    IconLabel* icon() const { return icon_; }
    // Hidden unless the count is shown and not 0.
    ThemedLabel* pill() const { return pill_; }

  private:
    void restyle();

    IconLabel* icon_;
    ThemedLabel* pill_;
    bool busy_ = false;
    bool show_count_ = false;
    std::uint64_t count_ = 0;
};

AiTag* ai_tag(const QString& id, const QString& tooltip, bool busy, bool show_count,
              std::uint64_t count, QWidget* parent = nullptr);

}  // namespace velmo::ui::kit
