#include "ui/connection_modal/form_page.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <initializer_list>

#include "ui/approval/access_picker.h"
#include "ui/connection_modal/form_cards.h"
#include "ui/connection_window/window_fit.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::connection_modal {

FormPage::FormPage(bool editing, std::function<void(storage::AiAccess)> ai_access_chosen,
                   QWidget* parent)
    : QScrollArea(parent) {
    // No Tab stop of its own: Tab reaches the form's fields, scrolled into view.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    setWidget(body);

    identity = new IdentityCard(body);
    // Made before the cards below it, so Tab reaches it where it shows, after the write protection.
    ai_access = new approval::LevelPicker(QStringLiteral("ai-access"), std::move(ai_access_chosen),
                                          identity);
    identity->form()->addRow(kit::tr("connection.connection_modal.field_ai_access"), ai_access);
    file = new FileCard(body);
    server = new ServerCard(editing, body);
    mongo = new MongoCard(body);
    security = new SecurityCard(editing, body);
    for (QWidget* c : std::initializer_list<QWidget*>{identity, file, server, mongo, security})
        column->addWidget(c);
    scroll_past_choices(body);
    wrap_rows_on_a_narrow_display();
    connect(&kit::Theme::global(), &kit::Theme::changed, this,
            [this] { wrap_rows_on_a_narrow_display(); });

    connect(identity->tag_button, &QPushButton::clicked, this,
            [this] { emit tag_menu_requested(); });
    connect(server->sign_in, &QPushButton::clicked, this,
            [this] { emit sign_in_menu_requested(); });
    QLineEdit* file_input = file->file;
    connect(file->pick, &QPushButton::clicked, this,
            [this, file_input] { emit file_requested(file_input, false); });
    connect(file->create, &QPushButton::clicked, this,
            [this, file_input] { emit file_requested(file_input, true); });
    for (CertFileButton* button : {security->pick_ca, security->pick_cert, security->pick_key})
        connect(button, &QPushButton::clicked, this,
                [this, button] { emit file_requested(button->input(), false); });
    connect(security->pick_ssh_key, &QPushButton::clicked, this, [this] {
        emit file_requested(findChild<QLineEdit*>(QStringLiteral("ssh-key")), false);
    });
    connect(security->clear_files, &QPushButton::clicked, this, [this] {
        for (const char* name : {"ssl-ca", "ssl-cert", "ssl-key"})
            findChild<QLineEdit*>(QString::fromLatin1(name))->clear();
    });
    column->addStretch();
    // Focus that comes into the form from outside it (Tab round from the footer) shows its field,
    // as a Tab from field to field does.
    focus_shown_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget()->isAncestorOf(now)) ensureWidgetVisible(now, 0, 0);
    });
}

FormPage::~FormPage() {
    // Focus moves while the children go, when this is no scroll area any more.
    disconnect(focus_shown_);
}

// On a display narrower than the window grown with a large text, every choice reads whole and
// one that cannot stand beside its label stands below it; the form scrolls down. Elsewhere the
// form lays out as it always has.
void FormPage::wrap_rows_on_a_narrow_display() {
    const QScreen* display = screen();
    const bool narrow = display && display->availableGeometry().width() <
                                       kit::scaled_px(connection_window::kFittedWidth);
    if (narrow == wraps_rows_) return;
    wraps_rows_ = narrow;
    for (auto* strip : widget()->findChildren<kit::SegmentedStrip*>())
        strip->set_reads_whole(narrow);
    for (auto* form : widget()->findChildren<QFormLayout*>())
        form->setRowWrapPolicy(narrow ? QFormLayout::WrapLongRows : QFormLayout::DontWrapRows);
}

}  // namespace velmo::ui::connection_modal
